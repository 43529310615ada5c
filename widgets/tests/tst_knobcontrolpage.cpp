// The knob control pages against the simulated PC interface on this process's HID bus: finding
// and opening the link, the reads of each connection, the firmware versions and the knob's
// outputs, as the pages and the shared HID manager do them together.
#include "attachedinterface.h"
#include "controlmessages.h"
#include "knobcontrolwidget.h"
#include "knobcontrolwidgetn5.h"
#include "logcapture.h"
#include "radioselector.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QtMath>

#include <cmath>

using namespace VelmorixCustomLibrary;
using Parlox::KavroHIDManager;

namespace {

// The page waits kInitialReadDelayMs before it reads; the two seconds on top are for the replies
// and a slow machine.
constexpr int kReadsWaitMs = KnobControlPage::kInitialReadDelayMs + 2000;
const QColor kLit(87, 110, 246);
const QColor kIdle(48, 49, 60);

// What a page asks for after each connection, in this order. The tests compare whole lists, so an
// extra, missing or reordered read fails them.
QList<QByteArray> initialReads()
{
    return {ControlMessages::buildRandomRead(KnobOutputs), ControlMessages::buildContinuousRead(PcFirmwareVersion, 3),
            ControlMessages::buildContinuousRead(OtgFirmwareVersion, 3)};
}

// Angles run counter-clockwise from the right, as in mathematics; the sine is subtracted because y
// grows downwards. At 0 degrees the point lies right of the centre, at 90 degrees above it.
QPoint ringPoint(double degrees, double radius)
{
    return QPoint(qRound(RadioSelector::kCentreX + radius * std::cos(qDegreesToRadians(degrees))),
                  qRound(RadioSelector::kCentreY - radius * std::sin(qDegreesToRadians(degrees))));
}

QColor sectorColour(RadioSelector *selector, double degrees)
{
    // grab() paints the widget into a pixmap, so the page need not be shown for its colours to be
    // read.
    return selector->grab().toImage().pixelColor(ringPoint(degrees, 160)); // clear of the captions
}

// a reply as the manager delivers it: the request layout without its report id, zero-filled
QByteArray reply(const char *hex, int size = 64)
{
    QByteArray bytes = QByteArray::fromHex(hex);
    // Also cuts: a size below the length of the hex gives a truncated report.
    bytes.resize(size, '\0');
    return bytes;
}

} // namespace

class TstKnobControlPage : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void opensOnceAndReadsOncePerConnection();
    void sectorsFollowTheDeviceAndClicksWriteIt();
    void n5UsesItsOwnSectors();
    void pageBuiltWhileConnectedReadsTheDevice();
    void writeWhileNotConnectedIsDropped();
    void removalOfAnEarlierLinkIsIgnored();
    void stepButtonsWriteTheStep();
    void repliesTheyIgnore_data();
    void repliesTheyIgnore();

private:
    template<class Page>
    Page *connectedPage(AttachedInterface &device);

    QWidget *m_page = nullptr;
};

// Runs after a failed test as well, so the page is freed here and not at the end of each test. The
// manager is shared by the whole process; if it still counted as connected, the next test would
// not start from an open link search.
void TstKnobControlPage::cleanup()
{
    delete m_page;
    m_page = nullptr;
    AttachedInterface::letClosedThreadsGo();
    QVERIFY(!KavroHIDManager::instance()->getConnected());
}

// Builds a page, lets it find the device and returns it once its initial reads are answered, so
// frames counted afterwards come from the test's own actions. Returns null if that takes too long,
// which callers must check.
template<class Page>
Page *TstKnobControlPage::connectedPage(AttachedInterface &device)
{
    auto *page = new Page;
    // Stored before the wait, so cleanup() deletes the page even when null is returned.
    m_page = page;
    QSignalSpy lastReply(page, &KnobControlPage::otgFirmwareVersionReceived);
    // The spy must exist before the scan, or it could miss the reply. The OTG version is the last
    // of the three reads, so its arrival means the others are done.
    AttachedInterface::scan();
    // the reads went out and their last reply (the OTG version) came back
    if (!QTest::qWaitFor([&] { return device.device->receivedFrames().size() >= 3 && !lastReply.isEmpty(); },
                         kReadsWaitMs))
        return nullptr;
    return page;
}

// Counts connections by the log message and reads by the frames the device recorded, through three
// stages: first connection, repeated device list, and unplugging with a second connection.
void TstKnobControlPage::opensOnceAndReadsOncePerConnection()
{
    AttachedInterface device;
    device.device->setPcVersion(1, 2, 3);
    device.device->setOtgVersion(1, 1, 1);
    LogCapture log;
    log.install();
    auto *page = new KnobControlWidget;
    m_page = page;
    QSignalSpy pcVersions(page, &KnobControlWidget::pcFirmwareVersionReceived);
    QSignalSpy otgVersions(page, &KnobControlWidget::otgFirmwareVersionReceived);

    AttachedInterface::scan();
    QTRY_COMPARE_WITH_TIMEOUT(device.device->receivedFrames(), initialReads(), kReadsWaitMs);
    QTRY_COMPARE(pcVersions.size(), 1);
    QTRY_COMPARE(otgVersions.size(), 1);
    QCOMPARE(pcVersions.at(0).at(0).toString(), QStringLiteral("1.2.3"));
    QCOMPARE(otgVersions.at(0).at(0).toString(), QStringLiteral("1.1.1"));
    QVERIFY(KavroHIDManager::instance()->getConnected());

    // another list while connected opens nothing, and its timer reads nothing again
    emit KavroHIDManager::instance()->deviceListChanged({device.device->path()});
    // Longer than the read delay, so a timer started by the repeated list would have fired by now.
    QTest::qWait(KnobControlPage::kInitialReadDelayMs + 300);
    QCOMPARE(device.device->receivedFrames().size(), 3);
    // The text has to match the logged message letter for letter, its spelling included.
    QCOMPARE(log.count(QStringLiteral("successfully conntected N6!!!")), 1);
    QCOMPARE(pcVersions.size(), 1);

    // unplugged and back: a new connection reads everything again
    QSignalSpy status(KavroHIDManager::instance(), &KavroHIDManager::blockHidConnetStatus);
    device.device->unplug();
    AttachedInterface::scan();
    // Status 1 reports the loss of the link. Plugging in again before it has arrived would mix the
    // end of the old connection with the new one.
    QTRY_VERIFY(status.contains(QVariantList{1}));
    AttachedInterface::letClosedThreadsGo();
    // Cleared while unplugged, so that the list below holds the second connection's reads alone.
    device.device->clearReceivedFrames();
    // A different version proves that the value was read anew. The OTG version stays 1.1.1 and is
    // still reported a second time, so what the page knew does not outlast the connection.
    device.device->setPcVersion(2, 0, 0);
    device.device->plug();
    AttachedInterface::scan();
    QTRY_COMPARE_WITH_TIMEOUT(device.device->receivedFrames(), initialReads(), kReadsWaitMs);
    QTRY_COMPARE(pcVersions.size(), 2);
    QTRY_COMPARE(otgVersions.size(), 2);
    QCOMPARE(pcVersions.at(1).at(0).toString(), QStringLiteral("2.0.0"));
    QCOMPARE(log.count(QStringLiteral("successfully conntected N6!!!")), 2);
}

// The register holds one bit per output: 1 for USB, 2 for OTG. A click flips its own bit and
// leaves the other, so from 3 the value goes to 2 (USB off), 0 (OTG off) and 1 (USB on).
void TstKnobControlPage::sectorsFollowTheDeviceAndClicksWriteIt()
{
    AttachedInterface device;
    device.device->setRegisterValue(KnobOutputs, 3);
    auto *page = connectedPage<KnobControlWidget>(device);
    QVERIFY(page);
    auto *selector = page->findChild<RadioSelector *>();
    // USB covers 37..69 degrees, OTG 0..32
    QTRY_COMPARE(sectorColour(selector, 53), kLit);
    QCOMPARE(sectorColour(selector, 16), kLit);
    // Still the three initial reads: showing the device's state must not write it back.
    QCOMPARE(device.device->receivedFrames().size(), 3);

    QTest::mouseClick(selector, Qt::LeftButton, {}, ringPoint(53, 130));
    QTRY_COMPARE(device.device->receivedFrames().size(), 4);
    QCOMPARE(device.device->receivedFrames().last(), ControlMessages::buildRandomWrite(KnobOutputs, 2));
    QCOMPARE(device.device->registerValue(KnobOutputs), quint16(2));

    QTest::mouseClick(selector, Qt::LeftButton, {}, ringPoint(16, 130));
    QTRY_COMPARE(device.device->registerValue(KnobOutputs), quint16(0));
    QTest::mouseClick(selector, Qt::LeftButton, {}, ringPoint(53, 130));
    QTRY_COMPARE(device.device->registerValue(KnobOutputs), quint16(1));
    // a click on a locked sector writes nothing
    QTest::mouseClick(selector, Qt::LeftButton, {}, ringPoint(160, 130));
    // Nothing can be waited for when no write is expected, so a stray one gets 200 ms to appear.
    QTest::qWait(200);
    // Three reads and three writes, with none for the locked sector.
    QCOMPARE(device.device->receivedFrames().size(), 6);
}

// The bits mean the same as on the N6 page, only the angles differ: the register starts at 1, USB
// alone, and the click on OTG makes it 3.
void TstKnobControlPage::n5UsesItsOwnSectors()
{
    AttachedInterface device(VelmorixPcInterface::Model::N5);
    device.device->setRegisterValue(KnobOutputs, 1);
    auto *page = connectedPage<KnobControlWidgetN5>(device);
    QVERIFY(page);
    auto *selector = page->findChild<RadioSelector *>();
    // N5: USB covers 46..87 degrees (index 2), OTG 0..41 (index 3)
    QTRY_COMPARE(sectorColour(selector, 66), kLit);
    QCOMPARE(sectorColour(selector, 20), kIdle);

    QTest::mouseClick(selector, Qt::LeftButton, {}, ringPoint(20, 130));
    QTRY_COMPARE(device.device->registerValue(KnobOutputs), quint16(3));
    QCOMPARE(device.device->receivedFrames().last(), ControlMessages::buildRandomWrite(KnobOutputs, 3));
}

// The second page gets no device list of its own; it has to notice that the manager is connected
// already and start its reads by itself.
void TstKnobControlPage::pageBuiltWhileConnectedReadsTheDevice()
{
    AttachedInterface device;
    device.device->setPcVersion(1, 4, 0);
    auto *first = new KnobControlWidget;
    m_page = first;
    QSignalSpy firstOtgVersions(first, &KnobControlWidget::otgFirmwareVersionReceived);
    AttachedInterface::scan();
    // the first page's replies are all in (the OTG read is its last), so none reaches the second
    QTRY_COMPARE_WITH_TIMEOUT(firstOtgVersions.size(), 1, kReadsWaitMs);
    // From here on, the recorded frames can only be the second page's reads, and a repeat by the
    // first page would show as extra frames.
    device.device->clearReceivedFrames();

    // On the stack, so it is destroyed before the device, while cleanup() deletes the first page
    // later.
    KnobControlWidget second;
    QSignalSpy pcVersions(&second, &KnobControlWidget::pcFirmwareVersionReceived);
    QTRY_COMPARE_WITH_TIMEOUT(device.device->receivedFrames(), initialReads(), kReadsWaitMs);
    QTRY_COMPARE(pcVersions.size(), 1);
    QCOMPARE(pcVersions.at(0).at(0).toString(), QStringLiteral("1.4.0"));
}

void TstKnobControlPage::writeWhileNotConnectedIsDropped()
{
    auto *page = new KnobControlWidget;
    m_page = page;
    auto *selector = page->findChild<RadioSelector *>();
    // No device exists yet, so the write this click asks for has nowhere to go.
    QTest::mouseClick(selector, Qt::LeftButton, {}, ringPoint(53, 130));
    QCOMPARE(sectorColour(selector, 53), kLit); // the display follows the click

    AttachedInterface device;
    device.device->setRegisterValue(KnobOutputs, 0);
    AttachedInterface::scan();
    QTRY_COMPARE_WITH_TIMEOUT(device.device->receivedFrames(), initialReads(), kReadsWaitMs);
    QTest::qWait(300);
    // The write was not kept for later: after connecting, only the reads went out, and the
    // register still holds 0.
    QCOMPARE(device.device->receivedFrames(), initialReads());
    QCOMPARE(device.device->registerValue(KnobOutputs), quint16(0));
    QTRY_COMPARE(sectorColour(selector, 53), kIdle); // and then the device's state
}

// The removal of the link before this one, handled only now (its notice was still queued when
// the page connected again): the new link keeps sending, and its reads are not made again.
void TstKnobControlPage::removalOfAnEarlierLinkIsIgnored()
{
    AttachedInterface device;
    QVERIFY(connectedPage<KnobControlWidget>(device));
    device.device->clearReceivedFrames();
    // Emitted by hand in place of the late notice; the actual link stays open.
    emit KavroHIDManager::instance()->blockHidConnetStatus(1);
    const QByteArray frame = ControlMessages::buildRandomRead(KnobOutputs);
    // Sent through the manager directly, which shows that the page did not close the link in
    // answer to the notice.
    KavroHIDManager::instance()->DC_AddSendData(frame);
    QTRY_COMPARE(device.device->receivedFrames(), QList<QByteArray>{frame});
    // If the page had taken itself for disconnected, this list would make it connect and read
    // again after the delay.
    emit KavroHIDManager::instance()->deviceListChanged({device.device->path()});
    QTest::qWait(KnobControlPage::kInitialReadDelayMs + 300);
    QCOMPARE(device.device->receivedFrames().size(), 1);
}

void TstKnobControlPage::stepButtonsWriteTheStep()
{
    AttachedInterface device;
    auto *page = connectedPage<KnobControlWidget>(device);
    QVERIFY(page);
    const QList<QRadioButton *> buttons = page->findChildren<QRadioButton *>();
    QCOMPARE(buttons.size(), 3);
    // In the order in which findChildren returns the buttons. Each step differs from the one
    // before it, so a click that wrote nothing would leave the old value and fail.
    const int steps[] = {2, 6, 10};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(buttons[i]->isHidden());
        // click() works on a hidden button, where a simulated mouse press would need a visible
        // one.
        buttons[i]->click();
        QTRY_COMPARE(device.device->registerValue(KnobStep), quint16(steps[i]));
    }
}

// Each row is one report with what the page should make of it: whether the USB sector lights up,
// and the version it reports, empty for none. Most rows are small variations of an accepted
// report, so a single byte or the size decides the outcome.
void TstKnobControlPage::repliesTheyIgnore_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<bool>("usbLit");
    QTest::addColumn<QString>("pcVersion");
    // 0x2047 = 1 in a random-read reply: USB lit
    QTest::newRow("random-read reply is taken") << reply("C40B0000044720010000") << true << QString();
    QTest::newRow("byte 5 equal to 2 is dropped") << reply("C40B0000040220010000") << false << QString();
    QTest::newRow("shorter than 6 bytes") << reply("C40B000004", 5) << false << QString();
    QTest::newRow("length byte below 11 carries no pair") << reply("C40A0000044720010000") << false << QString();
    QTest::newRow("write acknowledgement") << reply("C40B0000034720010000") << false << QString();
    // In a version reply the start id is in bytes 5 and 6, the count in 7 and 8, and the words
    // from byte 9 on, so three words end at byte 14 and need 15 bytes.
    QTest::newRow("version with all three words") << reply("C40D0000060B000300010002000300", 15) << false
                                                   << QStringLiteral("1.2.3");
    // One byte less cuts the high half of the third word; no partial version is reported.
    QTest::newRow("version cut short is not taken") << reply("C40D0000060B0003000100020003", 14) << false << QString();
    QTest::newRow("words read as signed numbers") << reply("C40D0000060B00030001000200FFFF") << false
                                                  << QStringLiteral("1.2.-1");
    // Differs from the accepted reply in the start id alone, 0x0C for 0x0B.
    QTest::newRow("another start id") << reply("C40D0000060C000300010002000300") << false << QString();
}

void TstKnobControlPage::repliesTheyIgnore()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, usbLit);
    QFETCH(QString, pcVersion);
    // No device is attached, so the report emitted below is the only input the page gets.
    auto *page = new KnobControlWidget;
    m_page = page;
    QSignalSpy pcVersions(page, &KnobControlWidget::pcFirmwareVersionReceived);
    emit KavroHIDManager::instance()->blockReceiveData(report);
    // Can be checked without waiting, because the page handles the report during the emit.
    QCOMPARE(sectorColour(page->findChild<RadioSelector *>(), 53), usbLit ? kLit : kIdle);
    QCOMPARE(pcVersions.size(), pcVersion.isEmpty() ? 0 : 1);
    if (!pcVersion.isEmpty()) {
        QCOMPARE(pcVersions.at(0).at(0).toString(), pcVersion);
        emit KavroHIDManager::instance()->blockReceiveData(report); // known already
        QCOMPARE(pcVersions.size(), 1);
    }
}

// Widgets need a full QApplication, so the main without a GUI will not do here.
QTEST_MAIN(TstKnobControlPage)
#include "tst_knobcontrolpage.moc"
