/*
 * Runs the firmware update protocol against a real daemon process: frames go in through hid_write,
 * replies come back through hid_read_timeout, and a separate control connection sets up the daemon
 * and its faults. init() starts a new daemon before each data row and cleanup() stops it, so a
 * fault or flag set in one row does not reach the next. One test compares single replies byte by
 * byte; the other sends a whole image and follows the part through its change of product id. That
 * test depends on order: both observers are registered before the first packet, and the device is
 * reopened once its id has changed.
 */
#include "childprocess.h"
#include "devicetestsupport.h"
#include "firmwareimage.h"
#include "firmwaretestsupport.h"
#include "hidapi.h"
#include "testpaths.h"

#include <QFile>
#include <QTest>

using DeviceTestSupport::tempPath;
using namespace FirmwareTestSupport;
using Part = FirmwareImage::Part;

namespace {

// Upper bound for a reply that must come; a report that arrives earlier ends the wait.
constexpr int kAnswerWaitMs = 1000;
// An expected silence is waited out in full, so this is kept short. A reply slower than this would
// pass as none.
constexpr int kNoAnswerWaitMs = 150;
// The watcher process ends itself after this time, so it has to outlast the last change of id in a
// transfer.
constexpr int kWatchMs = 20000;

// Returns an empty array both when the time runs out and when the read fails, so callers cannot
// tell the two apart. A timeout of 0 only polls.
QByteArray readReport(hid_device *dev, int timeoutMs)
{
    QByteArray buffer(64, '\0');
    const int n = hid_read_timeout(dev, reinterpret_cast<unsigned char *>(buffer.data()), size_t(buffer.size()), timeoutMs);
    return n > 0 ? buffer.left(n) : QByteArray();
}

// Passes on the result of hid_write. Callers that hand over 12 bytes still expect 65, the full
// report length, so the result is not the number of bytes given.
int writeReport(hid_device *dev, const QByteArray &report)
{
    return hid_write(dev, reinterpret_cast<const unsigned char *>(report.constData()), size_t(report.size()));
}

struct Change
{
    quint16 pid;
    bool removed;
    friend bool operator==(const Change &, const Change &) = default;
};

// The context is the test's own list, which has to outlive the registration.
void recordChange(unsigned short, unsigned short pid, const char *, int removed, void *context)
{
    static_cast<QList<Change> *>(context)->append({pid, removed != 0});
}

} // namespace

// The firmware side of the device daemon, driven through Parlox's hid_* as the flashing tool
// drives it, and watched by a second process.
class TstFirmwareDaemon : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void toolFramesByteForByte_data();
    void toolFramesByteForByte();
    void handDrivenTransfer_data();
    void handDrivenTransfer();

private:
    int control(const QStringList &arguments);

    QString m_socket;
    std::unique_ptr<ChildProcess> m_daemon;
};

void TstFirmwareDaemon::initTestCase()
{
    m_socket = tempPath(QStringLiteral("device.sock"));
    // The hid_* calls find the daemon through this variable, so it is set before the first of
    // them.
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
}

void TstFirmwareDaemon::init()
{
    m_daemon = std::make_unique<ChildProcess>();
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}));
    // The process may be running before it listens; control commands and hid_open need the socket
    // to be there.
    QTRY_VERIFY(QFile::exists(m_socket));
}

void TstFirmwareDaemon::cleanup()
{
    QVERIFY(m_daemon->stop());
    m_daemon.reset();
}

int TstFirmwareDaemon::control(const QStringList &arguments)
{
    return DeviceTestSupport::runControl(m_socket, arguments);
}

void TstFirmwareDaemon::toolFramesByteForByte_data()
{
    QTest::addColumn<QStringList>("fault");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer"); // empty: none
    // The last two bytes close the frame: bytes 1 to 9 add up to 0x128, and 0x10000 - 0x128 =
    // 0xFED8 is stored low byte first as D8 FE.
    const QByteArray write2035 = QByteArray::fromHex("4BC40B0000033520 0100D8FE");
    const QByteArray read1008 = QByteArray::fromHex("4BC40900000408 1017FF");
    QTest::newRow("the reset frame is taken and not answered") << QStringList() << resetFrame() << QByteArray();
    QTest::newRow("a write is echoed") << QStringList() << fullReport(write2035) << write2035;
    QTest::newRow("a read gets the value") << QStringList() << fullReport(read1008)
                                           << QByteArray::fromHex("4BC40B00000408 10010014FF");
    QTest::newRow("no answer") << QStringList{"hid-drop-replies", "on"} << fullReport(read1008) << QByteArray();
    QTest::newRow("an answer for another id") << QStringList{"param-fault", "other-id"} << fullReport(read1008)
                                              << QByteArray::fromHex("4BC40B00000409 10010013FF");
    QTest::newRow("a wrong checksum") << QStringList{"param-fault", "bad-checksum"} << fullReport(read1008)
                                      << QByteArray::fromHex("4BC40B00000408 1001004EFF");
    QTest::newRow("silenced") << QStringList{"param-frames", "off"} << fullReport(write2035) << QByteArray();
}

void TstFirmwareDaemon::toolFramesByteForByte()
{
    QFETCH(QStringList, fault);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    // The flag starts at 1 so that a reset, which clears it, can be told from a frame that left it
    // alone.
    QCOMPARE(control({"dfu-flag", "1"}), 0);
    if (!fault.isEmpty())
        QCOMPARE(control(fault), 0);
    hid_device *dev = hid_open(0x3A9E, 0x000E, nullptr, 0);
    QVERIFY(dev);
    QCOMPARE(writeReport(dev, request.left(12)), 65);
    if (answer.isEmpty()) {
        QVERIFY(readReport(dev, kNoAnswerWaitMs).isEmpty());
    } else {
        const QByteArray report = readReport(dev, kAnswerWaitMs);
        QCOMPARE(report.size(), 64);
        QCOMPARE(report.left(12), answer);
        QCOMPARE(report.mid(12), QByteArray(52, '\0'));
    }
    // what was taken, and its effect on the DFU flag
    const bool reset = request[0] == '\0';
    QByteArray flag;
    // The faults that silence the device are lifted first, otherwise the flag could not be read
    // back either.
    QCOMPARE(control({"param-frames", "on"}), 0);
    QCOMPARE(control({"hid-drop-replies", "off"}), 0);
    QCOMPARE(writeReport(dev, versionRead(0x1008)), 65);
    // Skips reports other than the register reply. If nothing more comes within a second, flag
    // stays empty and the comparison fails. The reply starts at 0xC4 here, without the zero report
    // id, so the first register value is in bytes 9 and 10.
    for (QByteArray report; !(report = readReport(dev, kAnswerWaitMs)).isEmpty();) {
        if (quint8(report[0]) == 0xC4) {
            flag = report.mid(9, 2);
            break;
        }
    }
    QCOMPARE(flag, reset ? QByteArray(2, '\0') : QByteArray::fromHex("0100"));
    hid_close(dev);
}

void TstFirmwareDaemon::handDrivenTransfer_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("partName");
    QTest::addColumn<int>("normalPid");
    QTest::addColumn<int>("dfuPid");
    QTest::newRow("N6 PC part") << "n6" << "pc" << 0x000E << 0x00FF;
    QTest::newRow("N6 OTG part") << "n6" << "otg" << 0x001F << 0x0065;
    QTest::newRow("N5 PC part") << "n5" << "pc" << 0x0001 << 0x0010;
    QTest::newRow("N5 OTG part") << "n5" << "otg" << 0x0012 << 0x0012;
}

void TstFirmwareDaemon::handDrivenTransfer()
{
    QFETCH(QString, model);
    QFETCH(QString, partName);
    QFETCH(int, normalPid);
    QFETCH(int, dfuPid);
    const bool isPc = partName == QLatin1String("pc");
    const quint16 pcPid = model == QLatin1String("n6") ? 0x000E : 0x0001;
    QCOMPARE(control({"plug", model}), 0);
    if (!isPc)
        QCOMPARE(control({"part", "otg", "attach"}), 0);

    // this process and another one hear the interfaces come and go
    const QString watchFile = tempPath(QStringLiteral("watch-%1-%2.txt").arg(model, partName));
    ChildProcess watcher;
    QVERIFY(watcher.start(TestPaths::binFile("hid-watcher"), {QString::number(kWatchMs), watchFile}));
    const auto watched = [&] {
        QFile file(watchFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split('\n') : QList<QByteArray>();
    };
    // A change of id before the second process has registered would be missing from its file, so
    // nothing is sent until this line is there.
    QTRY_COMPARE(watched().value(0), QByteArray("watching"));
    QList<Change> changes;
    hid_register_device_notification(&recordChange, &changes);

    const FirmwareImage::Version version{3, 1, 9};
    const QByteArray image = FirmwareImage::build(isPc ? Part::Pc : Part::Otg,
                                                  model == QLatin1String("n6") ? FirmwareImage::kModelN6
                                                                               : FirmwareImage::kModelN5,
                                                  version);
    const QList<QByteArray> packets = toolPackets(image);
    hid_device *dev = hid_open(0x3A9E, quint16(normalPid), nullptr, 0);
    QVERIFY(dev);
    QCOMPARE(writeReport(dev, resetFrame().left(12)), 65);
    QCOMPARE(writeReport(dev, packets[0]), 65);
    // The answer to packet 0 is still read on the handle of the normal id.
    QByteArray answer = readReport(dev, kAnswerWaitMs);
    QVERIFY(isAnswer(answer) && answeredPacket(answer) == 0);

    // the part comes back under its DFU id
    QList<Change> expected;
    // Where both ids are equal (0x0012) the part does not leave the bus, and the same handle
    // serves for the whole transfer.
    if (normalPid != dfuPid) {
        expected = {{quint16(normalPid), true}, {quint16(dfuPid), false}};
        QTRY_COMPARE(changes, expected);
        hid_close(dev);
        dev = hid_open(0x3A9E, quint16(dfuPid), nullptr, 0);
        QVERIFY(dev);
    }
    for (qsizetype i = 1; i < packets.size(); ++i) {
        QCOMPARE(writeReport(dev, packets[i]), 65);
        // The last packet is followed by the final status, read after the loop, even if its number
        // would otherwise call for an answer.
        if (i + 1 == packets.size())
            break;
        // Answers are due after packets 7, 12, 17 and so on: (12 - 7) % 5 is 0, while for packet
        // 13 it is 1 and the poll must find nothing.
        if (i >= 7 && (i - 7) % 5 == 0) {
            answer = readReport(dev, kAnswerWaitMs);
            QVERIFY2(isAnswer(answer) && answeredPacket(answer) == i, qPrintable(QString::number(i)));
        } else {
            QVERIFY2(readReport(dev, 0).isEmpty(), qPrintable(QString::number(i)));
        }
    }
    const QByteArray status = readReport(dev, kAnswerWaitMs);
    QVERIFY(isStatus(status));
    QCOMPARE(quint8(status[7]), quint8(5));
    QVERIFY(readReport(dev, kNoAnswerWaitMs).isEmpty());
    hid_close(dev);

    // back under the normal id, for both processes
    if (normalPid != dfuPid) {
        expected += {{quint16(dfuPid), true}, {quint16(normalPid), false}};
        QTRY_COMPARE(changes, expected);
        // For 0x000E and 0x00FF the file must read: watching, 000e removed, 00ff arrived, 00ff
        // removed, 000e arrived.
        QList<QByteArray> lines{"watching"};
        for (const Change &change : expected)
            lines << QByteArray::number(change.pid, 16).rightJustified(4, '0') + (change.removed ? " removed" : " arrived");
        QTRY_COMPARE(watched(), lines);
    } else {
        QTest::qWait(kNoAnswerWaitMs);
        QVERIFY(changes.isEmpty());
    }
    // The callback writes to a list local to this function, so it is taken off before the list
    // goes away.
    hid_register_device_notification(nullptr, nullptr);

    // the versions read the image's
    hid_device *pc = hid_open(0x3A9E, pcPid, nullptr, 0);
    QVERIFY(pc);
    // Either part's version is read through the PC interface, from a different start register.
    // 3.1.9 comes back as three 16-bit values, low byte first: 03 00 01 00 09 00.
    QCOMPARE(writeReport(pc, versionRead(isPc ? 0x000B : 0x0010)), 65);
    const QByteArray reply = readReport(pc, kAnswerWaitMs);
    QCOMPARE(reply.mid(9, 6), QByteArray::fromHex("030001000900"));
    hid_close(pc);
}

QTEST_MAIN(TstFirmwareDaemon)
#include "tst_firmwaredaemon.moc"
