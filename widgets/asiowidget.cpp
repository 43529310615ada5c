/*
 * Shows a fixed-size settings panel with lists for sample rate and buffer size, a safe mode box
 * and an on/off pair, placed by absolute coordinates. Data comes in two steps: setAsioSettings
 * stores the values, then refreshAsioView fills the controls from them. The handlers connected in
 * setupUi carry changes the other way, storing the new choice and emitting it as a signal. Texts
 * and the widths that depend on them are set in retranslateUi, at the end of setupUi and again on
 * each language change.
 */
#include "asiowidget.h"

#include "checkmarkdelegate.h"
#include "velmorixcustomlibrary.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>

using namespace VelmorixCustomLibrary;

namespace {

// Rows a list shows when open; further ones are reached by scrolling.
constexpr int kVisibleRows = 4;
const QString kLabelStyle = QStringLiteral(
    "QLabel{background: transparent;color:rgba(255,255,255,0.5);font-size:14px;font-weight:400; border: none;}");
// The :on state of the arrow applies while the popup is open, which swaps the down arrow for the
// up arrow.
const QString kListStyle = QStringLiteral(
    "QComboBox{border-radius:4px; padding-left:16px; font-size:14px; color:white; background-color:rgba(255,255,255,0.07);}"
    "QComboBox:hover{background-color:rgba(255,255,255,0.12);}"
    "QComboBox::drop-down{border:none; width:32px;}"
    "QComboBox::down-arrow{image:url(:/new/prefix1/image/down_arrow.png); width:16px; height:16px;}"
    "QComboBox::down-arrow:on{image:url(:/new/prefix1/image/up_arrow.png);}"
    "QComboBox QAbstractItemView{margin-top:4px; border:1px solid rgb(69, 70, 83); border-radius:4px; "
    "padding:8px 0px 8px 8px; background-color:rgba(31, 32, 40, 1); outline:none;}"
    "QComboBox QAbstractItemView::item{min-height:36px; padding-left:40px; background:transparent; color:white;}");
// The 8 px bar holds a 4 px handle with a 2 px margin on each side. The line rules of height 0
// remove the arrow buttons at both ends.
const QString kScrollBarStyle = QStringLiteral(
    "QScrollBar:vertical{width:8px; background:transparent;}"
    "QScrollBar::handle:vertical{width:4px; background:rgb(76,77,83); border-radius:2px; min-height:20px; margin:0px 2px;}"
    "QScrollBar::handle:vertical:hover{background:rgb(99,99,105);}"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical{height:0px;}"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{background:transparent;}");
const QString kCheckBoxStyle = QStringLiteral(
    "QCheckBox{background:transparent; color:rgba(255,255,255,0.7); font-size:14px; spacing:8px; outline:none;}"
    "QCheckBox:hover{color:white;}"
    "QCheckBox::indicator{width:20px; height:20px;}"
    "QCheckBox::indicator:unchecked{image:url(:/new/prefix1/image/check_box_d.png);}"
    "QCheckBox::indicator:unchecked:hover{image:url(:/new/prefix1/image/check_box_b.png);}"
    "QCheckBox::indicator:checked{image:url(:/new/prefix1/image/check_box_checked.png);}"
    "QCheckBox::indicator:checked:hover{image:url(:/new/prefix1/image/check_box_checked_h.png);}");
const QString kSwitchStyle = QStringLiteral(
    "QRadioButton{background:transparent; color:rgba(255,255,255,0.7); font-size:12px; spacing:4px;}"
    "QRadioButton::indicator{width:20px; height:20px;}"
    "QRadioButton::indicator:unchecked{image:url(:/new/prefix1/image/radio_unchecked_d.png);}"
    "QRadioButton::indicator:checked{image:url(:/new/prefix1/image/radio_checked_b.png);}"
    "QRadioButton::indicator:unchecked:hover{image:url(:/new/prefix1/image/radio_unchecked_b.png);}"
    "QRadioButton::indicator:checked:hover{image:url(:/new/prefix1/image/radio_checked_d.png);}");

// Leaves the text empty; retranslateUi fills it in and sets the geometry again for the language.
// The parent owns the label.
QLabel *captionLabel(QWidget *parent, const QRect &geometry)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(kLabelStyle);
    label->setGeometry(geometry);
    return label;
}

} // namespace

ASIOWidget::ASIOWidget(QWidget *parent)
    : QWidget(parent)
{
    setupUi();
}

QComboBox *ASIOWidget::makeList(const QRect &geometry)
{
    auto *list = new QComboBox(this);
    list->setGeometry(geometry);
    list->setFixedSize(geometry.size());
    list->setMaxVisibleItems(kVisibleRows);
    list->setItemDelegate(new CheckMarkDelegate(list, list));
    // The application's style is borrowed: a widget does not take ownership of the style it is
    // given.
    list->setStyle(QApplication::style());
    list->setStyleSheet(kListStyle);
    QAbstractItemView *view = list->view();
    view->setFrameShape(QFrame::NoFrame);
    // Always shown, so the rows keep the same width whether or not the entries fit.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->verticalScrollBar()->setStyleSheet(kScrollBarStyle);
    // The popup's container is a window of its own, outside this widget. It needs a translucent
    // background, or its square corners would show behind the view's rounded ones; the shadow hint
    // keeps the window system from drawing a shadow around it.
    if (QWidget *container = view->parentWidget()) {
        container->setWindowFlag(Qt::NoDropShadowWindowHint);
        container->setAttribute(Qt::WA_TranslucentBackground);
        container->setStyleSheet(QStringLiteral("border:none;"));
    }
    return list;
}

void ASIOWidget::setupUi()
{
    setFixedSize(748, 400);
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The selector names the class, so the border and background do not spread to the child
    // widgets.
    setStyleSheet(QStringLiteral("ASIOWidget{border-radius: 0px; border: 1px solid rgba(255, 255, 255, 0.12); "
                                 "background-color:rgba(20, 21, 27, 1);}"));

    auto *title = new QLabel(tr("ASIO"), this);
    title->setStyleSheet(QStringLiteral(
        "QLabel{background: transparent;color:rgba(255,255,255,1);font-size:16px;font-weight:700; border: none;}"));
    title->setGeometry(40, 24, 41, 21);

    // These captions and the buttons below start with the Chinese geometry; retranslateUi replaces
    // it when another language is active.
    m_sampleRateLabel = captionLabel(this, {48, 69, 42, 19});
    m_sampleRateList = makeList({48, 96, 328, 40});
    m_bufferLabel = captionLabel(this, {48, 160, 76, 19});
    m_bufferSizeList = makeList({48, 187, 328, 40});

    m_safeModeBox = new QCheckBox(this);
    m_safeModeBox->setStyleSheet(kCheckBoxStyle);
    // The box reacts to the mouse but takes no keyboard focus.
    m_safeModeBox->setFocusPolicy(Qt::NoFocus);
    m_safeModeBox->setGeometry(396, 197, 115, 20);

    m_displayLabel = captionLabel(this, {48, 251, 90, 19});
    m_switchGroup = new QButtonGroup(this);
    // Checking one button unchecks the other, so refreshAsioView needs to set just one of them.
    m_switchGroup->setExclusive(true);
    m_onButton = new QRadioButton(this);
    m_onButton->setGeometry(55, 278, 36, 20);
    m_offButton = new QRadioButton(this);
    m_offButton->setGeometry(115, 278, 36, 20);
    for (QRadioButton *button : {m_onButton, m_offButton})
        button->setStyleSheet(kSwitchStyle);
    // The ids carry the meaning: the click handler below reads 0 as on and anything else as off.
    m_switchGroup->addButton(m_onButton, 0);
    m_switchGroup->addButton(m_offButton, 1);

    auto *website = new QPushButton(this);
    website->setGeometry(636, 309, 72, 67);
    website->setCheckable(false);
    website->setStyleSheet(QStringLiteral(
        "QPushButton{background: transparent; border: none; image: url(:/new/prefix1/image/to_website.png);}"));

    // Rows follow the order of m_sampleRates, so the row serves as its index: with 44.1 and 48,
    // row 1 emits 48. For row -1, no selection, value() gives 0 instead of reading out of range.
    connect(m_sampleRateList, &QComboBox::currentIndexChanged, this, [this](int row) {
        m_sampleRateRow = row;
        qDebug() << "samplingRateComboBox选中索引：" << row << "，选中内容：" << m_sampleRateList->itemText(row);
        emit samplingRateChanged(m_sampleRates.value(row));
    });
    connect(m_bufferSizeList, &QComboBox::currentIndexChanged, this, [this](int row) {
        m_bufferSizeRow = row;
        qDebug() << "ASIOBufferComboBox选中索引：" << row << "，选中内容：" << m_bufferSizeList->itemText(row);
        // As with the rates, row -1 emits 0.
        emit ASIOBufferMapChanged(int(m_bufferSizes.value(row)));
    });
    // toggled reports each change of state, including one made by setChecked in refreshAsioView,
    // not just clicks.
    connect(m_safeModeBox, &QCheckBox::toggled, this, [this](bool checked) {
        m_safeMode = checked;
        qDebug() << "当前safeModeCheckBox的选择状态是：" << checked;
        emit safeModeStatusChanged(checked);
    });
    // idClicked comes from clicks alone, so setting a button in refreshAsioView emits nothing
    // here.
    connect(m_switchGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_showDelay = id == 0;
        qDebug() << "current ASIO display status is: " << (m_showDelay ? "开" : "关");
        emit ASIOLatencyStatusChanged(m_showDelay);
    });
    // Has to come last, because it sets text and geometry on widgets created above.
    retranslateUi();
}

void ASIOWidget::setAsioSettings(const QList<double> &sampleRates, const QList<quint32> &bufferSizes,
                                 double currentSampleRate, int preferredSize, bool safeMode, bool showDelay)
{
    // The controls keep their old content until refreshAsioView runs. In between, a row picked in
    // an old list would index the new values, so the two calls belong together.
    m_sampleRates = sampleRates;
    m_bufferSizes = bufferSizes;
    m_currentSampleRate = currentSampleRate;
    m_preferredSize = preferredSize;
    m_safeMode = safeMode;
    m_showDelay = showDelay;
}

void ASIOWidget::refreshAsioView()
{
    qDebug() << "#####m_supportSampleRates is: " << m_sampleRates << " m_supportSizes is: " << m_bufferSizes;
    qDebug() << "#####m_preferredSize is: " << m_preferredSize << " m_currentSampleRate is: " << m_currentSampleRate;

    {
        // Clearing the list and adding the first entry both change the current index; unblocked,
        // each change would be stored and emitted as if the user had chosen it.
        const QSignalBlocker blocker(m_sampleRateList);
        m_sampleRateList->clear();
        // Six significant digits without trailing zeros: 44.1 gives "44.1 kHz" and 48 gives "48
        // kHz".
        for (double rate : m_sampleRates)
            m_sampleRateList->addItem(QString::number(rate, 'g', 6) + QStringLiteral(" kHz"));
        // Compares doubles exactly, so the current rate must equal an entry. With 44.1, 48 and 96,
        // a rate of 48 selects row 1; a rate not in the list gives -1 and shows no selection.
        m_sampleRateList->setCurrentIndex(int(m_sampleRates.indexOf(m_currentSampleRate)));
    }
    {
        // Blocked for the same reason as the rate list.
        const QSignalBlocker blocker(m_bufferSizeList);
        m_bufferSizeList->clear();
        for (quint32 size : m_bufferSizes)
            m_bufferSizeList->addItem(QString::number(size) + QStringLiteral(" Samples"));
        // A negative size means no selection. It is tested before the cast, which would turn -1
        // into 4294967295. With sizes 128, 256 and 512, a preferred 256 selects row 1.
        const qsizetype row = m_preferredSize < 0 ? -1 : m_bufferSizes.indexOf(quint32(m_preferredSize));
        m_bufferSizeList->setCurrentIndex(int(row));
    }
    m_safeModeBox->setChecked(m_safeMode);
    (m_showDelay ? m_onButton : m_offButton)->setChecked(true);
}

void ASIOWidget::retranslateUi()
{
    // Every language other than Chinese gets the wider English layout.
    const bool english = getCurrentLanguage() != Chinese;
    qDebug() << "Detected language switch. The language after switching is: " << (english ? "English" : "Chinese");
    // The source texts are Chinese, so they appear unchanged when no translation is installed.
    m_sampleRateLabel->setText(tr("采样率"));
    m_bufferLabel->setText(tr("ASIO缓冲区"));
    m_onButton->setText(tr("开"));
    m_offButton->setText(tr("关"));
    m_safeModeBox->setText(tr("安全模式"));
    m_displayLabel->setText(tr("ASIO状态显示"));
    // Fixed positions do not follow the text, so the widths are switched by hand: the sample rate
    // caption takes 87 px in English and 42 in Chinese. Both branches set the same five widgets,
    // so switching back restores the layout; a new translated control needs an entry in each.
    if (english) {
        m_sampleRateLabel->setGeometry(48, 69, 87, 19);
        m_bufferLabel->setGeometry(48, 160, 99, 19);
        m_onButton->setGeometry(56, 278, 43, 20);
        m_offButton->setGeometry(115, 278, 44, 20);
        m_displayLabel->setGeometry(48, 251, 131, 19);
    } else {
        m_sampleRateLabel->setGeometry(48, 69, 42, 19);
        m_bufferLabel->setGeometry(48, 160, 76, 19);
        m_onButton->setGeometry(55, 278, 36, 20);
        m_offButton->setGeometry(115, 278, 36, 20);
        m_displayLabel->setGeometry(48, 251, 90, 19);
    }
}

void ASIOWidget::changeEvent(QEvent *event)
{
    // Qt sends this event when a translator is installed or removed. The base class still receives
    // it, like all other change events.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}
