/*
 * Drives the firmware receiver of a simulated device inside the test process, without a daemon or
 * sockets. Packets are written straight to a part's present interface, and subscriptions made in
 * plug() collect the reports while an observer on the bus collects arrivals and removals. Most
 * tests plug a model, set a fault or delay by control command, push an image through drive(), and
 * then compare the reports, the presence changes, the registers or the event log. The order
 * plug(), then knobs, then drive() matters, because plug() makes the subscriptions that drive()
 * relies on to tell which packet caused which report.
 */
#include "devicecontrol.h"
#include "firmwareimage.h"
#include "firmwarepart.h"
#include "firmwaretestsupport.h"
#include "hidbus.h"
#include "hideventlog.h"
#include "hidregistermap.h"
#include "simulateddevice.h"
#include "velmorixpcinterface.h"

#include <QRegularExpression>
#include <QTest>

using namespace FirmwareTestSupport;
using Part = FirmwareImage::Part;

namespace {

// Time left for something that must not happen, such as a late status or a return to normal mode,
// before a test checks that it did not.
constexpr int kNoAnswerWaitMs = 100;
constexpr int kShortIncompleteTimeoutMs = 200;
// Major and minor differ from the PC part's initial 1.1.4, so registers left untouched cannot pass
// for a successful update.
const FirmwareImage::Version kNewVersion{2, 3, 4};

// Asks for three registers from 0x000B on. Bytes 1 to 9 add up to 0xE3, so the frame closes with
// 0xFF1D, stored as 1D FF.
const QByteArray kReadPcVersion = versionRead(0x000B);
// Names two single registers, 0x000B and 0x000C, instead of a start and a count, so the reply
// carries register and value pairs.
const QByteArray kRandomReadVersion = controlFrame(QByteArray::fromHex("0B000004 0B000C00"));

} // namespace

// The firmware parts of an in-process device, driven packet by packet as the flashing tool would
// (without its pauses), with every answer taken on the device's own bus.
class TstFirmwareParts : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void transfers_data();
    void transfers();
    void failures_data();
    void failures();
    void knobsShowInTheLog_data();
    void knobsShowInTheLog();
    void delaysShowInTheLog_data();
    void delaysShowInTheLog();
    void pcReadFaults_data();
    void pcReadFaults();
    void resetFrameRestartsTheReceiver();
    void partsAndCommands();

private:
    bool control(const QStringList &arguments);
    void plug(const QString &model);
    std::shared_ptr<FirmwarePart> part(const QString &name) const;
    // writes to the part's present interface; false when none is present
    bool write(FirmwarePart &part, const QByteArray &report);
    // packet 0, then (once the part shows transferPid) the rest; the reports sent after each
    void drive(FirmwarePart &part, const QList<QByteArray> &packets, quint16 transferPid,
               QList<QList<QByteArray>> *after = nullptr);
    QStringList log() const;

    std::unique_ptr<SimulatedDevice> m_device;
    // Filled by the subscriptions of plug() with the reports of both parts, under whichever id
    // they are sent, in order of arrival.
    QList<QByteArray> m_reports;
    QList<QPair<quint16, bool>> m_presence; // (product id, removed)
};

void TstFirmwareParts::init()
{
    // A new device for each data row, so knobs, registers and log start from their defaults. The
    // two recording lists belong to the test object and have to be emptied by hand.
    m_device = std::make_unique<SimulatedDevice>(false);
    m_reports.clear();
    m_presence.clear();
    m_device->hidBus().addPresenceObserver(
        [this](const HidInterfaceInfo &info, bool removed) { m_presence.append({info.productId, removed}); });
    // answers at once and no pause between removal and arrival: the tests run without waits
    QVERIFY(control({"fw-answer-delay", "0"}));
    QVERIFY(control({"fw-reenumerate", "0"}));
}

void TstFirmwareParts::cleanup()
{
    m_device.reset();
}

// Runs the command directly on the device object. A refusal is also printed as a warning,
// including the refusals that a test expects.
bool TstFirmwareParts::control(const QStringList &arguments)
{
    const DeviceControl::Result result = DeviceControl::execute(*m_device, arguments);
    if (!result.ok)
        qWarning() << arguments << result.text;
    return result.ok;
}

// Plugs a model that has both firmware parts and subscribes to all interfaces the parts own, also
// those not present yet, so reports sent after a change of id are caught too. A failed check in
// here leaves only this helper, not the calling test.
void TstFirmwareParts::plug(const QString &model)
{
    QVERIFY(control({"plug", model}));
    for (const auto &p : {m_device->pcPart(), m_device->otgPart()}) {
        QVERIFY(p);
        for (const auto &interface : p->interfaces())
            interface->subscribeInputReports([this](const QByteArray &report) { m_reports.append(report); });
    }
    // Plugging causes arrivals of its own; they are dropped so that the list starts with what the
    // test does next.
    m_presence.clear();
}

// Any name other than pc gives the OTG part.
std::shared_ptr<FirmwarePart> TstFirmwareParts::part(const QString &name) const
{
    return name == QLatin1String("pc") ? m_device->pcPart() : m_device->otgPart();
}

// The interface is looked up anew for each report, so writes follow the part when it changes its
// product id. A stalled or otherwise refused report gives false just as a missing interface does.
bool TstFirmwareParts::write(FirmwarePart &part, const QByteArray &report)
{
    const auto interface = part.presentInterface();
    return interface && interface->writeOutputReport(report) == HidInterfaceModel::WriteOutcome::Accepted;
}

// With the answer delay at 0 a reply is recorded before write() returns, which is what lets the
// lists in after be matched to packets: after[i] holds the reports caused by packet i. With a
// delay set, replies may fall outside these lists, so such tests look at the log instead.
void TstFirmwareParts::drive(FirmwarePart &part, const QList<QByteArray> &packets, quint16 transferPid,
                             QList<QList<QByteArray>> *after)
{
    QVERIFY(write(part, packets[0]));
    // Takes the whole list, not a slice, so m_reports has to be empty when drive() is called.
    if (after)
        after->append(m_reports);
    // Going to the other id needs the event loop, which this wait keeps running. A part that keeps
    // its id passes at once.
    QTRY_VERIFY(part.presentInterface() && part.presentInterface()->info().productId == transferPid);
    for (qsizetype i = 1; i < packets.size(); ++i) {
        const qsizetype before = m_reports.size();
        QVERIFY(write(part, packets[i]));
        if (after)
            after->append(m_reports.mid(before));
    }
}

QStringList TstFirmwareParts::log() const
{
    QStringList lines;
    for (const HidEventLog::Entry &entry : m_device->hidLog()->entries())
        lines << HidEventLog::line(entry);
    return lines;
}

void TstFirmwareParts::transfers_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("partName");
    QTest::addColumn<bool>("startInDfu");
    QTest::addColumn<int>("normalPid");
    QTest::addColumn<int>("dfuPid");
    QTest::newRow("N6 PC part") << "n6" << "pc" << false << 0x000E << 0x00FF;
    QTest::newRow("N6 OTG part") << "n6" << "otg" << false << 0x001F << 0x0065;
    QTest::newRow("N5 PC part") << "n5" << "pc" << false << 0x0001 << 0x0010;
    QTest::newRow("N5 OTG part keeps its id") << "n5" << "otg" << false << 0x0012 << 0x0012;
    QTest::newRow("N6 PC part already in DFU mode") << "n6" << "pc" << true << 0x000E << 0x00FF;
}

void TstFirmwareParts::transfers()
{
    QFETCH(QString, model);
    QFETCH(QString, partName);
    QFETCH(bool, startInDfu);
    QFETCH(int, normalPid);
    QFETCH(int, dfuPid);
    plug(model);
    const auto p = part(partName);
    if (partName == QLatin1String("otg"))
        QVERIFY(control({"part", "otg", "attach"}));
    if (startInDfu)
        QVERIFY(control({"part", partName, "dfu"}));
    const bool isPc = partName == QLatin1String("pc");
    // Only the PC part takes the audio side away when it goes to DFU mode; the OTG part leaves it
    // plugged.
    QCOMPARE(m_device->isPlugged(), !(isPc && startInDfu));
    // Attaching the OTG part or switching to DFU mode by command has changed the presence already;
    // only the changes of the transfer itself are compared below.
    m_presence.clear();

    const Part target = isPc ? Part::Pc : Part::Otg;
    const quint8 modelCode = model == QLatin1String("n6") ? FirmwareImage::kModelN6 : FirmwareImage::kModelN5;
    const QList<QByteArray> packets = toolPackets(FirmwareImage::build(target, modelCode, kNewVersion));
    QList<QList<QByteArray>> after;
    drive(*p, packets, quint16(dfuPid), &after);

    // the audio side is away while the PC part is in DFU mode
    if (isPc)
        QVERIFY(!m_device->isPlugged());
    // answers after packet 0 and after 7, 12, ... and nothing else until the last packet
    for (qsizetype i = 0; i + 1 < after.size(); ++i) {
        // So packets 0, 7, 12 and 17 are answered, and 1 to 6 or 8 to 11 are not. The last packet
        // is left out of the loop, as it brings the status instead.
        const bool answered = i == 0 || (i >= 7 && (i - 7) % 5 == 0);
        QCOMPARE(after[i].size(), answered ? 1 : 0);
        if (answered) {
            QVERIFY(isAnswer(after[i][0]));
            QCOMPARE(answeredPacket(after[i][0]), int(i));
            QVERIFY(checksumHolds(after[i][0]));
        }
    }
    QCOMPARE(after.last().size(), 1);
    const QByteArray status = after.last()[0];
    QVERIFY(isStatus(status));
    QCOMPARE(quint8(status[7]), FirmwarePart::kStatusSuccess);
    QCOMPARE(quint8(status[8]), quint8(0));
    QVERIFY(checksumHolds(status));

    // back in normal mode with the image's version
    QTRY_VERIFY(p->mode() == FirmwarePart::Mode::Normal && p->presentInterface());
    QCOMPARE(int(p->presentInterface()->info().productId), normalPid);
    // For ids 0x000E and 0x00FF this gives 000E removed, 00FF arrived, 00FF removed, 000E arrived.
    // A part that starts in DFU mode shows only the last two, and one with a single id shows none.
    QList<QPair<quint16, bool>> expected;
    if (normalPid != dfuPid) {
        if (!startInDfu)
            expected << qMakePair(quint16(normalPid), true) << qMakePair(quint16(dfuPid), false);
        expected << qMakePair(quint16(dfuPid), true) << qMakePair(quint16(normalPid), false);
    }
    QCOMPARE(m_presence, expected);
    QVERIFY(m_device->isPlugged());
    // Major, minor and patch are in consecutive registers, so the first one is enough to find all
    // three.
    const quint16 first = isPc ? VelmorixPcInterface::PcVersionMajor : VelmorixPcInterface::OtgVersionMajor;
    const auto registers = m_device->hidRegisters();
    QCOMPARE(registers->value(first), quint16(kNewVersion.major));
    QCOMPARE(registers->value(first + 1), quint16(kNewVersion.minor));
    QCOMPARE(registers->value(first + 2), quint16(kNewVersion.patch));
    // the log holds the image as it was assembled
    const QString image = QString::fromLatin1(FirmwareImage::build(target, modelCode, kNewVersion).toHex(' '));
    QVERIFY(log().filter(QStringLiteral(" image ")).value(0).endsWith(image));
}

void TstFirmwareParts::failures_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QStringList>("knob");
    QTest::addColumn<int>("lastPacket"); // the one after which the status comes; -1 the last
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("errorFlag");
    // The knob rows use this valid image, so their failure comes from the knob alone.
    const QByteArray good = FirmwareImage::build(Part::Pc, FirmwareImage::kModelN6, kNewVersion);
    QByteArray corrupted = good;
    // Flips a single bit in the middle of the image, which is enough for status 2.
    corrupted[700] = char(corrupted[700] ^ 0x10);
    QTest::newRow("a corrupted image") << corrupted << QStringList() << -1 << 2 << 0;
    QTest::newRow("an image for the OTG part")
        << FirmwareImage::build(Part::Otg, FirmwareImage::kModelN6, kNewVersion) << QStringList() << -1 << 4 << 0;
    QTest::newRow("an image for the N5")
        << FirmwareImage::build(Part::Pc, FirmwareImage::kModelN5, kNewVersion) << QStringList() << -1 << 4 << 0;
    // Packet 10 is lost, and the status is expected after packet 14, before the image is through.
    QTest::newRow("a dropped packet") << good << QStringList{"fw-drop-packet", "10"} << 14 << 2 << 0;
    QTest::newRow("status 4 at the end") << good << QStringList{"fw-fail", "4"} << -1 << 4 << 0;
    // The status byte is 5 here, the same as in the successful transfers; only the error flag in
    // the next byte tells the two apart.
    QTest::newRow("the error flag at the end") << good << QStringList{"fw-fail", "error"} << -1 << 5 << 1;
    QTest::newRow("status 2 after packet 5") << good << QStringList{"fw-fail", "2", "5"} << 5 << 2 << 0;
}

void TstFirmwareParts::failures()
{
    QFETCH(QByteArray, image);
    QFETCH(QStringList, knob);
    QFETCH(int, lastPacket);
    QFETCH(int, status);
    QFETCH(int, errorFlag);
    plug("n6");
    if (!knob.isEmpty())
        QVERIFY(control(knob));
    const auto p = m_device->pcPart();
    QList<QByteArray> packets = toolPackets(image);
    // Sending stops with the packet that must bring the status, so the check on the last entry
    // below fits early failures too: 5 keeps packets 0 to 5, six in all.
    if (lastPacket >= 0)
        packets = packets.mid(0, lastPacket + 1);
    QList<QList<QByteArray>> after;
    drive(*p, packets, 0x00FF, &after);

    QCOMPARE(after.last().size(), 1);
    const QByteArray report = after.last()[0];
    QVERIFY(isStatus(report));
    QCOMPARE(int(quint8(report[7])), status);
    QCOMPARE(int(quint8(report[8])), errorFlag);
    // nothing before it was a status
    for (qsizetype i = 0; i + 1 < after.size(); ++i) {
        for (const QByteArray &earlier : after[i])
            QVERIFY(!isStatus(earlier));
    }
    QTest::qWait(kNoAnswerWaitMs);
    // A failed transfer leaves the part waiting in DFU mode under 0x00FF, with the audio side away
    // and the old major version 1 in its register.
    QCOMPARE(p->mode(), FirmwarePart::Mode::Dfu);
    QCOMPARE(p->presentInterface()->info().productId, quint16(0x00FF));
    QVERIFY(!m_device->isPlugged());
    QCOMPARE(m_device->hidRegisters()->value(VelmorixPcInterface::PcVersionMajor), quint16(1));
}

void TstFirmwareParts::knobsShowInTheLog_data()
{
    QTest::addColumn<QStringList>("knob");
    QTest::addColumn<int>("transferPid");
    QTest::addColumn<QString>("present");
    QTest::addColumn<QString>("absent");
    // The ninth byte is the packet number in hexadecimal: 07, 0c and 11 are the answers to packets
    // 7, 12 and 17, which close groups 1, 2 and 3.
    const QString answerTo = QStringLiteral(" in 4b c4 0b 00 00 0a ff ff %1 00");
    const QString status = QStringLiteral("00ff in 4b c4 0b 00 0b 0b ff %1");
    QTest::newRow("every answer, by default") << QStringList() << 0x00FF << answerTo.arg("0c") << "dropped";
    QTest::newRow("no answer to packet 0")
        << QStringList{"fw-no-answer", "header"} << 0x00FF << answerTo.arg("07") << answerTo.arg("00");
    QTest::newRow("no answer to group 2")
        << QStringList{"fw-no-answer", "2"} << 0x00FF << answerTo.arg("11") << answerTo.arg("0c");
    QTest::newRow("no final status") << QStringList{"fw-final-status", "off"} << 0x00FF << "000e arrived"
                                     << " in 4b c4 0b 00 0b";
    // The part never leaves 0x000E here, so drive() waits for that id and the status is expected
    // under it.
    QTest::newRow("no re-enumeration") << QStringList{"fw-reenumerate", "off"} << 0x000E
                                       << "000e in 4b c4 0b 00 0b 0b ff 05" << "removed";
    QTest::newRow("staying in DFU mode") << QStringList{"fw-stay-in-dfu", "on"} << 0x00FF << status.arg("05")
                                         << "000e arrived";
    QTest::newRow("a dropped packet") << QStringList{"fw-drop-packet", "4"} << 0x00FF << "00ff dropped 4b"
                                      << status.arg("05");
    // The remaining packets are still sent and accepted after the early status, but packet 12 gets
    // no answer any more.
    QTest::newRow("status 4 after packet 9") << QStringList{"fw-fail", "4", "9"} << 0x00FF << status.arg("04")
                                             << answerTo.arg("0c");
}

void TstFirmwareParts::knobsShowInTheLog()
{
    QFETCH(QStringList, knob);
    QFETCH(int, transferPid);
    QFETCH(QString, present);
    QFETCH(QString, absent);
    plug("n6");
    if (!knob.isEmpty())
        QVERIFY(control(knob));
    // Lines written while plugging must not count: an arrival of 000e from then would satisfy or
    // spoil the rows that look for one.
    QVERIFY(control({"hid-clear-log"}));
    const auto p = m_device->pcPart();
    const QList<QByteArray> packets =
        toolPackets(FirmwareImage::build(Part::Pc, FirmwareImage::kModelN6, kNewVersion));
    drive(*p, packets, quint16(transferPid));
    // Gives a line that must be absent the time to appear, and lets the return to the normal id
    // finish for the rows that expect it.
    QTest::qWait(kNoAnswerWaitMs);
    const QStringList lines = log();
    QVERIFY2(!lines.filter(present).isEmpty(), qPrintable(present));
    QVERIFY2(lines.filter(absent).isEmpty(), qPrintable(absent));
}

// Each row names two log lines by a piece of their text and the least time between them. There is
// no upper limit, so a slow machine does not fail the test.
void TstFirmwareParts::delaysShowInTheLog_data()
{
    QTest::addColumn<QStringList>("knob");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("atLeastMs");
    QTest::newRow("answer delay")
        << QStringList{"fw-answer-delay", "60"} << "000e out 4b 01 0b 00" << " in 4b c4 0b 00 00 0a ff ff 00 00" << 60;
    QTest::newRow("final status after a delay")
        << QStringList{"fw-final-status", "150"} << "00ff image" << " in 4b c4 0b 00 0b" << 150;
    QTest::newRow("slower re-enumeration") << QStringList{"fw-reenumerate", "250"} << "000e removed" << "00ff arrived" << 250;
}

void TstFirmwareParts::delaysShowInTheLog()
{
    QFETCH(QStringList, knob);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, atLeastMs);
    plug("n6");
    QVERIFY(control(knob));
    const auto p = m_device->pcPart();
    const QList<QByteArray> packets =
        toolPackets(FirmwareImage::build(Part::Pc, FirmwareImage::kModelN6, kNewVersion));
    drive(*p, packets, 0x00FF);
    // With a delayed status drive() returns before the line is written, so it is waited for.
    QTRY_VERIFY(!log().filter(to).isEmpty());
    // The first word of a log line is its time in milliseconds, and the first matching line is
    // taken.
    const auto at = [&](const QString &text) {
        const QString line = log().filter(text).value(0);
        return line.section(QLatin1Char(' '), 0, 0).toDouble();
    };
    // A line that is missing would read as time 0 in at(), and a missing start line would then
    // make the difference look long enough.
    QVERIFY2(!log().filter(from).isEmpty() && !log().filter(to).isEmpty(), qPrintable(log().join('\n')));
    QVERIFY2(at(to) - at(from) >= atLeastMs, qPrintable(QString::number(at(to) - at(from))));
}

void TstFirmwareParts::pcReadFaults_data()
{
    QTest::addColumn<QStringList>("knob");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answerStart");
    QTest::newRow("a plain version read") << QStringList() << kReadPcVersion
                                          << QByteArray::fromHex("00c411000006 0b000300 01000100 0400");
    // The third byte is a length: 7 plus start, count and values. Three registers give 7 + 4 + 6 =
    // 17 = 0x11; the shortened reply has one, so 7 + 4 + 2 = 13 = 0x0d, with its count also down
    // to 1.
    QTest::newRow("a short continuous read") << QStringList{"hid-short-read", "on"} << kReadPcVersion
                                             << QByteArray::fromHex("00c40d000006 0b000100 0100");
    // two pairs answered, sixteen claimed: 7 + 64 = 0x47
    QTest::newRow("a random read claiming too many pairs")
        << QStringList{"hid-overclaim", "on"} << kRandomReadVersion
        << QByteArray::fromHex("00c447000004 0b000100 0c000100");
}

void TstFirmwareParts::pcReadFaults()
{
    QFETCH(QStringList, knob);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answerStart);
    plug("n6");
    if (!knob.isEmpty())
        QVERIFY(control(knob));
    // The reply is recorded before write() returns, so no wait is needed ahead of the count.
    QVERIFY(write(*m_device->pcPart(), request));
    QCOMPARE(m_reports.size(), 1);
    QVERIFY2(m_reports[0].startsWith(answerStart), m_reports[0].toHex(' '));
    // The log has to show the same bytes that were delivered, so a fault can be seen there as
    // well.
    QVERIFY(!log().filter(QStringLiteral("000e in ") + QString::fromLatin1(answerStart.toHex(' '))).isEmpty());
}

void TstFirmwareParts::resetFrameRestartsTheReceiver()
{
    plug("n6");
    // Without the change of id, packets before and after the reset go to the same interface, and
    // the second run can follow without a wait.
    QVERIFY(control({"fw-reenumerate", "off"}));
    QVERIFY(control({"dfu-flag", "1"}));
    const auto p = m_device->pcPart();
    const QList<QByteArray> packets =
        toolPackets(FirmwareImage::build(Part::Pc, FirmwareImage::kModelN6, kNewVersion));
    QVERIFY(write(*p, packets[0]));
    QVERIFY(write(*p, packets[1]));
    // Makes sure that the reset below really interrupts a transfer; with no transfer running the
    // test would prove nothing.
    QVERIFY(p->transferRunning());
    m_reports.clear();

    // the reset frame clears the flag, is not answered, and the next report starts anew
    QVERIFY(write(*p, resetFrame()));
    QVERIFY(!p->transferRunning());
    QCOMPARE(m_device->hidRegisters()->value(VelmorixPcInterface::DfuMode), quint16(0));
    QVERIFY(m_reports.isEmpty());
    for (const QByteArray &packet : packets)
        QVERIFY(write(*p, packet));
    QTRY_VERIFY(!m_reports.isEmpty() && isStatus(m_reports.last()));
    QCOMPARE(quint8(m_reports.last()[7]), FirmwarePart::kStatusSuccess);

    // a reset frame with a wrong checksum is no reset: the 0x51 path ignores it too
    QVERIFY(control({"dfu-flag", "1"}));
    // The valid frame ends in DA FF: 0x0B + 0x03 + 0x08 + 0x10 = 0x26 and 0x10000 - 0x26 = 0xFFDA,
    // so the byte 0xC4 is not part of this sum. One more in byte 10 makes it wrong.
    QByteArray broken = resetFrame();
    broken[10] = char(0xDB);
    m_reports.clear();
    QVERIFY(write(*p, broken));
    QCOMPARE(m_device->hidRegisters()->value(VelmorixPcInterface::DfuMode), quint16(1));
    QVERIFY(m_reports.isEmpty());
}

void TstFirmwareParts::partsAndCommands()
{
    plug("n6");
    // the OTG part comes and goes with its cable, the PC part's driver side with its mode
    QVERIFY(control({"part", "otg", "attach"}));
    QVERIFY(m_device->hidInterface(0x3A9E, 0x001F));
    QVERIFY(control({"part", "pc", "dfu"}));
    QVERIFY(!m_device->isPlugged());
    QVERIFY(!m_device->pcInterface());
    QVERIFY(m_device->hidInterface(0x3A9E, 0x00FF));
    // the switches name their interface; without a PC interface the default is refused
    QVERIFY(!control({"hid-stall", "on"}));
    QVERIFY(control({"hid-stall", "on", "0x00ff"}));
    // Written to the interface directly, because write() would turn the stall into a plain false.
    QCOMPARE(m_device->hidInterface(0x3A9E, 0x00FF)->writeOutputReport(resetFrame()),
             HidInterfaceModel::WriteOutcome::Stalled);
    QVERIFY(control({"part", "pc", "normal"}));
    QVERIFY(m_device->isPlugged());
    QVERIFY(control({"unplug"}));
    // Pulling the cable removes the PC part under either id, and attaching it brings the audio
    // side back as well.
    QVERIFY(!m_device->hidInterface(0x3A9E, 0x00FF) && !m_device->hidInterface(0x3A9E, 0x000E));
    QVERIFY(control({"part", "pc", "attach"}));
    QVERIFY(m_device->isPlugged() && m_device->pcInterface());

    // registers: versions, the DFU flag and the zero reads after a re-enumeration
    QVERIFY(control({"version", "otg", "1.1.7"}));
    QVERIFY(control({"dfu-flag", "3"}));
    QCOMPARE(m_device->hidRegisters()->value(VelmorixPcInterface::OtgVersionPatch), quint16(7));
    QCOMPARE(m_device->hidRegisters()->value(VelmorixPcInterface::DfuMode), quint16(3));
    // Takes effect only after the next re-enumeration: the first read below still gives 1.1.4,
    // then two reads give zeros, and the third is right again.
    QVERIFY(control({"zero-version-reads", "2"}));
    const auto readPcVersion = [&] {
        m_reports.clear();
        write(*m_device->pcPart(), kReadPcVersion);
        // The recorded report still has its zero report id in front, so the values start at byte
        // 10. Without a reply the result is empty and the comparison fails.
        return m_reports.value(0).mid(10, 6);
    };
    QCOMPARE(readPcVersion(), QByteArray::fromHex("010001000400"));
    QVERIFY(control({"part", "pc", "dfu"}));
    QVERIFY(control({"part", "pc", "normal"}));
    QCOMPARE(readPcVersion(), QByteArray(6, '\0'));
    QCOMPARE(readPcVersion(), QByteArray(6, '\0'));
    QCOMPARE(readPcVersion(), QByteArray::fromHex("010001000400"));

    // an interface alone answers parameter frames, the switches reach it, and it goes again
    QVERIFY(control({"hid-plug", "0x3a9e", "0x0011"}));
    // The same pair of ids cannot be plugged twice; the second attempt is refused.
    QVERIFY(!control({"hid-plug", "0x3a9e", "0x0011"}));
    QVERIFY(control({"param-frames", "off", "0x3a9e:0x0011"}));
    QVERIFY(control({"hid-unplug", "0x3a9e", "0x0011"}));
    QVERIFY(!m_device->hidInterface(0x3A9E, 0x0011));

    // bad arguments are refused
    for (const QStringList &bad : {QStringList{"part", "dsp", "dfu"}, QStringList{"version", "pc", "1.2"},
                                   QStringList{"fw-fail", "3"}, QStringList{"fw-no-answer", "0"},
                                   QStringList{"hid-log", "zz"}, QStringList{"param-fault", "odd"}})
        QVERIFY2(!control(bad), qPrintable(bad.join(' ')));
    // Goes through control() and not plug(), which insists on both firmware parts. With this model
    // plugged, the part and DFU flag commands are refused.
    QVERIFY(control({"plug", "zq44live"}));
    QVERIFY(!control({"part", "pc", "dfu"}));
    QVERIFY(!control({"dfu-flag", "1"}));
}

// The re-enumeration and the delays need an event loop but no window, so the application object
// without a GUI is enough.
QTEST_GUILESS_MAIN(TstFirmwareParts)
#include "tst_firmwareparts.moc"
