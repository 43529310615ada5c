/*
 * Shows the user presets as a list and turns clicks into changes of user_presets and of the
 * diveda.dat store in the data folder. A row click records selected_row, which rename, delete and
 * share turn into an index; import needs no row. The list widget runs newest first while
 * user_presets runs oldest first, so the two are reversed against each other, and a change must
 * refill the list and drop the selection, because old row numbers may then point at another
 * preset. Two check boxes fold the preset and user sections, which share the same space.
 */
#include "tzs300_back_leftview.h"

#include "common_funtion.h"
#include "devicestate.h"
#include "msgbox.h"
#include "send_receive_massage_control.h"
#include "userpresetfile.h"

#include <QCheckBox>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>

namespace KavroFirmwareUpdata {

namespace {

// Pinned so that a shared file has the same byte layout whichever later Qt version writes it.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

const char *const kLeftPanelLabelStyle = "color:white;font-size:13px;font-family:'Source Han Sans CN Medium'";
const char *const kLeftPanelButtonStyle = "QPushButton{background-color:rgb(60,60,60);color:white;border-radius:3px;}"
                                 "QPushButton:pressed{background-color:rgb(255,171,33);}";

QString storePath()
{
    return common_funtion::dataFolder() + QStringLiteral("/diveda.dat");
}

QString desktop()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

// runs a box modally; its result and name are read before it is released
int runBox(int type, const QString &message = QString(), QString *name = nullptr)
{
    auto *box = new MsgBox(type);
    // Only a null string keeps the text the box was built with; an empty but non-null string would
    // blank the label.
    if (!message.isNull())
        box->message_label->setText(message);
    const int result = box->exec();
    if (name)
        *name = box->name_edit->text();
    delete box;
    return result;
}

QString lastPart(const QString &path)
{
    // Section -1 is the text after the last slash, so "/home/u/Rock.dat" gives "Rock.dat", and a
    // path without a slash comes back whole.
    return path.section(QLatin1Char('/'), -1);
}

QCheckBox *foldBox(QWidget *header, const QString &title)
{
    auto *label = new QLabel(title, header);
    label->setGeometry(8, 0, 100, 24);
    label->setStyleSheet(QLatin1String(kLeftPanelLabelStyle));
    auto *box = new QCheckBox(header);
    box->setGeometry(130, 2, 20, 20);
    return box;
}

} // namespace

tzs300_back_leftview::FileChooser tzs300_back_leftview::saveFileChooser =
    [](QWidget *parent, const QString &title, const QString &path, const QString &filter) {
        return QFileDialog::getSaveFileName(parent, title, path, filter);
    };
tzs300_back_leftview::FileChooser tzs300_back_leftview::openFileChooser =
    [](QWidget *parent, const QString &title, const QString &path, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, title, path, filter);
    };

tzs300_back_leftview::tzs300_back_leftview(QWidget *parent)
    : QWidget(parent)
{
    auto *presetHeader = new QWidget(this);
    presetHeader->setGeometry(8, 8, 154, 24);
    preset_box = foldBox(presetHeader, QStringLiteral("预设音效"));
    // Connected to clicked, which setChecked() does not emit, so each fold slot can set the other
    // section's box without setting off its slot. A checked box means its section is folded.
    connect(preset_box, &QCheckBox::clicked, this, &tzs300_back_leftview::perset_btn_click);

    preset_panel = new QLabel(this);
    preset_panel->setGeometry(8, 38, 154, 510);
    preset_panel->setStyleSheet(QStringLiteral("background-color:rgb(40,40,40);border-radius:4px;"));

    user_header = new QWidget(this);
    user_header->setGeometry(8, 553, 154, 24);
    user_box = foldBox(user_header, QStringLiteral("用户音效"));
    // Matches the list and buttons, which start hidden; the preset box stays unchecked because its
    // panel starts visible.
    user_box->setChecked(true);
    connect(user_box, &QCheckBox::clicked, this, &tzs300_back_leftview::user_btn_click);

    user_list = new QListWidget(this);
    user_list->setGeometry(8, 68, 154, 440);
    user_list->setStyleSheet(QStringLiteral("QListWidget{background-color:rgb(30,30,30);color:white;}"
                                            "QListWidget::item:selected{background-color:rgb(255,171,33);}"));
    user_list->hide();
    connect(user_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { user_custom_click(user_list->row(item)); });

    user_buttons_panel = new QWidget(this);
    user_buttons_panel->setGeometry(8, 515, 154, 70);
    user_buttons_panel->hide();
    const QList<QPair<QString, QString>> buttons{{"10", QStringLiteral("重命名")},
                                                 {"11", QStringLiteral("删除")},
                                                 {"12", QStringLiteral("分享")},
                                                 {"13", QStringLiteral("导入")}};
    QList<QPushButton *> created;
    // Fills a grid of two columns, so i = 3 lands at x 78, y 34. The object names are what
    // preset_btn_click() dispatches on, and the order here must match the created[] indices below.
    for (int i = 0; i < buttons.size(); ++i) {
        auto *button = new QPushButton(buttons[i].second, user_buttons_panel);
        button->setObjectName(buttons[i].first);
        button->setGeometry((i % 2) * 78, (i / 2) * 34, 74, 30);
        button->setStyleSheet(QLatin1String(kLeftPanelButtonStyle));
        connect(button, &QPushButton::clicked, this, &tzs300_back_leftview::preset_btn_click);
        created << button;
    }
    rename_button = created[0];
    delete_button = created[1];
    share_button = created[2];
    import_button = created[3];
}

void tzs300_back_leftview::refresh_user_list()
{
    user_list->clear();
    // Inserting at row 0 reverses the order: presets A, B, C are shown as C, B, A. An empty preset
    // still gets a blank row, otherwise the rows after it would no longer map to the right index.
    for (const QStringList &preset : user_presets.items())
        user_list->insertItem(0, preset.isEmpty() ? QString() : preset.last());
}

// Undoes the reversal of refresh_user_list(): with 3 presets, row 0 is index 2 and row 2 is index
// 0. A row beyond the current count gives -1, which covers a selection left over from a longer
// list.
int tzs300_back_leftview::selectedIndex() const
{
    const int count = int(user_presets.size());
    if (selected_row < 0 || selected_row >= count)
        return -1;
    return count - 1 - selected_row;
}

void tzs300_back_leftview::preset_btn_click()
{
    const QString name = sender() ? sender()->objectName() : QString();
    // Import works without a selection, so only the other three buttons are stopped here.
    const bool needsSelection = name == QLatin1String("10") || name == QLatin1String("11") || name == QLatin1String("12");
    if (needsSelection && selected_row == -1) {
        runBox(2, QStringLiteral("提示\n\n您还没选中音效"));
        return;
    }
    if (name == QLatin1String("10"))
        renamePreset();
    else if (name == QLatin1String("11"))
        deletePreset();
    else if (name == QLatin1String("12"))
        sharePreset();
    else
        importPreset();
}

void tzs300_back_leftview::renamePreset()
{
    if (user_presets.isEmpty() || selectedIndex() < 0)
        return;
    QString typed;
    // A result other than 1 or an empty name leaves everything as it was.
    if (runBox(1, QString(), &typed) != 1 || typed.isEmpty())
        return;
    QList<QStringList> presets = user_presets.items();
    for (const QStringList &preset : presets) {
        if (preset.contains(typed)) {
            runBox(4);
            return;
        }
    }
    // Worked out again because the box ran its own event loop, during which the selection or the
    // presets may have changed since the first check.
    const int index = selectedIndex();
    if (index < 0 || presets[index].isEmpty())
        return;
    presets[index].last() = typed;
    user_presets.assign(presets);
    if (UserPresetFile::write(storePath(), presets)) {
        selected_row = -1;
        refresh_user_list();
    }
}

void tzs300_back_leftview::deletePreset()
{
    if (runBox(2) != 1)
        return;
    // Taken after the confirmation rather than before it, so it fits the list as it stands when
    // the preset is removed.
    const int index = selectedIndex();
    if (index < 0)
        return;
    QList<QStringList> presets = user_presets.items();
    presets.removeAt(index);
    // Must come before refresh_user_list(), which fills the widget from user_presets and not from
    // this local copy.
    user_presets.assign(presets);
    qDebug() << "删除成功" << selected_row << presets;
    refresh_user_list();
    UserPresetFile::write(storePath(), presets);
    selected_row = -1;
}

void tzs300_back_leftview::sharePreset()
{
    qDebug() << "分享";
    const int index = selectedIndex();
    if (index < 0)
        return;
    // A copy, so the new name given below goes into the shared file only and the preset in the
    // list keeps its own.
    QStringList preset = user_presets.items().value(index);
    if (preset.isEmpty())
        return;
    QString path = saveFileChooser(nullptr, QStringLiteral("分享音效"), desktop() + QLatin1Char('/') + preset.last(),
                                   QString());
    if (path.isEmpty())
        return;
    // The check is case-sensitive, so "Rock.DAT" becomes "Rock.DAT.dat". From here on the path
    // ends in four known characters, which chopped(4) relies on.
    if (!path.endsWith(QLatin1String(".dat")))
        path += QLatin1String(".dat");
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // stream leaves an existing file of that name intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // named as an import of this file would name it
    preset.last() = lastPart(path).chopped(4);
    QDataStream stream(&file);
    stream.setVersion(kStreamVersion);
    stream << preset;
    qDebug() << "xxxx" << preset;
    if (stream.status() != QDataStream::Ok)
        file.cancelWriting();
    else
        file.commit();
}

void tzs300_back_leftview::importPreset()
{
    const QString path = openFileChooser(nullptr, QStringLiteral("下载音效"), desktop(),
                                         QStringLiteral("Document files (*.dat)"));
    if (path.isEmpty())
        return;
    const std::optional<QStringList> read = UserPresetFile::readPreset(path);
    // a list without a string cannot take a name
    if (!read || read->isEmpty())
        return;
    QStringList imported = *read;
    QString name = lastPart(path);
    if (name.endsWith(QLatin1String(".dat"), Qt::CaseInsensitive))
        name.chop(4);
    // The file name decides the preset's name, whatever name is stored inside: "Rock.dat" is
    // listed as "Rock" even if its last string says otherwise.
    imported.last() = name;

    // the stored presets first, as a save reads them: the list in memory may not hold them yet
    const QList<QStringList> stored = UserPresetFile::read(storePath());
    if (!stored.isEmpty())
        user_presets.assign(stored);
    for (const QStringList &preset : user_presets.items()) {
        if (!preset.isEmpty() && preset.last() == name) {
            runBox(2, QStringLiteral("提示\n\n您已有相同的音效"));
            return;
        }
    }
    user_presets.append(imported);
    // The appended preset appears at row 0 and pushes the others down by one, so the old row would
    // now mean a different preset.
    selected_row = -1;
    refresh_user_list();
    send_receive_massage_control().save_user_sound_effects();
}

// Opening the presets folds the user section, since both use the area below y 38. Folding them
// moves the user header up to 38 and leaves the user section closed, so both can be folded at
// once.
void tzs300_back_leftview::perset_btn_click()
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    qDebug() << box->isChecked();
    user_buttons_panel->hide();
    if (!box->isChecked()) {
        preset_panel->show();
        user_header->move(8, 553);
        user_list->hide();
        user_box->setChecked(true);
    } else {
        preset_panel->hide();
        user_header->move(8, 38);
        user_list->hide();
    }
}

// Opening the user section folds the presets and puts its header at the top. Folding it again
// leaves the header there, because the preset panel stays hidden until its own box is clicked.
void tzs300_back_leftview::user_btn_click()
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    if (!box->isChecked()) {
        user_list->show();
        user_buttons_panel->show();
        preset_panel->hide();
        user_header->move(8, 38);
        preset_box->setChecked(true);
    } else {
        user_list->hide();
        user_buttons_panel->hide();
    }
}

void tzs300_back_leftview::user_custom_click(int row)
{
    qDebug() << "获取的行号：" << row;
    if (row == -1)
        return;
    // Set before the signal so that a directly connected receiver already sees the new selection.
    selected_row = row;
    emit click_userlist_row(row);
}

} // namespace KavroFirmwareUpdata
