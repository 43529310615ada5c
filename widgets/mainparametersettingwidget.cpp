/*
 * Runs a frameless panel window with up to three tabs, whose pages depend on the device model.
 * setDeviceModel has to come first: it throws away the old pages and builds new ones, and until
 * then the page pointers are null and settings or writes passed in are dropped. The knob page
 * reports two firmware versions, and once both are in they decide whether tab 0 stays; if it goes,
 * the selection moves to tab 1. ASIO and stereo settings are handed on to their pages, while the
 * volume and mute setters write to the device through the knob page's HID manager.
 */
#include "mainparametersettingwidget.h"

#include "asiowidget.h"
#include "controlmessages.h"
#include "kavrohidmanager.h"
#include "knobcontrolwidget.h"
#include "knobcontrolwidgetn5.h"
#include "labeltextfit.h"
#include "stereoinputwidget.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

namespace VelmorixCustomLibrary {

namespace {

constexpr int kPagesX = 16;
constexpr int kPagesY = 84;
const QString kTabStyle = QStringLiteral(
    "QPushButton{color:rgba(255,255,255,0.7); font-weight:700; font-size:16px; text-align:center; border:none; "
    "border-radius:4px; background:transparent;}"
    "QPushButton:hover{color:white; background-color:rgba(255,255,255,0.12);}"
    "QPushButton:checked{color:rgb(21,22,27); background-color:qlineargradient(x1:0, y1:0, x2:1, y2:0, "
    "stop:0 rgb(255,153,82), stop:1 rgb(246,180,54));}");

// tab places by language and whether the knob tab shows: [english][knob shown][tab]
const QRect kTabPlaces[2][2][3] = {
    {{{0, 0, 112, 35}, {0, 0, 89, 35}, {89, 0, 128, 35}}, {{0, 0, 112, 35}, {112, 0, 89, 35}, {201, 0, 128, 35}}},
    {{{0, 0, 109, 36}, {0, 0, 87, 36}, {87, 0, 153, 36}}, {{0, 0, 109, 36}, {109, 0, 87, 36}, {196, 0, 153, 36}}},
};
// Indexed by the english flag. Both rectangles are centred near x = 390, so the title keeps its
// middle when its width changes.
const QRect kTitlePlaces[2] = {{362, 10, 56, 19}, {344, 10, 91, 19}};

// Lays the page out once while hidden, so that showing it later is immediate.
void preRender(QWidget *page)
{
    page->ensurePolished();
    page->show();
    // Delivers whatever else is queued too, so other handlers can run in the middle of
    // setDeviceModel. The new pages are therefore created, stored and connected before preRender
    // is called.
    QCoreApplication::processEvents();
    page->grab();
    page->hide();
}

} // namespace

MainParameterSettingWidget::MainParameterSettingWidget(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    // Style sheets write the namespace separator :: as --, so this selector names the window's own
    // class and leaves its children alone.
    setStyleSheet(QStringLiteral("VelmorixCustomLibrary--MainParameterSettingWidget{border: 1px solid rgba(255,255,255,0.16); "
                                 "border-radius: 4px; background-color: rgb(31, 32, 40);}"));
    setWindowTitle(tr("控制面板"));
    // The widgets have to exist before retranslateUi, which sets texts and places on them.
    setupUI();
    retranslateUi();
    LabelTextFit::keepFitted(this);
}

MainParameterSettingWidget::~MainParameterSettingWidget() = default;

// The object name carries the tab's index as text, and solt_selectBtnClicked reads it back. The
// name therefore has to equal the position the tab gets in m_tabButtons. m_tabBar must exist
// already, as it is the parent.
QPushButton *MainParameterSettingWidget::makeTab(const QString &name, const QRect &geometry)
{
    auto *tab = new QPushButton(m_tabBar);
    tab->setObjectName(name);
    tab->setGeometry(geometry);
    tab->setCheckable(true);
    tab->setStyleSheet(kTabStyle);
    connect(tab, &QPushButton::clicked, this, &MainParameterSettingWidget::solt_selectBtnClicked);
    m_tabButtons.append(tab);
    return tab;
}

void MainParameterSettingWidget::setupUI()
{
    m_titleLabel = new QLabel(tr("控制面板"), this);
    m_titleLabel->setGeometry(kTitlePlaces[0]);
    m_titleLabel->setStyleSheet(QStringLiteral(
        "QLabel{border: none; background: transparent; color: rgba(255,255,255,0.5); font-size:14px; font-weight:400;}"));

    m_closeButton = new QPushButton(this);
    m_closeButton->setGeometry(744, 12, 24, 24);
    m_closeButton->setStyleSheet(QStringLiteral(
        "QPushButton{border: none; background: transparent; image: url(:/new/prefix1/image/close.png);}"
        "QPushButton:hover{image: url(:/new/prefix1/image/close_h.png);}"));
    // Without a frame there is no system close button, so this one takes its place.
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);

    m_tabBar = new QWidget(this);
    m_tabBar->setGeometry(16, 41, 748, 35);
    m_tabBar->setStyleSheet(QStringLiteral("border: none;"));
    // The places are for Chinese with the knob tab shown; retranslateUi puts the tabs where the
    // current language needs them.
    makeTab(QStringLiteral("0"), kTabPlaces[0][1][0])->setChecked(true);
    makeTab(QStringLiteral("1"), kTabPlaces[0][1][1]);
}

// Finds the tab through sender(), so it works as a slot and does nothing when called directly.
void MainParameterSettingWidget::solt_selectBtnClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (button)
        selectTab(button->objectName().toInt());
}

// Checks the tab's button, hides the other pages and brings the chosen one to the front. An index
// without a case, or 2 with no stereo page, leaves the pages as they are. Before setDeviceModel
// there is no page to show, and just the buttons change.
void MainParameterSettingWidget::selectTab(int index)
{
    // The buttons are checkable but not exclusive: clicking the checked tab unchecks it before
    // this slot runs, and the loop checks it again.
    for (int i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons[i]->setChecked(i == index);
    qDebug() << "clieked the" << index << "button";

    QWidget *shown = nullptr;
    if (index == 0)
        shown = m_knobPage;
    else if (index == 1)
        shown = m_asioPage;
    else if (index == 2 && m_stereoPage)
        shown = m_stereoPage;
    else
        return;
    // The casts give the list one element type, since the three pointers are of different classes.
    for (QWidget *page : {static_cast<QWidget *>(m_knobPage), static_cast<QWidget *>(m_asioPage),
                          static_cast<QWidget *>(m_stereoPage)}) {
        if (page && page != shown)
            page->hide();
    }
    if (shown) {
        shown->show();
        shown->raise();
    }
}

// Starts over for a model, also when it is the same one: versions forgotten, knob tab visible, old
// pages dropped, new ones built and tab 0 selected. N6 gets three pages and N5 two. For another
// value no page is made and the pointers stay null.
void MainParameterSettingWidget::setDeviceModel(DeviceModel model)
{
    m_model = model;
    qDebug() << "#####current m_model is: " << (model == N5 ? "N5" : "N6");
    m_pcFirmwareVersion.clear();
    m_otgFirmwareVersion.clear();
    m_pcVersionReceived = false;
    m_otgVersionReceived = false;
    m_knobControlVisible = true;
    m_tabButtons[0]->show();

    // the old pages go on the next pass of the event loop, after the new knob page holds the link
    for (QWidget *page : {static_cast<QWidget *>(m_knobPage), static_cast<QWidget *>(m_asioPage),
                          static_cast<QWidget *>(m_stereoPage)}) {
        if (page) {
            page->hide();
            page->deleteLater();
        }
    }
    // Cleared at once, because the old pages still exist until the event loop deletes them and
    // nothing here should reach them meanwhile.
    m_knobPage = nullptr;
    m_asioPage = nullptr;
    m_stereoPage = nullptr;
    // The third tab belongs to N6. Taking it out of the list now keeps the index loops at two tabs
    // for other models; for N6 it is made anew below.
    if (m_tabButtons.size() > 2)
        m_tabButtons.takeAt(2)->deleteLater();

    if (model == N6 || model == N5) {
        if (model == N6) {
            qDebug() << "current device is N6";
            m_knobPage = new KnobControlWidget(this);
        } else {
            qDebug() << "current device is N5";
            m_knobPage = new KnobControlWidgetN5(this);
        }
        m_knobPage->move(kPagesX, kPagesY);
        m_knobPage->show();
        // The firmware signals are declared in KnobControlPage, and both classes created above
        // derive from it, so the static cast holds.
        auto *knob = static_cast<KnobControlPage *>(m_knobPage);
        connect(knob, &KnobControlPage::pcFirmwareVersionReceived, this,
                &MainParameterSettingWidget::onPCFirmwareVersionReceived);
        connect(knob, &KnobControlPage::otgFirmwareVersionReceived, this,
                &MainParameterSettingWidget::onOTGFirmwareVersionReceived);

        m_asioPage = new ASIOWidget(this);
        m_asioPage->move(kPagesX, kPagesY);
        m_asioPage->hide();
        connect(m_asioPage, &ASIOWidget::samplingRateChanged, this, &MainParameterSettingWidget::samplingRateChanged);
        connect(m_asioPage, &ASIOWidget::ASIOBufferMapChanged, this, &MainParameterSettingWidget::ASIOBufferMapChanged);
        connect(m_asioPage, &ASIOWidget::safeModeStatusChanged, this, &MainParameterSettingWidget::safeModeStatusChanged);
        connect(m_asioPage, &ASIOWidget::ASIOLatencyStatusChanged, this,
                &MainParameterSettingWidget::ASIOLatencyStatusChanged);

        if (model == N6) {
            m_stereoPage = new StereoInputWidget(this);
            m_stereoPage->move(kPagesX, kPagesY);
            m_stereoPage->hide();
            connect(m_stereoPage, &StereoInputWidget::stereoBindStatusChanged, this,
                    &MainParameterSettingWidget::stereoBindStatusChanged);
            if (m_tabButtons.size() == 2)
                makeTab(QStringLiteral("2"), kTabPlaces[0][1][2])->show();
        }
        // The knob page is left out, being shown already.
        preRender(m_asioPage);
        if (m_stereoPage)
            preRender(m_stereoPage);
    }

    for (int i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons[i]->setChecked(i == 0);
    // Gives the new third tab its text and place, which makeTab doesn't set for the current
    // language.
    retranslateUi();
    // Both version flags were reset above, so this keeps the knob tab visible until the device has
    // answered.
    updateKnobControlVisibility();
}

DeviceModel MainParameterSettingWidget::deviceModel() const
{
    return m_model;
}

// Unpacks the map and passes it to the pages that exist; nothing is kept here, so a call before
// setDeviceModel has no effect. A missing key reads as 0, false or empty.
void MainParameterSettingWidget::setASIOInfo(QMap<QString, QVariant> info)
{
    qDebug() << "=========================ASIOInfoMap begin============================================";
    for (auto it = info.cbegin(); it != info.cend(); ++it)
        qDebug() << "key: " << it.key() << "===========>value: " << it.value();
    qDebug() << "==========================ASIOInfoMap end============================================";

    const int rateCount = info.value(QStringLiteral("supportedSampleRatesCount")).toInt();
    const QVariantList rateList = info.value(QStringLiteral("supportedSampleRates")).toList();
    const double currentRate = info.value(QStringLiteral("currentSampleRate")).toDouble();
    const int sizeCount = info.value(QStringLiteral("supportedSizesCount")).toInt();
    const QVariantList sizeList = info.value(QStringLiteral("supportedSizes")).toList();
    const int preferredSize = info.value(QStringLiteral("preferredSize")).toInt();
    const bool safeMode = info.value(QStringLiteral("isSafeMode")).toBool();
    const bool showDelay = info.value(QStringLiteral("isShowDelayTime")).toBool();
    const bool bound = info.value(QStringLiteral("isBind")).toBool();
    const QString alias1 = info.value(QStringLiteral("AliasName1")).toString();
    const QString alias2 = info.value(QStringLiteral("AliasName2")).toString();

    // Takes the smaller of the stated count and the list's length, so a count of 4 with three
    // entries gives three rates. The sizes below follow the same rule.
    QList<double> rates;
    for (int i = 0; i < qMin(rateCount, int(rateList.size())); ++i)
        rates.append(rateList[i].toDouble());
    QList<quint32> sizes;
    for (int i = 0; i < qMin(sizeCount, int(sizeList.size())); ++i)
        sizes.append(quint32(sizeList[i].toInt()));

    qDebug() << "Sample Rate:" << "ASIO supportedSampleRatesCount is: " << rateCount << "currentSampleRate is: " << currentRate;
    for (double rate : rates)
        qDebug() << "ASIO support SampleRate:" << rate;
    qDebug() << "Sample Rate:" << "ASIO supportedSizesCount is: " << sizeCount << "preferredSize is: " << preferredSize;
    for (quint32 size : sizes)
        qDebug() << "ASIO preferred size:" << size;
    qDebug() << "ASIO safe mode is:" << safeMode << "Show Delaytime is: " << showDelay << "Bind state is: " << bound;
    qDebug() << "AliasName1 is: " << alias1 << "AliasName2 is: " << alias2;

    if (m_asioPage) {
        // The values go in before the refresh, so that the view is refreshed with the new
        // settings; the stereo page below keeps the same order.
        m_asioPage->setAsioSettings(rates, sizes, currentRate, preferredSize, safeMode, showDelay);
        m_asioPage->refreshAsioView();
    }
    if (m_stereoPage) {
        m_stereoPage->setBindInfo(bound, alias1, alias2);
        m_stereoPage->refreshBindView();
    }
}

// Does nothing without a stereo page, so a name set on N5 or before setDeviceModel is not
// remembered. The description is updated after the alias is in.
void MainParameterSettingWidget::setchannelName(bool first, const QString &name)
{
    if (!m_stereoPage)
        return;
    if (first)
        m_stereoPage->setAliasName1(name);
    else
        m_stereoPage->setAliasName2(name);
    m_stereoPage->updateDescription();
}

// The shared path of the volume, mute and monitor setters below. The caller isn't told when a
// write is dropped, be it for a missing page or a closed link.
void MainParameterSettingWidget::writeParameter(quint16 id, quint16 value)
{
    // no queueing while the link is down: the write is dropped
    if (!m_knobPage)
        return;
    // The knob page lends its manager, so writes also work while that page is hidden.
    Parlox::KavroHIDManager *manager = m_knobPage->hidManager();
    if (!manager || !manager->getConnected())
        return;
    manager->DC_AddSendData(ControlMessages::buildRandomWrite(id, value));
}

void MainParameterSettingWidget::closeMicMonitor(bool close)
{
    writeParameter(MicMonitorClosed, close ? 1 : 0);
}

// The cast keeps the 16 bits of a negative volume: -10 is sent as 65526, which is 0xFFF6.
// setOTGMonitorVol does the same.
void MainParameterSettingWidget::setMic2OTGRecVol(qint16 volume)
{
    writeParameter(MicToOtgRecordVolume, quint16(volume));
}

void MainParameterSettingWidget::setOTGMonitorVol(qint16 volume)
{
    writeParameter(OtgMonitorVolume, quint16(volume));
}

// FirstMuteInterface has its own parameter; every other value of the enum shares MicMuteOther.
void MainParameterSettingWidget::setMicMute(MuteInterface which, bool mute)
{
    writeParameter(which == FirstMuteInterface ? MicMuteFirst : MicMuteOther, mute ? 1 : 0);
}

// Reads the values from the pages. Fields whose page is missing keep the defaults of
// ParameterSettings, such as stereoBind on N5.
MainParameterSettingWidget::ParameterSettings MainParameterSettingWidget::getCurrentSettings() const
{
    ParameterSettings settings;
    if (m_asioPage) {
        settings.sampleRateIndex = m_asioPage->sampleRateIndex();
        settings.bufferSizeIndex = m_asioPage->bufferSizeIndex();
        settings.asioStatusDisplay = m_asioPage->showDelay();
        settings.safeMode = m_asioPage->safeMode();
    }
    if (m_stereoPage)
        settings.stereoBind = m_stereoPage->isBind();
    return settings;
}

// Stores the version before raising the flag and checking, since the check reads both. The OTG
// version is handled in the same way, and the two may arrive in either order.
void MainParameterSettingWidget::onPCFirmwareVersionReceived(QString version)
{
    m_pcFirmwareVersion = version;
    m_pcVersionReceived = true;
    qDebug() << "MainParameterSettingWidget received PC firmware version:" << version;
    checkAndUpdateVisibility();
}

void MainParameterSettingWidget::onOTGFirmwareVersionReceived(QString version)
{
    m_otgFirmwareVersion = version;
    m_otgVersionReceived = true;
    qDebug() << "MainParameterSettingWidget received OTG firmware version:" << version;
    checkAndUpdateVisibility();
}

// Waits for the second version, so that the tab isn't judged on half the information.
void MainParameterSettingWidget::checkAndUpdateVisibility()
{
    if (m_pcVersionReceived && m_otgVersionReceived) {
        qDebug() << "Both firmware versions received, updating visibility";
        updateKnobControlVisibility();
    } else {
        qDebug() << "Waiting for all firmware versions. PC:" << m_pcVersionReceived << "OTG:" << m_otgVersionReceived;
    }
}

// True from version 1.1.1 upwards, compared number by number: "1.1.0" fails, while "1.1.1",
// "1.10.0" and "2.0.0" pass. Fewer than three parts fail, a part that is no number counts as 0,
// and parts after the third are ignored.
bool MainParameterSettingWidget::checkVersionString(const QString &version)
{
    if (version.isEmpty())
        return false;
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return false;
    const int major = parts[0].toInt();
    const int minor = parts[1].toInt();
    const int patch = parts[2].toInt();
    return major > 1 || (major == 1 && minor > 1) || (major == 1 && minor == 1 && patch >= 1);
}

// Both versions have to pass. Until both are in the answer is true, so the knob tab shows by
// default and is taken away just on evidence of older firmware.
bool MainParameterSettingWidget::isFirmwareVersionValid()
{
    if (m_pcVersionReceived && m_otgVersionReceived) {
        const bool pcValid = checkVersionString(m_pcFirmwareVersion);
        const bool otgValid = checkVersionString(m_otgFirmwareVersion);
        qDebug() << "PC Firmware:" << m_pcFirmwareVersion << "Valid:" << pcValid;
        qDebug() << "OTG Firmware:" << m_otgFirmwareVersion << "Valid:" << otgValid;
        return pcValid && otgValid;
    }
    if (m_pcVersionReceived || m_otgVersionReceived)
        qDebug() << "Warning: Only received partial firmware version info";
    return true;
}

// Applies the firmware verdict to tab 0, its page and the places of the tabs after it. Run again
// on each model change and when both versions are in.
void MainParameterSettingWidget::updateKnobControlVisibility()
{
    m_knobControlVisible = isFirmwareVersionValid();
    qDebug() << "Updating knob control visibility. Should show:" << m_knobControlVisible;
    m_tabButtons[0]->setVisible(m_knobControlVisible);
    // The page shows when its tab is both allowed and selected; otherwise a late version reply
    // would bring it up over another page.
    if (m_knobPage)
        m_knobPage->setVisible(m_knobControlVisible && m_tabButtons[0]->isChecked());
    const bool english = getCurrentLanguage() != Chinese;
    // Starts at 1, as tab 0 has the same place in both layouts. With the knob tab gone, tab 1
    // moves in Chinese from x = 112 to 0 and tab 2 from 201 to 89.
    for (int i = 1; i < m_tabButtons.size(); ++i)
        m_tabButtons[i]->setGeometry(kTabPlaces[english][m_knobControlVisible][i]);
    // Moves the selection off the hidden tab. click() is used because it emits clicked and so runs
    // selectTab(1), which setChecked would not.
    if (!m_knobControlVisible && m_tabButtons[0]->isChecked() && m_tabButtons.size() >= 2)
        m_tabButtons[1]->click();
}

// Renews the texts and places here, then passes the change on to the pages that exist. It sets
// fixed values, so a repeated run does no more than the first.
void MainParameterSettingWidget::retranslateUi()
{
    const bool english = getCurrentLanguage() != Chinese;
    qDebug() << "Detected language switch. The language after switching is: " << (english ? "English" : "Chinese");
    m_titleLabel->setText(tr("控制面板"));
    m_titleLabel->setGeometry(kTitlePlaces[english]);
    // In tab order, as the index of the button picks the text. QT_TR_NOOP marks the strings for
    // extraction, and tr() below translates them at run time.
    const char *tabTexts[] = {QT_TR_NOOP("旋钮控制"), QT_TR_NOOP("ASIO"), QT_TR_NOOP("立体声输入")};
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        m_tabButtons[i]->setText(tr(tabTexts[i]));
        m_tabButtons[i]->setGeometry(kTabPlaces[english][m_knobControlVisible][i]);
    }
    if (m_knobPage)
        m_knobPage->retranslateUi();
    if (m_stereoPage)
        m_stereoPage->retranslateUi();
    if (m_asioPage)
        m_asioPage->retranslateUi();
}

void MainParameterSettingWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

// Stands in for the title bar the frameless window lacks: a left press in the top strip, outside
// the close button, starts a drag. Other presses go to QWidget.
void MainParameterSettingWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && at.y() < kDragAreaHeight && !m_closeButton->geometry().contains(at)) {
        m_dragging = true;
        // Distance from the window's corner to the pointer, kept fixed while dragging. Pressed at
        // (500, 300) with the corner at (400, 280) it is (100, 20), so a move to (520, 310) puts
        // the corner at (420, 290).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainParameterSettingWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void MainParameterSettingWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing whichever button ends the drag, even if none was under way.
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace VelmorixCustomLibrary
