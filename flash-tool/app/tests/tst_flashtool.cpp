#include "appdatafolder.h"
#include "childprocess.h"
#include "devicetestsupport.h"
#include "firmwareimage.h"
#include "firmwaretestsupport.h"
#include "hidapi.h"
#include "testpaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

constexpr int kRunMs = 60000;
// The tool's waits (the unanswered reset frame's tries, the pauses after it, after packet 0 and
// after packets 1 and 2, between connect attempts) at a fifth, and the device's re-enumeration at
// packet 0 as short, so that the pause after packet 0 still outlasts it with the same margin;
// the case of the connect attempts' spacing keeps the figures.
constexpr char kShortenedWaits[] = "0.2";
constexpr char kShortenedReenumerationMs[] = "60";

QString statusFile()
{
    return AppDataFolder::path() + QStringLiteral("/Firmware_bin.txt");
}

QByteArray statusText()
{
    QFile file(statusFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = DeviceTestSupport::tempPath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Every line is ended by CR LF: "n%" lines whose percentages never fall, then exactly one result
// line "success 1" or "success -1", the file's last.
bool statusLinesHold(const QByteArray &text, int *last, QByteArray *result, int *zeros)
{
    static const QRegularExpression percent(QStringLiteral("^(\\d+)%$"));
    if (!text.endsWith("\r\n"))
        return false;
    const QList<QByteArray> lines = text.chopped(2).split('\n');
    int previous = 0;
    *last = -1;
    *zeros = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].endsWith('\r') && i + 1 < lines.size())
            return false;
        const QString line = QString::fromLatin1(lines[i]).remove(QLatin1Char('\r'));
        if (i + 1 == lines.size()) {
            *result = line.toLatin1();
            return line == QLatin1String("success 1") || line == QLatin1String("success -1");
        }
        const QRegularExpressionMatch match = percent.match(line);
        if (!match.hasMatch())
            return false;
        const int value = match.captured(1).toInt();
        if (value < previous)
            return false;
        if (value == 0)
            ++*zeros;
        previous = *last = value;
    }
    return false;
}

// the version the device reports for a part, read through its PC interface as the firmware
// widget reads it
QByteArray partVersion(quint16 pcPid, bool pc)
{
    hid_device *device = hid_open(0x3A9E, pcPid, nullptr, 0);
    if (!device)
        return {};
    const QByteArray request = FirmwareTestSupport::versionRead(pc ? 0x000B : 0x0010);
    QByteArray reply;
    if (hid_write(device, reinterpret_cast<const unsigned char *>(request.constData()), size_t(request.size())) > 0) {
        QByteArray buffer(64, '\0');
        const int n = hid_read_timeout(device, reinterpret_cast<unsigned char *>(buffer.data()), 64, 1000);
        if (n > 0)
            reply = buffer.mid(9, 6);
    }
    hid_close(device);
    return reply;
}

} // namespace

// The flashing tool as a real process against a daemon of the test's own; the status file lies
// under the test's private HOME.
class TstFlashTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void transfer_data();
    void transfer();
    void otherWaysToNameTheDevice_data();
    void otherWaysToNameTheDevice();
    void absentDevice();
    void removalDuringTransfer();
    void malformedImage_data();
    void malformedImage();
    void noFinalStatusAndSecondInstance();
    void freshHomeKeepsTheResult();

private:
    int control(const QStringList &arguments, QByteArray *output = nullptr);
    // home: a home folder of the tool's own instead of the test's
    bool startTool(ChildProcess &tool, const QStringList &arguments, bool shortenedWaits = true,
                   const QString &home = {});

    QString m_socket;
    std::unique_ptr<ChildProcess> m_daemon;
};

void TstFlashTool::initTestCase()
{
    m_socket = DeviceTestSupport::tempPath(QStringLiteral("device.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
    QVERIFY(QDir().mkpath(QFileInfo(statusFile()).path()));
}

void TstFlashTool::init()
{
    QFile::remove(statusFile());
    m_daemon = std::make_unique<ChildProcess>();
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}));
    QTRY_VERIFY(QFile::exists(m_socket));
    QCOMPARE(control({"fw-reenumerate", kShortenedReenumerationMs}), 0);
}

void TstFlashTool::cleanup()
{
    QVERIFY(m_daemon->stop());
    m_daemon.reset();
}

int TstFlashTool::control(const QStringList &arguments, QByteArray *output)
{
    return DeviceTestSupport::runControl(m_socket, arguments, output);
}

bool TstFlashTool::startTool(ChildProcess &tool, const QStringList &arguments, bool shortenedWaits, const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!home.isEmpty()) {
        environment.insert(QStringLiteral("HOME"), home);
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
    }
    environment.insert(QStringLiteral("VELMORIX_DEVICE"), m_socket);
    environment.insert(QStringLiteral("VELMORIX_HID_BACKEND"), QStringLiteral("simulated"));
    if (shortenedWaits)
        environment.insert(QStringLiteral("VELMORIX_TEST_TIME_SCALE"), QLatin1String(kShortenedWaits));
    tool.setChannelMode(QProcess::MergedChannels);
    return tool.start(TestPaths::binFile("KavroFirmwareUpdata"), arguments, environment);
}

void TstFlashTool::transfer_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("part");
    QTest::addColumn<QString>("pid");
    QTest::addColumn<bool>("inDfu");
    QTest::addColumn<QString>("result");

    const int pc = int(FirmwareImage::Part::Pc);
    const int otg = int(FirmwareImage::Part::Otg);
    QTest::newRow("N6 PC from normal mode") << QStringList() << pc << QStringLiteral("000e") << false
                                            << QStringLiteral("success 1");
    QTest::newRow("N6 PC from DFU mode") << QStringList{"part pc dfu"} << pc << QStringLiteral("00ff") << true
                                         << QStringLiteral("success 1");
    QTest::newRow("N6 OTG from normal mode") << QStringList{"part otg attach"} << otg << QStringLiteral("001f")
                                             << false << QStringLiteral("success 1");
    QTest::newRow("N5 OTG (one interface for both modes)")
        << QStringList{"unplug", "plug n5", "part otg attach"} << otg << QStringLiteral("0012") << false
        << QStringLiteral("success 1");
    QTest::newRow("a failure status") << QStringList{"fw-fail 2"} << pc << QStringLiteral("000e") << false
                                      << QStringLiteral("success -1");
    QTest::newRow("a withheld group answer") << QStringList{"fw-no-answer 2"} << pc << QStringLiteral("000e") << false
                                             << QStringLiteral("success -1");
}

// A whole run: percentage lines, then the result; the device holds the image and its version.
void TstFlashTool::transfer()
{
    QFETCH(QStringList, setup);
    QFETCH(int, part);
    QFETCH(QString, pid);
    QFETCH(bool, inDfu);
    QFETCH(QString, result);
    for (const QString &command : setup)
        QCOMPARE(control(command.split(' ')), 0);
    const quint8 model = pid == QLatin1String("0012") ? FirmwareImage::kModelN5 : FirmwareImage::kModelN6;
    const QByteArray image = FirmwareImage::build(FirmwareImage::Part(part), model, {4, 5, 6});
    const QString path = writeFile(QStringLiteral("image.bin"), image);
    QStringList arguments{path, "--pid", pid};
    if (inDfu)
        arguments << QStringLiteral("--already-in-dfu");

    ChildProcess tool;
    QVERIFY(startTool(tool, arguments));
    QTRY_VERIFY_WITH_TIMEOUT(statusText().contains("success"), kRunMs);
    // the tool stays until its starter ends it; after a failure the device's later reports add
    // no result
    QTest::qWait(result == QLatin1String("success 1") ? 300 : 1500);
    QVERIFY(tool.isRunning());
    const QByteArray text = statusText();
    int last = -1;
    int zeros = 0;
    QByteArray written;
    QVERIFY2(statusLinesHold(text, &last, &written, &zeros), text.constData());
    QCOMPARE(written, result.toLatin1());
    QVERIFY(last >= 0);
    // packets 0, 1 and 2 are reported before the first count: the first report is not lost
    QCOMPARE(zeros, 3);
    if (result == QLatin1String("success 1")) {
        QCOMPARE(last, 100);
        QByteArray log;
        QCOMPARE(control({"hid-log"}, &log), 0);
        QVERIFY(log.contains(" image " + image.toHex(' ')));
        const quint16 pcPid = model == FirmwareImage::kModelN5 ? 0x0001 : 0x000E;
        QTRY_COMPARE(partVersion(pcPid, part == int(FirmwareImage::Part::Pc)), QByteArray::fromHex("040005000600"));
    }
    QVERIFY(tool.stop());
}

void TstFlashTool::otherWaysToNameTheDevice_data()
{
    QTest::addColumn<QStringList>("arguments"); // %1: the image's path
    QTest::newRow("a pid that is no number: the first supported device") << QStringList{"%1", "--pid", "zz"};
    QTest::newRow("no pid: the first supported device") << QStringList{"%1"};
    QTest::newRow("a local-file URL") << QStringList{"file://%1", "--pid", "000e"};
}

// The N6 PC part reached without its product id, or through a local-file URL of the image.
void TstFlashTool::otherWaysToNameTheDevice()
{
    QFETCH(QStringList, arguments);
    const QString path = writeFile(QStringLiteral("image.bin"),
                                   FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {3, 3, 3}));
    for (QString &argument : arguments)
        argument = argument.arg(path);
    ChildProcess tool;
    QVERIFY(startTool(tool, arguments));
    QTRY_VERIFY_WITH_TIMEOUT(statusText().contains("success"), kRunMs);
    QVERIFY2(statusText().endsWith("100%\r\nsuccess 1\r\n"), statusText().right(40).constData());
    QVERIFY(tool.stop());
}

// No device with that product id: three attempts 1000 ms apart, "success -1", exit code 0.
void TstFlashTool::absentDevice()
{
    const QString path = writeFile(QStringLiteral("image.bin"),
                                   FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {1, 1, 1}));
    ChildProcess tool;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(startTool(tool, {path, "--pid", "0050"}, false));
    QVERIFY(tool.waitForEnd(20000));
    QVERIFY(timer.elapsed() >= 2000);
    QCOMPARE(tool.process().exitCode(), 0);
    QCOMPARE(statusText(), QByteArray("success -1\r\n"));
}

// The device goes away in the middle of a transfer and comes back: the result is one failure.
void TstFlashTool::removalDuringTransfer()
{
    const QString path = writeFile(QStringLiteral("image.bin"),
                                   FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {1, 2, 3},
                                                        FirmwareImage::kMaxImageLength - 91));
    ChildProcess tool;
    QVERIFY(startTool(tool, {path, "--pid", "000e"}));
    QTRY_VERIFY_WITH_TIMEOUT(statusText().contains("%"), kRunMs);
    QCOMPARE(control({"unplug"}), 0);
    QTest::qWait(300);
    QCOMPARE(control({"plug", "n6"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(statusText().contains("success"), kRunMs);
    QTest::qWait(1500);
    int last = -1;
    int zeros = 0;
    QByteArray result;
    QVERIFY2(statusLinesHold(statusText(), &last, &result, &zeros), statusText().constData());
    QCOMPARE(result, QByteArray("success -1"));
    QVERIFY(last < 100);
    QVERIFY(tool.stop());
}

void TstFlashTool::malformedImage_data()
{
    QTest::addColumn<QByteArray>("file");
    QByteArray header(11, '\0');
    header[1] = 11;
    QByteArray badHeader = header;
    badHeader[1] = 12;
    QTest::newRow("a header length of 12") << badHeader + QByteArray::fromHex("A50400FF");
    QTest::newRow("a zero record length") << header + QByteArray::fromHex("A50000");
    QTest::newRow("a chain past the end") << header + QByteArray::fromHex("A54000FFFF");
    QTest::newRow("an empty file") << QByteArray();
}

// No records: exit code 0 and no final line (nothing at all: the transfer never starts).
void TstFlashTool::malformedImage()
{
    QFETCH(QByteArray, file);
    const QString path = writeFile(QStringLiteral("bad.bin"), file);
    ChildProcess tool;
    QVERIFY(startTool(tool, {path, "--pid", "000e"}));
    QVERIFY(tool.waitForEnd(20000));
    QCOMPARE(tool.process().exitCode(), 0);
    QVERIFY(QFile::exists(statusFile()));
    QCOMPARE(statusText(), QByteArray());
}

// Without a final status the lines stop at "100%" and the tool keeps running; a second start
// then exits 0 and leaves the file alone; once the first is killed, the next start runs.
void TstFlashTool::noFinalStatusAndSecondInstance()
{
    QCOMPARE(control({"fw-final-status", "off"}), 0);
    const QString path = writeFile(QStringLiteral("image.bin"),
                                   FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {2, 2, 2}));
    ChildProcess first;
    QVERIFY(startTool(first, {path, "--pid", "000e"}));
    QTRY_VERIFY_WITH_TIMEOUT(statusText().endsWith("100%\r\n"), kRunMs);
    QTest::qWait(500);
    const QByteArray text = statusText();
    QVERIFY(text.endsWith("100%\r\n"));
    QVERIFY(first.isRunning());

    ChildProcess second;
    QVERIFY(startTool(second, {path, "--pid", "0050"}));
    QVERIFY(second.waitForEnd(10000));
    QCOMPARE(second.process().exitCode(), 0);
    QCOMPARE(statusText(), text);

    first.signal(SIGKILL);
    QTRY_VERIFY(!first.isRunning());
    ChildProcess third;
    QVERIFY(startTool(third, {path, "--pid", "0050"}));
    QVERIFY(third.waitForEnd(20000));
    QCOMPARE(statusText(), QByteArray("success -1\r\n"));
}

// Started on a home where the application's data folder does not exist yet, the tool makes it
// and the flash's progress and result are there.
void TstFlashTool::freshHomeKeepsTheResult()
{
    const QString home = DeviceTestSupport::tempPath(QStringLiteral("fresh-home"));
    QDir(home).removeRecursively();
    QVERIFY(QDir().mkpath(home));
    const QString status = home + QStringLiteral("/.local/share/KavroVelmorix2x2/Firmware_bin.txt");
    const QString path = writeFile(QStringLiteral("image.bin"),
                                   FirmwareImage::build(FirmwareImage::Part::Pc, FirmwareImage::kModelN6, {4, 5, 6}));
    ChildProcess tool;
    QVERIFY(startTool(tool, {path, "--pid", "000e"}, true, home));
    const auto text = [&status] {
        QFile file(status);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(text().contains("success"), kRunMs);
    int last = -1;
    int zeros = 0;
    QByteArray written;
    QVERIFY2(statusLinesHold(text(), &last, &written, &zeros), text().constData());
    QCOMPARE(written, QByteArray("success 1"));
    QCOMPARE(last, 100);
    QVERIFY(tool.stop());
}

QTEST_MAIN(TstFlashTool)
#include "tst_flashtool.moc"
