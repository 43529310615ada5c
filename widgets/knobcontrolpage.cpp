/*
 * Builds the page's widgets by fixed coordinates and keeps them in step with a HID device. A
 * device list leads connectToDevice to open the link, start its two threads and schedule
 * sendInitialReads; the replies come back through onReceiveHIDdata, which updates the sectors, the
 * port icons and the version strings. Clicks go the other way, as write frames queued on the
 * shared manager while it reports a link. m_usbEnabled and m_otgEnabled are shared by both
 * directions, and m_initReadsSent ties the reads to one connection. setupPage has to run before
 * the other methods, since it creates the labels and fetches the manager.
 */
#include "knobcontrolpage.h"

#include "controlframe.h"
#include "controlmessages.h"
#include "kavrohidmanager.h"
#include "radioselector.h"
#include "velmorixcustomlibrary.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

using namespace VelmorixCustomLibrary;
using Parlox::KavroHIDManager;

namespace {

// Indexed by the button ids of m_stepGroup: id 0 writes 2, id 1 writes 6, id 2 writes 10.
constexpr int kStepValues[] = {2, 6, 10};
const QSize kPortIconSize(15, 37);
const QString kCaptionStyle = QStringLiteral(
    "QLabel{background: transparent; color: rgba(255,255,255,0.5); font-size:%1px; font-weight:%2; border: none;}");
const QString kSmallPrintStyle = QStringLiteral(
    "QLabel{background: transparent; color: rgba(255,255,255,0.5); font-size:%1px; font-family: \"Segoe UI\"; border: none;}");
const QString kRadioStyle = QStringLiteral(
    "QRadioButton{background: transparent; color: rgba(255,255,255,0.7); font-size:12px; spacing:4px;}"
    "QRadioButton::indicator{width:20px; height:20px;}"
    "QRadioButton::indicator:unchecked{image: url(:/new/prefix1/image/radio_unchecked_d.png);}"
    "QRadioButton::indicator:checked{image: url(:/new/prefix1/image/radio_checked_b.png);}"
    "QRadioButton::indicator:unchecked:hover{image: url(:/new/prefix1/image/radio_unchecked_b.png);}"
    "QRadioButton::indicator:checked:hover{image: url(:/new/prefix1/image/radio_checked_d.png);}");

// Scales the picture into the box and sizes the label to the result, which can be smaller than the
// box: 24x12 pixels put into 12x12 become 12x6. If the picture can't be loaded, the label takes
// the whole box and stays blank.
QLabel *pictureLabel(QWidget *parent, const QString &path, const QSize &size, const QPoint &at)
{
    auto *label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("QLabel{background: transparent; border: none;}"));
    const QPixmap picture = QPixmap(path).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(picture);
    label->setGeometry(QRect(at, picture.isNull() ? size : picture.size()));
    return label;
}

QLabel *textLabel(QWidget *parent, const QString &text, const QString &style, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(style);
    label->setGeometry(geometry);
    return label;
}

// Formats at most 16 bytes for the log, as two hex digits each: 0x01 0x0A gives " 01 0a". The cast
// to quint8 keeps bytes above 0x7F from counting as negative where char is signed.
QString hexPreview(const QByteArray &data)
{
    QString preview;
    for (int i = 0; i < qMin(16, int(data.size())); ++i)
        preview += QStringLiteral(" %1").arg(quint8(data[i]), 2, 16, QLatin1Char('0'));
    if (data.size() > 16)
        preview += QStringLiteral("...");
    return preview;
}

// Joins the words with dots, reading each as signed: 1, 1, 0 gives "1.1.0", while 0xFFFF gives
// "-1".
QString versionText(const QList<quint16> &words)
{
    QStringList parts;
    for (quint16 word : words)
        parts << QString::number(qint16(word));
    return parts.join(QLatin1Char('.'));
}

} // namespace

// Keeps a reference to the model, not a copy, so the Model has to outlive the page; the two model
// files pass constants with static lifetime.
KnobControlPage::KnobControlPage(const Model &model, QWidget *parent)
    : KnobControlWidgetBase(parent)
    , m_model(model)
{
}

// Gives back the hold taken by acquire() in setupPage. The pointer is still null if setupPage was
// not run, and then there is nothing to release.
KnobControlPage::~KnobControlPage()
{
    if (m_hidManager)
        m_hidManager->release();
}

// metaObject() is virtual, so the translation context is the class constructed so far. From a
// model's constructor onwards that is KnobControlWidget or KnobControlWidgetN5, the contexts their
// texts are marked with; in this class's own constructor it would be KnobControlPage and the
// lookup would miss.
QString KnobControlPage::text(const char *source) const
{
    return QCoreApplication::translate(metaObject()->className(), source);
}

void KnobControlPage::setupPage()
{
    const bool n6 = m_model.fiveSectors;
    setFixedSize(748, 400);
    // A QWidget subclass paints a style sheet background only with this attribute. The selector
    // below uses the run-time class name, so the border and background apply to the page and not
    // to its children.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("%1{border-radius: 0px; border: 1px solid rgba(255, 255, 255, 0.12); "
                                 "background-color: rgba(20, 21, 27, 1);}")
                      .arg(QLatin1String(metaObject()->className())));

    // Filled before the first showPort call: looking up a missing key would insert a null pixmap
    // and leave the port blank.
    m_portIcons[false] = QPixmap(QStringLiteral(":/new/prefix1/image/interface_off.png"));
    m_portIcons[true] = QPixmap(QStringLiteral(":/new/prefix1/image/interface_on.png"));

    m_titleLabel = textLabel(this, text(m_model.title),
                             QStringLiteral("QLabel{background: transparent; color: rgba(255,255,255,1); font-size:16px; "
                                            "font-weight:700; border: none;}"),
                             {40, 24, 70, 21});
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_subtitleLabel = textLabel(this, text(m_model.subtitle), kCaptionStyle.arg(14).arg(400), {40, 53, 196, 19});

    m_selector = new RadioSelector(this, n6);
    m_selector->setStyleSheet(QStringLiteral("background-color: rgba(20, 21, 27, 1); border: none;"));
    m_selector->move(32, 95);

    m_stepLabel = textLabel(this, text(m_model.stepCaption), kCaptionStyle.arg(12).arg(400), {78, 356, 84, 16});
    m_stepLabel->hide();
    m_stepGroup = new QButtonGroup(this);
    m_stepGroup->setExclusive(true);
    const QRect stepPlaces[] = {{166, 354, 60, 20}, {238, 354, 48, 20}, {298, 354, 60, 20}};
    for (int id = 0; id < 3; ++id) {
        auto *button = new QRadioButton(text(m_model.stepTexts[id]), this);
        button->setStyleSheet(kRadioStyle);
        button->setGeometry(stepPlaces[id]);
        button->hide();
        // The id is the index into both stepTexts and kStepValues, so the three have to keep the
        // same order.
        m_stepGroup->addButton(button, id);
    }
    connect(m_stepGroup, &QButtonGroup::idClicked, this, &KnobControlPage::onStepClicked);

    m_illustrationLabel = textLabel(this, text(m_model.illustration), kCaptionStyle.arg(14).arg(290), {429, 116, 42, 19});

    m_usbPortLabel = new QLabel(this);
    m_usbPortLabel->setGeometry(447, m_model.portLabelY, 15, 37);
    m_otgPortLabel = new QLabel(this);
    m_otgPortLabel->setGeometry(483, m_model.portLabelY, 15, 37);
    // Both ports start as off; the device's answer to the KnobOutputs read sets the real state.
    for (QLabel *port : {m_usbPortLabel, m_otgPortLabel}) {
        port->setStyleSheet(QStringLiteral("QLabel{background: transparent; border: none;}"));
        showPort(port, false);
    }

    if (n6) {
        pictureLabel(this, QStringLiteral(":/new/prefix1/image/usb.png"), {12, 12}, {448, 210});
        pictureLabel(this, QStringLiteral(":/new/prefix1/image/otg.png"), {12, 12}, {484, 210});
    }
    textLabel(this, QStringLiteral("USB-C"), kSmallPrintStyle.arg(12), {437, 223, 34, 16});
    textLabel(this, QStringLiteral("OTG"), kSmallPrintStyle.arg(12), {479, 223, 27, 16});

    if (n6) {
        // The captions are children of this picture, so their coordinates count from its top left
        // corner and not from the page's.
        QLabel *outputs = pictureLabel(this, QStringLiteral(":/new/prefix1/image/outputs.png"), {208, 92}, {517, 151});
        textLabel(outputs, QStringLiteral("CAMERA"), kSmallPrintStyle.arg(11), {5, 69, 50, 15});
        textLabel(outputs, QStringLiteral("LIVE"), kSmallPrintStyle.arg(11), {58, 69, 21, 15});
        m_mainOutputsLabel = new QLabel(QStringLiteral("MAIN OUTPUTS"), outputs);
        m_mainOutputsLabel->setAlignment(Qt::AlignCenter);
        // No font size here: retranslateUi sets the font through QFont, and a size in the style
        // sheet would override it.
        m_mainOutputsLabel->setStyleSheet(
            QStringLiteral("QLabel{background: transparent; color: rgba(255,255,255,0.5); border: none;}"));
        m_mainOutputsLabel->move(109, 68);
    } else {
        pictureLabel(this, QStringLiteral(":/new/prefix1/image/diagram.png"), {288, 92}, {424, 155});
        textLabel(this, QStringLiteral("MONITOR"), kSmallPrintStyle.arg(11), {558, 220, 50, 15});
    }
    // Comes after the labels are made, because it writes to the title, subtitle and illustration
    // labels without testing them for null.
    retranslateUi();

    m_hidManager = KavroHIDManager::instance();
    m_hidManager->acquire();
    connect(m_hidManager, &KavroHIDManager::blockReceiveData, this, &KnobControlPage::onReceiveHIDdata);
    connect(m_hidManager, &KavroHIDManager::blockHidConnetStatus, this, &KnobControlPage::onHidConnetChanged);
    connect(m_selector, &RadioSelector::sectorClicked, this, &KnobControlPage::onSectorClicked);
    // A link already open sends no new device list: read the device as after a connection.
    if (m_hidManager->getConnected())
        QTimer::singleShot(kInitialReadDelayMs, this, &KnobControlPage::sendInitialReads);
}

// Sets absolute texts, fonts and places, so running it twice gives the same result. A language
// other than Chinese gets the English layout, whose label boxes are wider: 110 against 70 pixels
// for the title.
void KnobControlPage::retranslateUi()
{
    const bool english = getCurrentLanguage() != Chinese;
    qDebug() << "Detected language switch. The language after switching is: " << (english ? "English" : "Chinese");
    m_titleLabel->setText(text(m_model.title));
    m_subtitleLabel->setText(text(m_model.subtitle));
    m_illustrationLabel->setText(text(m_model.illustration));
    // Works on a copy of the label's font, since font() gives no way to change it in place. The
    // slant goes through QFont because kCaptionStyle sets just size and weight.
    QFont caption = m_illustrationLabel->font();
    caption.setItalic(english);
    m_illustrationLabel->setFont(caption);
    m_illustrationLabel->setStyleSheet(kCaptionStyle.arg(14).arg(english ? 400 : 290));
    if (english) {
        m_titleLabel->setGeometry(40, 24, 110, 21);
        m_subtitleLabel->setGeometry(40, 53, 390, 19);
        m_illustrationLabel->setGeometry(429, 116, 130, 19);
    } else {
        m_titleLabel->setGeometry(40, 24, 70, 21);
        m_subtitleLabel->setGeometry(40, 53, 196, 19);
        m_illustrationLabel->setGeometry(429, 116, 42, 19);
    }
    // Null on a model without five sectors. The label is resized after the font is set, since
    // adjustSize measures the text in the current font.
    if (m_mainOutputsLabel) {
        QFont font(QStringLiteral("Segoe UI"));
        font.setPixelSize(11);
        font.setWeight(QFont::Normal);
        m_mainOutputsLabel->setFont(font);
        m_mainOutputsLabel->adjustSize();
    }
}

// Null until setupPage has run, so a model's constructor connects to the manager after that call.
KavroHIDManager *KnobControlPage::hidManager()
{
    return m_hidManager;
}

void KnobControlPage::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    KnobControlWidgetBase::changeEvent(event);
}

// Takes the first path whose product id matches and leaves the rest of the list alone. With a link
// already open it skips the opening and just schedules the reads, which m_initReadsSent keeps from
// being repeated.
void KnobControlPage::connectToDevice(const QStringList &devices)
{
    qDebug() << "[定时器扫描] 发现 " << devices.size() << " 个设备";
    const QString marker = QStringLiteral("pid_");
    for (const QString &path : devices) {
        const int at = path.indexOf(marker);
        if (at < 0)
            continue;
        // The four characters after "pid_" are the id: "pid_000e" gives "000e". Both the search
        // and the comparison are case-sensitive, so "PID_000E" would not match.
        const QString pid = path.mid(at + marker.size(), 4);
        if (pid != m_model.productIdText) {
            qDebug() << " PID:" << pid;
            continue;
        }
        qDebug() << "find" << m_model.name << "device";
        qDebug() << "#################m_hidManager->isConnected() is: " << m_hidManager->getConnected();
        if (!m_hidManager->getConnected()) {
            qDebug() << "===========&&&&&&&&&&&&&&&&&====";
            if (m_hidManager->openHIDHandle(path, kVendorId, m_model.productId, 0)) {
                // The threads are started once the handle is open; onHidConnetChanged closes both
                // on removal.
                m_hidManager->createKavroSendDataThread();
                m_hidManager->createKavroReceiveDataThread();
                qDebug().noquote() << QStringLiteral("successfully conntected %1!!!").arg(QLatin1String(m_model.name));
            } else {
                qDebug() << "connected failed!!!";
            }
        }
        QTimer::singleShot(kInitialReadDelayMs, this, &KnobControlPage::sendInitialReads);
        return;
    }
    qDebug().noquote() << QStringLiteral("Don't find %1, return Connecting%1...").arg(QLatin1String(m_model.name));
}

// Can be scheduled several times, by setupPage and by each device list with a match; the flag lets
// the first call through and drops the others until a removal resets it.
void KnobControlPage::sendInitialReads()
{
    if (m_initReadsSent)
        return;
    // onReceiveHIDdata accepts a version only while its string is empty, so clearing both lets the
    // versions of a newly connected device in.
    m_pcFirmwareVersion.clear();
    m_otgFirmwareVersion.clear();
    m_hidManager->DC_AddSendData(ControlMessages::buildRandomRead(KnobOutputs));
    // Each version is three consecutive words, read in one request from its first id; the reply is
    // told apart by that same start id.
    m_hidManager->DC_AddSendData(ControlMessages::buildContinuousRead(PcFirmwareVersion, 3));
    m_hidManager->DC_AddSendData(ControlMessages::buildContinuousRead(OtgFirmwareVersion, 3));
    m_initReadsSent = true;
    qDebug() << "The command to read the lower computer’s initialization status has been sent.";
}

// Acts on 1 as a removal and just logs 0 as a connection; other values do nothing. After a removal
// the versions stay stored until the next sendInitialReads clears them.
void KnobControlPage::onHidConnetChanged(int remove)
{
    // The manager marks the link down before it tells of a removal, so a removal handled while
    // it reports a link is an earlier link's, queued behind the reconnection: closing now would
    // stop the new link's threads and drop the frames queued on it.
    if (remove == 1 && m_hidManager->getConnected()) {
        qDebug() << "[状态] removal of an earlier link ignored: connected again";
        return;
    }
    if (remove == 1) {
        qDebug() << "\n[状态] 设备已断开！定时器应该切换到1秒快速扫描";
        m_hidManager->closeKavroSendDataThread();
        m_hidManager->closeKavroReceiveDataThread();
        // Without this reset the next connection would send no reads and keep showing the old
        // device's state.
        m_initReadsSent = false;
    } else if (remove == 0) {
        qDebug() << "[状态] 设备连接信号";
    }
}

// Sorts replies by command and ignores commands it doesn't handle. The log skips reports whose
// second byte is zero, and tests the size before reading that byte.
void KnobControlPage::onReceiveHIDdata(QByteArray receiveData)
{
    if (!receiveData.isEmpty() && receiveData.size() > 1 && receiveData[1] != 0)
        qDebug().noquote() << "[HID接收] 数据长度:" << receiveData.size() << " 内容:" << hexPreview(receiveData);

    switch (ControlFrame::replyCommand(receiveData)) {
    case RandomRead:
        qDebug() << "+++++++++++==========66666666";
        for (const auto &pair : ControlFrame::randomReadPairs(receiveData)) {
            if (pair.first != KnobOutputs)
                continue;
            // Bit 0 is USB and bit 1 is OTG, the layout onSectorClicked writes: 3 means both on, 2
            // means OTG alone.
            const quint8 value = quint8(pair.second & 0xFF);
            m_usbEnabled = value & 0x01;
            m_otgEnabled = value & 0x02;
            m_selector->setSectorSelected(m_model.usbSector, m_usbEnabled);
            m_selector->setSectorSelected(m_model.otgSector, m_otgEnabled);
            showPort(m_usbPortLabel, m_usbEnabled);
            showPort(m_otgPortLabel, m_otgEnabled);
        }
        break;
    case ContinuousRead: {
        // a version is taken only when all three words lie inside the report
        const QList<quint16> words = ControlFrame::continuousValues(receiveData, 3);
        if (words.size() < 3)
            break;
        const quint16 start = ControlFrame::continuousStartId(receiveData);
        // Taking a version only into an empty string means its signal goes out once per round of
        // reads, even if the reply is repeated.
        if (start == PcFirmwareVersion && m_pcFirmwareVersion.isEmpty()) {
            m_pcFirmwareVersion = versionText(words);
            qDebug() << m_model.pcVersionLog << m_pcFirmwareVersion;
            emit pcFirmwareVersionReceived(m_pcFirmwareVersion);
        } else if (start == OtgFirmwareVersion && m_otgFirmwareVersion.isEmpty()) {
            m_otgFirmwareVersion = versionText(words);
            qDebug() << m_model.otgVersionLog << m_otgFirmwareVersion;
            emit otgFirmwareVersionReceived(m_otgFirmwareVersion);
        }
        break;
    }
    default:
        break;
    }
}

// Index and caption must both match the model's sector, otherwise nothing changes and nothing is
// written. Both outputs share one word, so a click on one sends the stored state of the other too:
// with both on, switching USB off writes 2. With no link the icon still changes but no frame is
// sent. The parameter hides the member function text() here.
void KnobControlPage::onSectorClicked(bool curIsSelected, int index, QString text)
{
    if (index == m_model.usbSector && text == QLatin1String("USB")) {
        m_usbEnabled = curIsSelected;
        showPort(m_usbPortLabel, m_usbEnabled);
    } else if (index == m_model.otgSector && text == QLatin1String("OTG")) {
        m_otgEnabled = curIsSelected;
        showPort(m_otgPortLabel, m_otgEnabled);
    } else {
        return;
    }
    if (m_hidManager->getConnected())
        m_hidManager->DC_AddSendData(
            ControlMessages::buildRandomWrite(KnobOutputs, quint16((m_otgEnabled ? 2 : 0) + (m_usbEnabled ? 1 : 0))));
}

// Maps the button id to its step value; an id outside 0 to 2 would write 0 rather than read past
// the array.
void KnobControlPage::onStepClicked(int id)
{
    qDebug() << "selected: " << id << "knob step setting.";
    if (m_hidManager->getConnected())
        m_hidManager->DC_AddSendData(
            ControlMessages::buildRandomWrite(KnobStep, quint16(id >= 0 && id < 3 ? kStepValues[id] : 0)));
}

// Scales at each call from the full-size icon, so repeated switching doesn't degrade the picture.
void KnobControlPage::showPort(QLabel *label, bool enabled)
{
    label->setPixmap(m_portIcons[enabled].scaled(kPortIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
