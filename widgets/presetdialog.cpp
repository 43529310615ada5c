/*
 * Edits one preset in a fixed-size, frameless dialog and passes its own copy, m_preset, out
 * through presetModified as the edits are made, with no separate apply step. setupUi() builds the
 * widgets at fixed coordinates for two languages; the handlers then change m_preset, emit it and
 * bring the widgets into line. A typed name is committed when editing finishes, so presses
 * elsewhere must first take the focus from the edit. One event filter serves that release, the
 * hover pictures and file drops. Code that replaces the name with signals blocked has to refresh
 * the counter itself.
 */
#include "presetdialog.h"

#include "colorbutton.h"
#include "confirmdialog.h"
#include "labeltextfit.h"
#include "soundpadmodel.h"
#include "soundpadsettings.h"
#include "velmorixcustomlibrary.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTextLayout>
#include <QUrl>

namespace {

constexpr int kWidth = 472;
constexpr int kHeight = 431;
constexpr int kHeaderHeight = 50;
// counterText() spells out the same 10 in its markup, so the two must change together.
constexpr int kMaxNameLength = 10;
constexpr char kImages[] = ":/new/prefix1/image/";
// Lists the same suffixes as isSupportedAudioFile(), which screens drags; a new format needs both.
constexpr char kFilter[] = "Audio Files (*.wav *.mp3 *.flac *.bwf *.aac *.m4a)";

QString image(const char *name) { return QString::fromLatin1(kImages) + QLatin1String(name); }

// Shared by all dialogs. While the chooser is empty, selectAudioFile() falls back to Qt's own file
// dialog.
PresetDialog::FileChooser &openChooser()
{
    static PresetDialog::FileChooser chooser;
    return chooser;
}

PresetDialog::FileChooser &saveChooser()
{
    static PresetDialog::FileChooser chooser;
    return chooser;
}

// The disabled picture is optional: the close button passes null and gets no such rule.
QString iconButtonStyle(const char *normal, const char *hover, const char *disabled)
{
    QString style = QStringLiteral("QPushButton{border:none;background:transparent;border-image:url(%1);}"
                                   "QPushButton:hover{border-image:url(%2);}")
                        .arg(image(normal), image(hover));
    if (disabled)
        style += QStringLiteral("QPushButton:disabled{border-image:url(%1);}").arg(image(disabled));
    return style;
}

QString startFolder(const char *key)
{
    const QString stored = SoundPadSettings::open()->value(key).toString();
    // The remembered folder may have been removed or unmounted since; the home folder stands in
    // for it.
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    return QDir::homePath();
}

void storeFolder(const char *key, const QString &filePath)
{
    SoundPadSettings::open()->setValue(key, QFileInfo(filePath).absolutePath());
}

// Where a drop carries a local file, its path; else empty.
QString firstLocalFile(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return {};
    // Only the first URL of a drop counts; the rest of a multiple selection is ignored.
    const QUrl url = data->urls().constFirst();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// The count is bright and the limit dim, so the label has to show rich text. size() counts UTF-16
// units, so a character outside the basic plane counts as two.
QString counterText(const QString &name)
{
    return QStringLiteral("<span style='color: rgba(255,255,255,1)'>%1</span>"
                          "<span style='color: rgba(255,255,255,0.4)'>/10</span>")
        .arg(name.size());
}

} // namespace

// Sets both choosers for every dialog at once, those already open included. Passing empty
// functions brings Qt's file dialogs back.
void PresetDialog::setFileChoosers(FileChooser open, FileChooser save)
{
    openChooser() = std::move(open);
    saveChooser() = std::move(save);
}

PresetDialog::PresetDialog(const SoundPad::Preset &preset, QWidget *parent)
    : QDialog(parent)
    , m_preset(preset)
    , m_palette(SoundPadModel::paletteColors())
    , m_chinese(VelmorixCustomLibrary::getCurrentLanguage() == 0)
{
    setWindowTitle(tr("音效编辑"));
    // Has to come before the lines below, which use the buttons it creates.
    setupUi();
    m_exportBtn->setEnabled(!m_preset.audioFilePath.isEmpty());
    updateDeleteButton();
    LabelTextFit::keepFitted(this);
}

PresetDialog::~PresetDialog()
{
    // The edit loses its focus while the children go; that must not finish an edit here.
    m_nameEdit->disconnect(this);
}

void PresetDialog::setupUi()
{
    // Without a system title bar the dialog is moved by its own mouse handlers, which treat the
    // top kHeaderHeight pixels as the handle.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setStyleSheet(QStringLiteral("PresetDialog{background:transparent;}"));
    setFixedSize(kWidth, kHeight);

    // Positions are fixed rather than laid out, so each caption needs a width per language.
    const auto pick = [this](int zh, int en) { return m_chinese ? zh : en; };
    const auto caption = [this](const QString &text, int x, int y, int w) {
        auto *label = new QLabel(text, this);
        label->setGeometry(x, y, w, 16);
        label->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.5);font-size:12px;background:transparent;"));
        return label;
    };

    // Created first, so that it lies beneath all the siblings made after it.
    auto *background = new QLabel(this);
    background->setGeometry(0, 0, kWidth, kHeight);
    background->setStyleSheet(QStringLiteral(
        "background:rgba(31,32,40,1);border:1px solid rgba(69,70,83,1);border-radius:4px;"));

    auto *header = new QWidget(this);
    header->setGeometry(0, 0, kWidth, kHeaderHeight);
    header->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *title = new QLabel(tr("音效"), this);
    title->setGeometry(24, 16, pick(28, 43), 19);
    title->setStyleSheet(QStringLiteral("color:white;font-size:14px;font-weight:bold;background:transparent;"));

    m_exportBtn = new QPushButton(this);
    m_exportBtn->setObjectName(QStringLiteral("exportButton"));
    m_exportBtn->setGeometry(352, 15, 20, 20);
    m_exportBtn->setStyleSheet(iconButtonStyle("export_d.png", "export_b.png", "export_disabled.png"));
    m_exportBtn->setToolTip(tr("导出"));
    // A click on these icon buttons does not move the focus, so it would not end a name edit by
    // itself; releaseNameFocus() sees to that.
    m_exportBtn->setFocusPolicy(Qt::NoFocus);
    connect(m_exportBtn, &QPushButton::clicked, this, &PresetDialog::exportAudioFile);

    m_deleteBtn = new QPushButton(this);
    m_deleteBtn->setObjectName(QStringLiteral("deleteButton"));
    m_deleteBtn->setGeometry(384, 15, 20, 20);
    m_deleteBtn->setStyleSheet(iconButtonStyle("delete.png", "delete_red.png", "delete_disabled.png"));
    m_deleteBtn->setToolTip(tr("删除"));
    m_deleteBtn->setFocusPolicy(Qt::NoFocus);
    connect(m_deleteBtn, &QPushButton::clicked, this, &PresetDialog::deletePreset);

    auto *separator = new QLabel(this);
    separator->setGeometry(420, 17, 1, 16);
    separator->setStyleSheet(QStringLiteral("background:rgba(255,255,255,0.16);"));

    m_closeBtn = new QPushButton(this);
    m_closeBtn->setObjectName(QStringLiteral("closeButton"));
    m_closeBtn->setGeometry(436, 12, 24, 24);
    m_closeBtn->setStyleSheet(iconButtonStyle("close.png", "close_h.png", nullptr));
    m_closeBtn->setFocusPolicy(Qt::NoFocus);
    connect(m_closeBtn, &QPushButton::clicked, this, &QDialog::reject);

    caption(tr("名称"), 36, 59, pick(24, 40));
    m_nameEdit = new QLineEdit(m_preset.name, this);
    m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
    m_nameEdit->setGeometry(44, 83, 328, 40);
    // Cuts a longer stored name in the edit. No signal is connected yet, so m_preset keeps the
    // name as it was given.
    m_nameEdit->setMaxLength(kMaxNameLength);
    m_nameEdit->setFocusPolicy(Qt::ClickFocus);
    m_nameEdit->setStyleSheet(QStringLiteral(
        "QLineEdit{background:rgba(255,255,255,0.07);border:1px solid transparent;border-radius:4px;"
        "color:white;padding-left:12px;font-size:14px;}"
        "QLineEdit:hover{border:1px solid rgba(255,255,255,0.3);}"
        "QLineEdit:focus{border:1px solid rgba(87,110,246,1);}"));
    m_nameEdit->installEventFilter(this);
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("lengthCounter"));
    m_counter->setGeometry(388, 94, 34, 16);
    m_counter->setTextFormat(Qt::RichText);
    // Reads the edit itself: a cleaned text may have replaced the one the signal carries.
    const auto refreshCounter = [this] { m_counter->setText(counterText(m_nameEdit->text())); };
    refreshCounter();
    connect(m_nameEdit, &QLineEdit::textChanged, this, refreshCounter);
    // textEdited comes from user input such as typing or pasting, not from setText(), so names set
    // by code do not pass through onNameEdited().
    connect(m_nameEdit, &QLineEdit::textEdited, this, &PresetDialog::onNameEdited);
    connect(m_nameEdit, &QLineEdit::editingFinished, this, &PresetDialog::onNameEditingFinished);

    caption(tr("颜色"), 36, 139, pick(24, 32));
    m_colorGroup = new QButtonGroup(this);
    m_colorGroup->setExclusive(true);
    for (int i = 0; i < m_palette.size(); ++i) {
        auto *button = new MainViewColorBtn(this);
        // A pitch of 46 leaves 6 pixels between the 40-pixel buttons: index 3 sits at x = 182.
        button->setGeometry(44 + 46 * i, 163, 40, 40);
        button->setCheckable(true);
        ColorBtnData data;
        data.fillColor = m_palette[i];
        button->setColorData(data);
        // The id is the palette index, which the toggle handler uses to look the colour up.
        m_colorGroup->addButton(button, i);
        // rgb() leaves the alpha out, so a preset colour differing only in transparency still
        // selects its button.
        if (m_preset.color.isValid() && m_preset.color.rgb() == m_palette[i].rgb())
            button->setChecked(true);
    }
    // Connected after the loop, so that checking the preset's colour there does not report a
    // modification.
    connect(m_colorGroup, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // A change of colour also toggles the old button off; only the newly checked one counts.
        if (!checked)
            return;
        m_preset.color = m_palette[id];
        emit presetModified(m_preset);
        updateDeleteButton();
    });

    caption(tr("文件选择"), 36, 207, pick(48, 80));
    m_fileArea = new QPushButton(this);
    m_fileArea->setObjectName(QStringLiteral("fileArea"));
    m_fileArea->setGeometry(44, 231, 392, 96);
    m_fileArea->setAcceptDrops(true);
    m_fileArea->setFocusPolicy(Qt::NoFocus);
    m_fileArea->setStyleSheet(QStringLiteral("QPushButton{background:rgb(20,21,27);border:none;border-radius:4px;}"));
    // The loop at the end of setupUi() installs the filter once more. Qt keeps one registration
    // per filter and object, so events are still handled once.
    m_fileArea->installEventFilter(this);
    connect(m_fileArea, &QPushButton::clicked, this, &PresetDialog::selectAudioFile);
    m_addIcon = new QLabel(m_fileArea);
    m_addIcon->setGeometry(186, 20, 20, 20);
    m_addIcon->setPixmap(QPixmap(image("add_d.png")));
    m_addIcon->setScaledContents(true);
    // Lets the pointer through to the button underneath, so its hover and click work over the icon
    // as well.
    m_addIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hint = new QLabel(m_fileArea);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setGeometry(pick(105, 84), 46, pick(180, 225), 36);
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hint->setTextFormat(Qt::RichText);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setText(QStringLiteral("<div style=\"font-family:'%1';font-size:12px;font-weight:400;"
                                   "line-height:150%;text-align:center;\">"
                                   "<span style='color:rgba(255,255,255,1)'>%2</span><br/>"
                                   "<span style='color:rgba(255,255,255,0.5)'>%3</span></div>")
                        .arg(m_chinese ? QStringLiteral("Microsoft YaHei") : QStringLiteral("Segoe UI"),
                             tr("请将音频文件拖拽至此或点击选择"), tr("支持格式: *.wav, *.bwf, *.mp3")));

    caption(tr("播放方式"), 36, 343, pick(48, 90));
    // Returns the button and hands its two labels back through the references; updateLoopState()
    // fills them in and places them.
    const auto optionButton = [this](int x, QLabel *&icon, QLabel *&text) {
        auto *button = new QPushButton(this);
        button->setGeometry(x, 367, 192, 40);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("QPushButton{background:rgba(255,255,255,0.1);border:none;border-radius:4px;}"
                                             "QPushButton:hover{background:rgba(255,255,255,0.16);}"));
        button->installEventFilter(this);
        icon = new QLabel(button);
        icon->setScaledContents(true);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        text = new QLabel(button);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        return button;
    };
    m_loopBtn = optionButton(44, m_loopIcon, m_loopText);
    m_loopBtn->setObjectName(QStringLiteral("loopButton"));
    m_continueBtn = optionButton(244, m_continueIcon, m_continueText);
    m_continueBtn->setObjectName(QStringLiteral("continueButton"));
    // The button is not checkable: the flag in m_preset is the state, and updateLoopState()
    // redraws the button from it.
    connect(m_loopBtn, &QPushButton::clicked, this, [this] {
        m_preset.isLoop = !m_preset.isLoop;
        emit presetModified(m_preset);
        updateLoopState();
    });
    connect(m_continueBtn, &QPushButton::clicked, this, [this] {
        m_preset.isContinue = !m_preset.isContinue;
        emit presetModified(m_preset);
        updateLoopState();
    });
    updateLoopState();

    // Presses anywhere in the dialog take the focus from the name edit.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

// Removes whitespace while the user types or pastes, keeping the cursor beside the same character.
void PresetDialog::onNameEdited(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    static const QRegularExpression space(QStringLiteral("\\s"));
    QString cleaned = text;
    cleaned.remove(spaces);
    // Text without whitespace is left alone, since setText() would move the cursor and drop the
    // undo history.
    if (cleaned == text)
        return;
    const int cursor = m_nameEdit->cursorPosition();
    // Each whitespace character left of the cursor shifts it by one: "a bc" with the cursor at 3
    // becomes "abc" with the cursor at 2.
    const int before = text.left(cursor).count(space);
    const QSignalBlocker blocker(m_nameEdit);
    m_nameEdit->setText(cleaned);
    m_nameEdit->setCursorPosition(qMax(0, cursor - before));
    m_counter->setText(counterText(cleaned));
}

void PresetDialog::onNameEditingFinished()
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString cleaned = m_nameEdit->text();
    // Still needed here, because names set by code are not cleaned on entry: "my kick" taken from
    // a file name becomes "mykick" once editing finishes.
    cleaned.remove(spaces);
    {
        const QSignalBlocker blocker(m_nameEdit);
        // A name emptied by the user falls back to the text eventFilter() saved when the edit
        // gained the focus.
        m_nameEdit->setText(cleaned.isEmpty() ? m_nameAtFocusIn : cleaned);
    }
    m_counter->setText(counterText(m_nameEdit->text()));
    // Only a real change of name makes the preset count as no longer built in, whereas the signal
    // below is sent either way.
    if (m_nameEdit->text() != m_preset.name) {
        m_preset.name = m_nameEdit->text();
        m_preset.isBuiltIn = false;
    }
    emit presetModified(m_preset);
    updateDeleteButton();
}

void PresetDialog::selectAudioFile()
{
    const QString caption = tr("选择音频文件");
    const QString folder = startFolder(SoundPadSettings::kLastAudioDir);
    const QString path = openChooser()
        ? openChooser()(this, caption, folder, QString::fromLatin1(kFilter))
        : QFileDialog::getOpenFileName(this, caption, folder, QString::fromLatin1(kFilter));
    // The chooser returns an empty path when the user cancels.
    if (path.isEmpty())
        return;
    takeFile(path);
}

// Refuses folders and paths that do not exist. The suffix is not looked at here: eventFilter() has
// already screened it when the drag entered.
bool PresetDialog::takeDroppedFile(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return false;
    takeFile(path);
    return true;
}

// Common end of the file dialog and the drop: shows the path, names the preset after the file and
// reports the change.
void PresetDialog::takeFile(const QString &path)
{
    m_hint->hide();
    if (!m_pathLabel) {
        m_pathLabel = new QLabel(m_fileArea);
        m_pathLabel->setObjectName(QStringLiteral("pathLabel"));
        m_pathLabel->setGeometry(35, 46, 321, 36);
        m_pathLabel->setAlignment(Qt::AlignCenter);
        // This label is made after setupUi() has installed the filters and has none itself;
        // letting the pointer through keeps presses going to the file area, which has one.
        m_pathLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_pathLabel->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.5);font-size:12px;background:transparent;"));
    }
    setElidedText(m_pathLabel, tr("文件地址：%1").arg(path), 2);
    m_pathLabel->show();
    m_pathLabel->raise();

    // Only the last suffix goes: "kick.v2.wav" gives "kick.v2".
    const QString baseName = QFileInfo(path).completeBaseName();
    {
        const QSignalBlocker blocker(m_nameEdit);
        m_nameEdit->setText(baseName);
    }
    // Read back from the edit, which cuts a long name: "long_intro_take" is counted as 10, not 15.
    m_counter->setText(counterText(m_nameEdit->text()));
    // Must be tested before the name and path are assigned below. Only a preset that had neither
    // gets a random colour; bounded(n) yields 0 to n - 1, so the palette must not be empty.
    if (m_preset.audioFilePath.isEmpty() && m_preset.name.isEmpty())
        m_preset.color = m_palette[QRandomGenerator::global()->bounded(int(m_palette.size()))];
    m_preset.name = baseName;
    m_preset.audioFilePath = path;
    m_preset.isBuiltIn = false;
    m_exportBtn->setEnabled(true);
    // Drops are remembered too, so the next file dialog opens where the last file came from.
    storeFolder(SoundPadSettings::kLastAudioDir, path);
    emit presetModified(m_preset);
    updateDeleteButton();
}

bool PresetDialog::isSupportedAudioFile(const QString &path)
{
    static const QStringList suffixes{"wav", "mp3", "flac", "m4a", "bwf", "aac"};
    // Lower-cased first, so "KICK.WAV" passes as well.
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

// Copies the preset's file byte for byte. Choosing another suffix in the dialog changes the name
// only, as nothing is converted.
void PresetDialog::exportAudioFile()
{
    if (m_preset.audioFilePath.isEmpty()) {
        qDebug() << "this preset is empty, can not export!!!";
        return;
    }
    const QFileInfo source(m_preset.audioFilePath);
    // The preset stores only a path, so the file may have been moved or deleted since it was
    // chosen.
    if (!source.exists() || !source.isFile()) {
        qDebug() << "this preset audio does not truly exist!!!";
        return;
    }
    const QString caption = tr("导出音频文件");
    const QString proposed = QDir(startFolder(SoundPadSettings::kLastExportDir)).filePath(source.fileName());
    const QString target = saveChooser()
        ? saveChooser()(this, caption, proposed, QString::fromLatin1(kFilter))
        : QFileDialog::getSaveFileName(this, caption, proposed, QString::fromLatin1(kFilter));
    if (target.isEmpty())
        return;
    // mkpath() also succeeds when the folder already exists, so this fails only if it cannot be
    // created.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        qDebug() << "make save dir failed!";
        return;
    }
    if (QFile::copy(source.absoluteFilePath(), target))
        storeFolder(SoundPadSettings::kLastExportDir, target);
    else
        qDebug() << "file copy error!";
}

// Empties the preset after a confirmation; the audio file on disk is not touched. The id stays, so
// the owner can still tell which preset was cleared.
void PresetDialog::deletePreset()
{
    ConfirmDialog confirm(this);
    confirm.setTitle(tr("删除确认"));
    confirm.setMessage(tr("确定要删除此音频文件吗？"));
    if (confirm.exec() != QDialog::Accepted)
        return;

    m_preset.color = QColor();
    m_preset.name.clear();
    m_preset.audioFilePath.clear();
    m_preset.isBuiltIn = false;
    m_exportBtn->setEnabled(false);
    emit presetModified(m_preset);

    // Signals are not blocked here, so textChanged brings the counter back to 0.
    m_nameEdit->clear();
    if (m_pathLabel)
        m_pathLabel->hide();
    m_hint->show();
    m_addIcon->setPixmap(QPixmap(image("add_d.png")));
    if (QAbstractButton *checked = m_colorGroup->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for a moment. The toggle handler ignores the resulting "off" signal.
        m_colorGroup->setExclusive(false);
        checked->setChecked(false);
        m_colorGroup->setExclusive(true);
    }
    m_preset.isLoop = false;
    updateLoopState();
    m_deleteBtn->setEnabled(false);
    qDebug() << "m_deleteBtn is clicked! m_preset.id is : " << m_preset.id;
}

// The button is enabled when the preset has a file, a name or a palette colour. A valid colour
// from outside the palette counts as none.
void PresetDialog::updateDeleteButton()
{
    bool paletteColour = false;
    for (const QColor &colour : m_palette)
        paletteColour = paletteColour || (m_preset.color.isValid() && colour.rgb() == m_preset.color.rgb());
    const bool empty = m_preset.audioFilePath.isEmpty() && m_preset.name.isEmpty() && !paletteColour;
    m_deleteBtn->setEnabled(!empty);
}

void PresetDialog::updateLoopState()
{
    qDebug() << "enter updateLoopState";
    // setOptionHover() picks its pictures by these copies, so they are refreshed with each redraw.
    m_showLoop = m_preset.isLoop;
    m_showContinue = m_preset.isContinue;
    // Icon and text are centred by hand for each language. For the Chinese loop label, the icon
    // starts at 68 and the text ends at 96 + 28 = 124, leaving 68 on both sides of the 192-pixel
    // button.
    const auto place = [this](QLabel *icon, QLabel *text, const char *picture, QPoint zhIcon, QPoint enIcon,
                              const QString &label, QRect zhText, QRect enText) {
        icon->setPixmap(QPixmap(image(picture)));
        icon->setGeometry(QRect(m_chinese ? zhIcon : enIcon, QSize(20, 20)));
        text->setText(label);
        text->setGeometry(m_chinese ? zhText : enText);
        text->setStyleSheet(QStringLiteral("color:rgba(255,255,255,0.7);font-size:14px;background:transparent;"));
    };
    if (m_showLoop)
        place(m_loopIcon, m_loopText, "isloop_d.png", {68, 11}, {67, 11}, tr("循环"), {96, 10, 28, 19}, {93, 10, 36, 19});
    else
        place(m_loopIcon, m_loopText, "isnotloop_d.png", {54, 11}, {50, 10}, tr("关闭循环"), {82, 10, 56, 19},
              {76, 10, 84, 19});
    if (m_showContinue)
        place(m_continueIcon, m_continueText, "iscontinue_d.png", {68, 10}, {54, 10}, tr("继续"), {96, 10, 28, 19},
              {80, 10, 61, 19});
    else
        place(m_continueIcon, m_continueText, "isnotcontinue_d.png", {68, 10}, {55, 10}, tr("重播"),
              {96, 10, 28, 19}, {81, 10, 60, 19});
}

// Changes only the picture and the text colour, so the positions from updateLoopState() stay
// valid. Leaving goes through that method, which resets both buttons to their normal look.
void PresetDialog::setOptionHover(QPushButton *button, bool hover)
{
    if (!hover) {
        updateLoopState();
        return;
    }
    const bool loop = button == m_loopBtn;
    const char *picture = loop ? (m_showLoop ? "isloop_b.png" : "isnotloop_b.png")
                               : (m_showContinue ? "iscontinue_b.png" : "isnotcontinue_b.png");
    (loop ? m_loopIcon : m_continueIcon)->setPixmap(QPixmap(image(picture)));
    (loop ? m_loopText : m_continueText)
        ->setStyleSheet(QStringLiteral("color:rgba(255,255,255,1);font-size:14px;background:transparent;"));
}

// Breaks the text into at most maxLines lines that fit the label and shortens the last one with an
// ellipsis if text remains.
void PresetDialog::setElidedText(QLabel *label, const QString &text, int maxLines)
{
    const QFontMetrics metrics(label->font());
    const int width = label->width() - 4;
    QTextLayout layout(text, label->font());
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        // On the last permitted line everything left is shortened in one go. With maxLines 2, a
        // text needing three lines shows its first line whole and the rest, elided, as the second.
        if (lines.size() == maxLines - 1 && start + line.textLength() < text.size()) {
            lines << metrics.elidedText(text.mid(start), Qt::ElideRight, width);
            break;
        }
        // A line may include its own line break, which join() below would double.
        QString part = text.mid(start, line.textLength());
        while (part.endsWith(QLatin1Char('\n')))
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    // The breaks are already chosen; wrapping by the label could add lines beyond maxLines.
    label->setWordWrap(false);
    label->setText(lines.join(QLatin1Char('\n')));
}

void PresetDialog::releaseNameFocus(QObject *pressed)
{
    // Losing the focus makes the edit finish, which commits the name through
    // onNameEditingFinished(). As the filter runs before the pressed widget sees the event, a
    // button's click handler works with the committed name.
    if (pressed != m_nameEdit && m_nameEdit->hasFocus())
        m_nameEdit->clearFocus();
}

bool PresetDialog::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // The press is only observed and still reaches its widget.
        releaseNameFocus(watched);
        break;
    case QEvent::FocusIn:
        // Saved for onNameEditingFinished(), which restores it if the name is left empty.
        if (watched == m_nameEdit)
            m_nameAtFocusIn = m_nameEdit->text();
        break;
    case QEvent::Enter:
        if (watched == m_fileArea)
            m_addIcon->setPixmap(QPixmap(image("add_b.png")));
        else if (watched == m_loopBtn || watched == m_continueBtn)
            setOptionHover(static_cast<QPushButton *>(watched), true);
        break;
    case QEvent::Leave:
        if (watched == m_fileArea)
            m_addIcon->setPixmap(QPixmap(image("add_d.png")));
        else if (watched == m_loopBtn || watched == m_continueBtn)
            setOptionHover(static_cast<QPushButton *>(watched), false);
        break;
    case QEvent::DragEnter:
        if (watched == m_fileArea) {
            auto *drag = static_cast<QDragEnterEvent *>(event);
            const QString path = firstLocalFile(drag->mimeData());
            // Qt delivers a drop only after the drag was accepted, so unsupported suffixes are
            // turned away here.
            if (!path.isEmpty() && isSupportedAudioFile(path))
                drag->acceptProposedAction();
            else
                drag->ignore();
            // Handled completely: the button's own handling must not override the answer given to
            // the drag.
            return true;
        }
        break;
    case QEvent::Drop:
        if (watched == m_fileArea) {
            auto *drop = static_cast<QDropEvent *>(event);
            if (takeDroppedFile(firstLocalFile(drop->mimeData())))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void PresetDialog::mousePressEvent(QMouseEvent *event)
{
    // Covers presses on empty areas, which arrive here as the dialog's own.
    releaseNameFocus(this);
    const QPoint pos = event->position().toPoint();
    // The header includes y = 50; the close button's area is left out, so it never starts a move.
    if (event->button() == Qt::LeftButton && pos.y() <= kHeaderHeight && !m_closeBtn->geometry().contains(pos)) {
        m_dragging = true;
        // Keeps the grabbed point under the pointer: pressed at (500, 300) with the window at
        // (480, 290), the offset is (20, 10), and a pointer at (600, 400) puts the window at (580,
        // 390).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void PresetDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QDialog::mouseMoveEvent(event);
}

void PresetDialog::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing any mouse button ends the move.
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void PresetDialog::closeEvent(QCloseEvent *event)
{
    // A confirmation still open in deletePreset() is rejected first, so its exec() returns and
    // nothing is deleted.
    for (QDialog *child : findChildren<QDialog *>()) {
        if (child->isVisible())
            child->reject();
    }
    QDialog::closeEvent(event);
}
