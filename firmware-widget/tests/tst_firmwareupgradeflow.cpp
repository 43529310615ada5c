// The upgrade flows of the firmware widget with the flashing tool as an outside program: the real
// tool (linked into this test's own program folder), the simulated device and the update server,
// each of the test's own; scripted stand-ins in the tool's place for the tool's own faults.

#include "appdatafolder.h"
#include "firmwareupgradewidget.h"

#include "logcapture.h"

#include "childprocess.h"
#include "clickableprogressbar.h"
#include "devicetestsupport.h"
#include "firmwareimage.h"
#include "hidapi.h"
#include "hostilehttpserver.h"
#include "kavrohidmanager.h"
#include "networking_class.h"
#include "processmemory.h"
#include "statusfile.h"
#include "testpaths.h"
#include "updateservertestsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QLabel>
#include <QSignalSpy>
#include <QFileInfo>
#include <QMovie>
#include <QTest>
#include <QTimer>

using namespace VelmorixFirmwareUpgrade;

// the widget's log lines (its HID threads log too), read by the cases; none reaches the output
static LogCapture g_log(LogCapture::PassOn::Nothing);
using DeviceTestSupport::runControl;

namespace {

// Both useRealTool and useScriptedTool put their program at this one place, beside the test
// program, so a case changes the tool the widget runs without telling the widget. The name has no
// extension, though the widget's log line for an absent tool ends in .exe.
QString toolPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/KavroFirmwareUpdata");
}

// The real tool in the tool's place: the one VELMORIX_FLASH_TOOL names, else this build's. The
// sanitizer build names the normal build's: its 200 ms acknowledgement windows are the tool's own
// and a sanitized tool misses them on a busy machine (its code runs under the sanitizers in
// tst_flashtool and tst_firmwaretransfer).
bool useRealTool()
{
    // QFile::link does not replace an existing name, so the link or script of the case before has
    // to go first, or every later call would return false. Only the link itself is removed, not
    // the tool it points to.
    QFile::remove(toolPath());
    const QString tool = qEnvironmentVariable("VELMORIX_FLASH_TOOL", TestPaths::binFile("KavroFirmwareUpdata"));
    // The executable bit is checked on the tool behind the link: a link to an absent file can be
    // made without an error, and the cases would then fail much later with a misleading "no tool"
    // state.
    return QFileInfo(tool).isExecutable() && QFile::link(tool, toolPath());
}

// A shell script in the tool's place; STATUS is the status file.
bool useScriptedTool(const QString &body)
{
    // The name usually holds a link to the real tool at this point. Opening it for writing without
    // removing it would follow the link and overwrite the built tool with the script.
    QFile::remove(toolPath());
    QFile script(toolPath());
    if (!script.open(QIODevice::WriteOnly))
        return false;
    const QString status = AppDataFolder::path() + QStringLiteral("/Firmware_bin.txt");
    // Both values go in with one arg call, so a percent sign inside the body is not taken for a
    // place marker. The body's own %% is for the shell's printf: printf '5%%\r\n' writes 5% and a
    // CR LF. The path stands in single quotes, so spaces in it do no harm.
    script.write(QStringLiteral("#!/bin/sh\nSTATUS='%1'\n%2\n").arg(status, body).toUtf8());
    // Closing writes out the buffered text before the script can be started; the system may also
    // refuse to run a program file that is still open for writing.
    script.close();
    // A newly created file has no execute bit, and without it the process could not be started.
    // The result doubles as the helper's answer.
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The same file the scripts know as STATUS. Cases that call onReadFirmwareTxt by hand write it
// first through writeStatus, then let the widget read it.
QString statusPath()
{
    return AppDataFolder::path() + QStringLiteral("/Firmware_bin.txt");
}

void writeStatus(const QByteArray &content)
{
    // QFile::open creates a file but not its folder, and the application data folder may not exist
    // yet when the first of these cases runs.
    QDir().mkpath(QFileInfo(statusPath()).path());
    QFile file(statusPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is closed when the local object goes out of scope, so the content is complete on
    // disk before the caller lets the widget or the reader open it. Truncating above matters as
    // well: a shorter text would otherwise keep the tail of the longer one before it.
    file.write(content);
}

// Builds the configuration for TestUpdateServer. The PC part goes under the key ending in MCU:
// versions("1.3.0", "1.2.0") gives N6MCU with f_ver 1.3.0 and N6OTG with f_ver 1.2.0. The model is
// a key prefix in upper case, which is why flows passes its model name through toUpper.
QJsonObject versions(const QString &pc, const QString &otg, const QString &model = "N6")
{
    return QJsonObject{{"versions", QJsonObject{{model + "MCU", QJsonObject{{"f_ver", pc}, {"f_remark", "说明"}, {"f_remark_en", "notes"}}},
                                                {model + "OTG", QJsonObject{{"f_ver", otg}}}}}};
}

// Missing parts become 0, since value() past the end gives an empty string and toInt of that gives
// 0: "1.3.0" gives 1, 3, 0 and "104" gives 104, 0, 0. Each number is cut to eight bits, so a part
// has to stay within 0 to 255.
FirmwareImage::Version imageVersion(const QString &text)
{
    const QStringList parts = text.split('.');
    return {quint8(parts.value(0).toInt()), quint8(parts.value(1).toInt()), quint8(parts.value(2).toInt())};
}

// The version and the model are free to differ from what the server announces. The hostile rows
// use this to make images that are well formed but meant for another part, model or version.
QByteArray n6Image(FirmwareImage::Part part, const QString &version, quint8 model = FirmwareImage::kModelN6)
{
    return FirmwareImage::build(part, model, imageVersion(version));
}

// The N6's versions and images as the update server gives them, on a hostile server.
// keepAlive: the server keeps each connection open for a next request after its answer
void serveN6(HostileHttpServer &server, const QString &pc, const QString &otg, bool keepAlive = false)
{
    // The response is filled by position: mode, body, delay in milliseconds, content type,
    // chunked, keep-alive. The body is an array with one element for a single part, unlike the
    // object of all parts that versions() builds for the other server.
    const auto answer = [keepAlive](const QString &version) {
        const QJsonObject element{{"f_ver", version}, {"f_remark", "说明"}, {"f_remark_en", "notes"}};
        return HostileHttpServer::Response{HostileHttpServer::Mode::Answer,
                                           QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact), 0,
                                           "application/json", false, keepAlive};
    };
    // Sound answers for all four requests of an N6. A case that wants a fault calls this first and
    // then sets the one target again, so that everything else still works and the failure can come
    // only from that target. 155 is the N6's PC image and 156 its OTG image.
    server.setResponse("/upinfo_test.aspx?proj_name=N6MCU", answer(pc));
    server.setResponse("/upinfo_test.aspx?proj_name=N6OTG", answer(otg));
    server.setResponse("/dnfile_test.aspx?f_sn=155", {HostileHttpServer::Mode::Answer, n6Image(FirmwareImage::Part::Pc, pc),
                                                      0, "application/octet-stream", false, keepAlive});
    server.setResponse("/dnfile_test.aspx?f_sn=156", {HostileHttpServer::Mode::Answer, n6Image(FirmwareImage::Part::Otg, otg),
                                                      0, "application/octet-stream", false, keepAlive});
}

// Short enough for the fault rows to end quickly. The widget's log texts keep saying 3 seconds
// whatever the figure is, so the cases look for that wording even though the wait is 1000 ms here.
constexpr int kShortenedStallMs = 1000;

// Works on its own copy of the configuration. The insert replaces the whole "faults" entry, so a
// configuration carries one faulty endpoint at a time, for example dnfile/155 for the N6's PC
// image.
QJsonObject withFault(QJsonObject config, const QString &endpoint, const QJsonObject &fault)
{
    config.insert("faults", QJsonObject{{endpoint, fault}});
    return config;
}

} // namespace

// One simulated device process serves all cases, while the plugged model, the tool, the status
// file and the widgets belong to a single case: init sets up the tool and the status file, cleanup
// deletes the widgets, unplugs the device and resets its fault settings. The cases read and set
// the widget's own members, so a renamed member or a changed log text there has to be followed
// here.
class TstFirmwareUpgradeFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dfuArguments_data();
    void dfuArguments();
    void lastStatusLine_data();
    void lastStatusLine();
    void lastStatusLineReadsOnlyTheEnd();
    void progressOfAPlan_data();
    void progressOfAPlan();
    void otgWaitKeepsItsViewForTwoPercent();
    void hundredPercentCountsOnceTheToolHasGone();

    void flows_data();
    void flows();
    void recoveryOfADfuOnlyDevice();
    void hundredPercentStandingThenLateFailure();
    void deviceFailureAndRetry();
    void failedOtgPhaseRetriesOnlyTheOtgPart();
    void toolFaults_data();
    void toolFaults();
    void zeroPercentHangIsDecidedAfterTheKill();
    void downloadFaults_data();
    void downloadFaults();
    void imageNamesStayInTheFolder_data();
    void imageNamesStayInTheFolder();
    void destroyingTheWidgetEndsTheTool();
    void hostileImageServer_data();
    void hostileImageServer();
    void endlessVersionAnswer_data();
    void endlessVersionAnswer();
    void slowPcVersionAndAnEarlyClick();

private:
    FirmwareUpgradeWidget *makeWidget(DeviceModel model = N6);
    void startServer(const QJsonObject &config);
    // plugs the model with the given device versions and waits for the widget's plan
    FirmwareUpgradeWidget *plugAndDecide(const QString &model, const QString &pc, const QString &otg, UpgradePlan plan);
    void click(FirmwareUpgradeWidget *widget);
    QByteArray hidLog();
    void expectFailureState(FirmwareUpgradeWidget *widget, int timeoutMs = 20000);

    // Started once and kept for the whole run. Its settings therefore outlast a case unless
    // cleanup puts them back.
    ChildProcess m_daemon;
    QString m_socket;
    // Stays up after its case and is replaced by the next startServer. The hostile cases leave it
    // alone and point the environment at a server of their own.
    std::unique_ptr<TestUpdateServer> m_server;
    // Owns every widget from makeWidget until cleanup. A case that deletes a widget itself has to
    // take it out of this list first.
    QList<FirmwareUpgradeWidget *> m_widgets;
    QString m_imageFolder;
    int m_stallMs = 0; // the widget's own figure
};

void TstFirmwareUpgradeFlow::initTestCase()
{
    m_socket = DeviceTestSupport::tempPath("device");
    // The device starts unplugged, so nothing is found until a case plugs a model with the
    // versions it wants.
    QVERIFY(m_daemon.start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket, "--unplugged"}));
    // The control commands and the HID back end both reach the device through this socket, so
    // nothing may go on before it exists.
    QTRY_VERIFY(QFile::exists(m_socket));
    qputenv("VELMORIX_DEVICE", m_socket.toUtf8());
    // The widget keeps its downloaded images below this variable's folder. Pointing it at a
    // temporary folder keeps the run away from the machine's shared data and lets
    // imageNamesStayInTheFolder list everything that was written.
    const QString allUsers = DeviceTestSupport::tempPath("all-users");
    qputenv("ALLUSERSPROFILE", allUsers.toUtf8());
    m_imageFolder = allUsers + "/Kavro/Kavro Link/kavroExe";
    QVERIFY(useRealTool());
    // A tool of another build loads its HID back end from that build's folder: this process takes
    // its own back end first, and the tool the widget starts inherits the other folder.
    const QByteArray toolBackends = qgetenv("VELMORIX_FLASH_TOOL_HID_BACKEND_PATH");
    if (!toolBackends.isEmpty()) {
        QCOMPARE(hid_init(), 0);
        qputenv("VELMORIX_HID_BACKEND_PATH", toolBackends);
    }
    // the flows' waits, shortened; the rows with real waits set them back
    FirmwareUpgradeWidget::kPcPhaseDelayMs = 300;
    // These are static figures shared by all widgets of the process. A case that changes one has
    // to put it back on every way out, since a failing check returns from the middle of the case.
    FirmwareUpgradeWidget::kN6OtgStartDelayMs = 300;
    FirmwareUpgradeWidget::kN5OtgStartDelayMs = 800;
    FirmwareUpgradeWidget::kPostUpgradeReadDelayMs = 300;
    FirmwareUpgradeWidget::kDfuFlagReadDelayMs = 100;
    // the HID link's device scans, which find the plugged parts
    Parlox::KavroHIDManager::initialScanIntervalMs = 300;
    Parlox::KavroHIDManager::connectedScanIntervalMs = 400;
    Parlox::KavroHIDManager::quickScanIntervalMs = 100;
    // Read before the next line overwrites it; hundredPercentStandingThenLateFailure needs the
    // original figure again.
    m_stallMs = FirmwareUpgradeWidget::kStallMs;
    FirmwareUpgradeWidget::kStallMs = kShortenedStallMs;
    // the real tool's waits at a fifth, and the device's re-enumerations as short, so that the
    // tool's pause after packet 0 outlasts them with the same margin
    qputenv("VELMORIX_TEST_TIME_SCALE", "0.2");
    QCOMPARE(runControl(m_socket, {"fw-reenumerate", "60"}), 0);
    g_log.install();
}

void TstFirmwareUpgradeFlow::cleanupTestCase()
{
    g_log.uninstall();
    if (m_server)
        m_server->stop();
    m_daemon.stop();
    QFile::remove(toolPath());
}

// Each case begins with the real tool, whatever the case before put in its place or removed. The
// old status file goes too: a leftover "success 1" could be read as this case's result, and the
// rows expecting "no status file" would fail.
void TstFirmwareUpgradeFlow::init()
{
    g_log.clear();
    QVERIFY(useRealTool());
    QFile::remove(statusPath());
}

void TstFirmwareUpgradeFlow::cleanup()
{
    // Printed before the teardown below, so the tail ends with the case's own lines and not with
    // those of widgets being destroyed or a device being unplugged.
    if (QTest::currentTestFailed())
        g_log.printTail();
    // The widgets go before the device is unplugged, so none of them reacts to the unplugging or
    // starts another read or recovery between two cases.
    qDeleteAll(m_widgets);
    m_widgets.clear();
    runControl(m_socket, {"unplug"});
    // A case may have returned at a failed check with the device still set to fail or to answer
    // late. Resetting here, and not in the cases, keeps one failure from spreading to those after
    // it.
    for (const QStringList &knob : {QStringList{"fw-fail", "off"}, QStringList{"fw-final-status", "on"}})
        runControl(m_socket, knob);
    // Some tool fault cases shorten this to 1500 ms. With that left in place, the real tool could
    // be ended in the middle of a flow in a later case.
    FirmwareUpgradeWidget::kToolRunLimitMs = 60000;
}

// Replaces the server of the case before and exports the new one's address to the environment. The
// cases call it before they make a widget, so that the widget's first version query already goes
// to this server.
void TstFirmwareUpgradeFlow::startServer(const QJsonObject &config)
{
    if (m_server)
        m_server->stop();
    m_server = std::make_unique<TestUpdateServer>();
    QVERIFY(m_server->start(config));
    m_server->exportVariables();
}

// The model is set straight after construction, before control returns to the event loop, so work
// the widget does from the loop already sees the right model.
FirmwareUpgradeWidget *TstFirmwareUpgradeFlow::makeWidget(DeviceModel model)
{
    auto *widget = new FirmwareUpgradeWidget;
    widget->m_deviceModel = model;
    m_widgets.append(widget);
    return widget;
}

// Brings a widget to the point where a click starts the wanted plan. Returns null if a control
// command fails or the plan is not reached within 20 seconds; callers check the pointer before
// they use it.
FirmwareUpgradeWidget *TstFirmwareUpgradeFlow::plugAndDecide(const QString &model, const QString &pc, const QString &otg,
                                                              UpgradePlan plan)
{
    // Plugging comes first because the versions are set on the plugged model. Both versions are in
    // place before the widget exists, so its first read finds them and the plan is not decided on
    // other values.
    if (runControl(m_socket, {"plug", model}) != 0 || runControl(m_socket, {"version", "pc", pc}) != 0
        || runControl(m_socket, {"version", "otg", otg}) != 0)
        return nullptr;
    FirmwareUpgradeWidget *widget = makeWidget(model == "n5" ? N5 : N6);
    (void)QTest::qWaitFor([&] { return widget->m_upgradePlan == plan && !widget->m_devicePcVersion.isEmpty()
                              && !widget->m_deviceOtgVersion.isEmpty(); },
                    20000);
    return widget->m_upgradePlan == plan ? widget : nullptr;
}

// A press alone is sent, without a release. The flow starts inside that press: flows finds
// m_isUpgrading set as soon as this returns, before any event loop has run. A failed check here
// leaves only this helper, and the calling case goes on with the failure recorded.
void TstFirmwareUpgradeFlow::click(FirmwareUpgradeWidget *widget)
{
    QVERIFY(widget->upgradeBar->isClickable());
    QTest::mousePress(widget->upgradeBar, Qt::LeftButton);
}

// The log grows until hid-clear-log. Cases that count the " image " entries of one run clear it
// just before the click.
QByteArray TstFirmwareUpgradeFlow::hidLog()
{
    QByteArray log;
    runControl(m_socket, {"hid-log"}, &log);
    return log;
}

// The complete picture after any failed flow: the flow is over, the next click is a retry, and the
// bar and its label offer it. Cases call this before a second click, since a tool still ending
// could get in the retry's way.
void TstFirmwareUpgradeFlow::expectFailureState(FirmwareUpgradeWidget *widget, int timeoutMs)
{
    // isVisibleTo asks whether the label would be seen if the widget were shown. The cases do not
    // show the widget, so isVisible would be false for every label here.
    QTRY_VERIFY_WITH_TIMEOUT(widget->failLb->isVisibleTo(widget), timeoutMs);
    QVERIFY(!widget->m_isUpgrading);
    QVERIFY(widget->m_isFailureRetry);
    QVERIFY(widget->upgradeBar->isClickable());
    QCOMPARE(widget->upgradeBar->backgroundColor(), QColor(35, 77, 75));
    QCOMPARE(widget->upgradeBar->borderColor(), QColor(47, 212, 179));
    QVERIFY(widget->upgradeBtnLb->isVisibleTo(widget));
    QCOMPARE(widget->upgradeBtnLb->text(), "我已拔插设备，重新升级");
    // A timer still running would read the old status file again and could report the same failure
    // twice.
    QVERIFY(!widget->m_progressTimer->isActive());
    // the killed tool's end follows
    QTRY_VERIFY(!widget->toolRunning());
}

// ---- the tool's arguments and the status file

void TstFirmwareUpgradeFlow::dfuArguments_data()
{
    QTest::addColumn<DeviceModel>("model");
    QTest::addColumn<int>("pid");
    QTest::addColumn<QStringList>("arguments");
    // The id is always written as four lower-case hex digits, so 0x000E becomes 000e. The extra
    // flag depends on the model as well as on the id: 00ff carries it for the N6 and not for the
    // N5.
    QTest::newRow("N6 DFU id") << N6 << 0x00FF << QStringList{"bin", "--pid", "00ff", "--already-in-dfu"};
    QTest::newRow("N6 PC part") << N6 << 0x000E << QStringList{"bin", "--pid", "000e"};
    QTest::newRow("N6 OTG DFU id") << N6 << 0x0065 << QStringList{"bin", "--pid", "0065", "--already-in-dfu"};
    QTest::newRow("N5 OTG part (one id for both modes)") << N5 << 0x0012 << QStringList{"bin", "--pid", "0012", "--already-in-dfu"};
    QTest::newRow("N5 reads 00ff as no DFU id of its own") << N5 << 0x00FF << QStringList{"bin", "--pid", "00ff"};
}

// Needs neither a device nor a server, as the arguments depend only on the model and the id passed
// in.
void TstFirmwareUpgradeFlow::dfuArguments()
{
    QFETCH(DeviceModel, model);
    QFETCH(int, pid);
    QFETCH(QStringList, arguments);
    FirmwareUpgradeWidget *widget = makeWidget(model);
    QCOMPARE(widget->buildDfuArgs("bin", pid), arguments);
}

void TstFirmwareUpgradeFlow::lastStatusLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("line");
    // The kinds travel through the table as plain int, so the enumeration needs no meta type of
    // its own.
    const int none = StatusFile::LastLine::None, line = StatusFile::LastLine::Line, tooLong = StatusFile::LastLine::TooLong;
    QTest::newRow("empty file") << QByteArray() << none << QString();
    QTest::newRow("a line end alone is one empty line") << QByteArray("\r\n") << line << QString();
    QTest::newRow("percent with CR LF") << QByteArray("0%\r\n1%\r\n45%\r\n") << line << "45%";
    QTest::newRow("result without a line end") << QByteArray("99%\r\n100%\r\nsuccess 1") << line << "success 1";
    QTest::newRow("a partial line is what it holds") << QByteArray("44%\r\n4") << line << "4";
    QTest::newRow("empty last line") << QByteArray("44%\r\n\r\n") << line << QString();
    QTest::newRow("LF only") << QByteArray("1%\n2%\n") << line << "2%";
    // The limit counts the text without its line end: exactly kMaxLineBytes characters are a line,
    // with or without CR LF, and one more is too long. A long line further up does not matter,
    // since the last line alone counts.
    const QByteArray longest(StatusFile::kMaxLineBytes, 'x');
    QTest::newRow("the longest line with CR LF") << (QByteArray("1%\r\n") + longest + "\r\n") << line << QString(longest);
    QTest::newRow("the longest line alone, without a line end") << longest << line << QString(longest);
    QTest::newRow("one byte longer") << (QByteArray("1%\r\n") + longest + "x\r\n") << tooLong << QString();
    QTest::newRow("one byte longer, without a line end") << (longest + "x") << tooLong << QString();
    QTest::newRow("a long line before a short one") << (longest + longest + "\r\n5%\r\n") << line << "5%";
    QByteArray perPacket;
    // Integer division makes many packets share one percent: packet 0 gives 0, packet 8191 gives
    // 49, packet 8192 gives 50 and packet 16382 still 99. The last packet, 16383, is the only one
    // to give 100, so the expected line occurs once, at the very end.
    for (int packet = 0; packet < 16384; ++packet)
        perPacket += QByteArray::number(packet * 100 / 16383) + "%\r\n";
    QTest::newRow("a line per packet of 16384") << perPacket << line << "100%";
}

// the reader's result equals the last line of a line-by-line read, up to the longest line
void TstFirmwareUpgradeFlow::lastStatusLine()
{
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(QString, line);
    writeStatus(content);
    QFile file(statusPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const StatusFile::LastLine last = StatusFile::lastLine(file);
    QCOMPARE(int(last.kind), kind);
    QCOMPARE(last.text, line);
    // A second, independent reading of the same file from its start. It guards against a table row
    // whose expected value is itself wrong.
    QFile again(statusPath());
    QVERIFY(again.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream stream(&again);
    QString reference;
    bool any = false;
    // An empty file gives no line at all, while a lone CR LF gives one empty line. The flag keeps
    // these apart, since the reference text is empty in both.
    while (!stream.atEnd()) {
        reference = stream.readLine();
        any = true;
    }
    QCOMPARE(any, kind != StatusFile::LastLine::None);
    // Too long a line has no text to compare, so there the reference has to prove that the line
    // really exceeds the limit.
    if (kind == StatusFile::LastLine::Line)
        QCOMPARE(last.text, reference);
    else if (kind == StatusFile::LastLine::TooLong)
        QVERIFY(reference.size() > StatusFile::kMaxLineBytes);
}

// A status file without a line end: only its end is read, at every poll.
void TstFirmwareUpgradeFlow::lastStatusLineReadsOnlyTheEnd()
{
    // Counts at readData, the function through which a QIODevice fetches its data, so the figure
    // covers whatever read calls the status reader chooses to make.
    class CountingBuffer : public QBuffer
    {
    public:
        using QBuffer::QBuffer;
        qint64 bytesRead = 0;

    protected:
        qint64 readData(char *data, qint64 maxSize) override
        {
            const qint64 got = QBuffer::readData(data, maxSize);
            // readData returns -1 on an error; the maximum keeps that from lowering the count.
            bytesRead += qMax<qint64>(0, got);
            return got;
        }
    };
    QByteArray content(50 * 1000 * 1000, '9');
    CountingBuffer buffer(&content);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(int(StatusFile::lastLine(buffer).kind), int(StatusFile::LastLine::TooLong));
    // Three bytes above the longest line are enough: two for a CR LF and one more to show that the
    // line goes on. Reading the 50 MB at each poll would hold up the dialog.
    QVERIFY2(buffer.bytesRead <= StatusFile::kMaxLineBytes + 3, qPrintable(QString::number(buffer.bytesRead)));
}

void TstFirmwareUpgradeFlow::progressOfAPlan_data()
{
    QTest::addColumn<UpgradePlan>("plan");
    QTest::addColumn<bool>("pcDone");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<int>("shown");
    QTest::newRow("PcOnly 40") << PcOnly << false << QByteArray("40%\r\n") << 40;
    // With plan Both each run fills half of the bar. 40 % of the PC run shows as 40 / 2 = 20, and
    // 40 % of the OTG run as 50 + 40 / 2 = 70. A plan with one part shows the percent as it is.
    QTest::newRow("Both, PC run 40") << Both << false << QByteArray("40%\r\n") << 20;
    QTest::newRow("Both, OTG run 40") << Both << true << QByteArray("40%\r\n") << 70;
    QTest::newRow("100 while the tool runs is a percent") << Both << false << QByteArray("99%\r\n100%\r\n") << 50;
    // The last line "4" may be the start of "45%" still being written. Showing it would make the
    // bar jump, so the bar stays where it was, here at its initial 0.
    QTest::newRow("digits without % wait for the line") << PcOnly << false << QByteArray("30%\r\n4") << 0;
    QTest::newRow("not a number") << PcOnly << false << QByteArray("x%\r\n") << 0;
}

void TstFirmwareUpgradeFlow::progressOfAPlan()
{
    QFETCH(UpgradePlan, plan);
    QFETCH(bool, pcDone);
    QFETCH(QByteArray, status);
    QFETCH(int, shown);
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_upgradePlan = plan;
    widget->m_pcUpgradeCompleted = pcDone;
    // There was no click, so the state a running flow would have is set by hand.
    widget->m_isUpgrading = true;
    // a running program in the tool's place
    widget->m_dfuProcess->start("sleep", {"30"});
    // The program has to be running before the status is read: with 100 % and no running tool the
    // widget reports success, and the row for 100 would fail.
    QVERIFY(widget->m_dfuProcess->waitForStarted());
    writeStatus(status);
    widget->onReadFirmwareTxt();
    QCOMPARE(widget->upgradeBar->value(), shown);
    if (shown > 0)
        QCOMPARE(widget->upgradeProgDisPlay->text(), QString::number(shown) + "%");
    // None of these rows may end the flow, neither as a success nor as a failure.
    QVERIFY(widget->m_isUpgrading);
    QVERIFY(!widget->doneLb->isVisibleTo(widget));
    widget->killTool();
}

// Plays both phases by hand, with sleep as the tool and the status file written between the reads.
// It pins down when the red wait for the OTG part gives way to the normal progress view.
void TstFirmwareUpgradeFlow::otgWaitKeepsItsViewForTwoPercent()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_upgradePlan = Both;
    widget->m_isUpgrading = true;
    // the PC phase's end: the OTG wait is up
    widget->m_pcUpgradeCompleted = false;
    widget->m_dfuProcess->start("sleep", {"30"});
    QVERIFY(widget->m_dfuProcess->waitForStarted());
    // "success 1" as the last line ends the PC phase although the program still runs; the widget
    // then ends the program itself, which the wait further down relies on.
    writeStatus("100%\r\nsuccess 1");
    widget->onReadFirmwareTxt();
    QVERIFY(widget->m_pcUpgradeCompleted);
    QCOMPARE(widget->upgradeBar->progressColor(), QColor(248, 74, 75));
    QCOMPARE(widget->upgradeBar->value(), 50);
    QVERIFY(widget->tipMoiveLb->isVisibleTo(widget));
    QCOMPARE(widget->detectLb->text(), "正在检测OTG接入...");
    // QProcess::start does nothing but warn while a program is still running, so the second start
    // has to wait for the first one's end.
    QTRY_VERIFY(!widget->toolRunning());

    widget->m_dfuProcess->start("sleep", {"30"});
    QVERIFY(widget->m_dfuProcess->waitForStarted());
    // At 1 and 2 % the wait stays up while the bar already counts: 50 + 1 / 2 is 50 and 50 + 2 / 2
    // is 51.
    for (int percent : {1, 2}) {
        writeStatus(QByteArray::number(percent) + "%\r\n");
        widget->onReadFirmwareTxt();
        QVERIFY2(widget->tipMoiveLb->isVisibleTo(widget), qPrintable(QString::number(percent)));
        QCOMPARE(widget->upgradeBar->progressColor(), QColor(248, 74, 75));
        QCOMPARE(widget->upgradeBar->value(), 50 + percent / 2);
    }
    // The first percent above 2 changes the view. The bar itself does not move, since 50 + 3 / 2
    // is 51 again, so the colours and labels are what show the change.
    writeStatus("3%\r\n");
    widget->onReadFirmwareTxt();
    QVERIFY(!widget->tipMoiveLb->isVisibleTo(widget));
    QVERIFY(widget->verCompLb->isVisibleTo(widget));
    QVERIFY(widget->upgradeProgDisPlay->isVisibleTo(widget));
    QCOMPARE(widget->upgradeBar->progressColor(), QColor(73, 74, 86));
    QCOMPARE(widget->waitingLb->text(), "升级中，请勿关闭设备...");
    QCOMPARE(widget->upgradeBar->value(), 51);
    widget->killTool();
}

// The same status text is read twice. The first time the tool still runs and 100 is just a
// percent; the second time it has gone and the flow counts as done. A tool that was killed makes
// no difference once 100 % was reached.
void TstFirmwareUpgradeFlow::hundredPercentCountsOnceTheToolHasGone()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_upgradePlan = PcOnly;
    widget->m_isUpgrading = true;
    widget->m_dfuProcess->start("sleep", {"30"});
    QVERIFY(widget->m_dfuProcess->waitForStarted());
    writeStatus("99%\r\n100%\r\n");
    widget->onReadFirmwareTxt();
    QCOMPARE(widget->upgradeBar->value(), 100);
    QVERIFY(widget->m_isUpgrading);
    widget->killTool();
    // Killing is asynchronous. Reading before the process has ended would repeat the first result.
    QTRY_VERIFY(!widget->toolRunning());
    widget->onReadFirmwareTxt();
    QVERIFY(!widget->m_isUpgrading);
    QVERIFY(widget->doneLb->isVisibleTo(widget));
    // Each line may appear once: two success lines would mean the end was handled twice.
    QCOMPARE(g_log.count("[状态] 进度100%且进程已退出，视为升级成功"), 1);
    QCOMPARE(g_log.count("Successfully upgrade !!!"), 1);
}

// ---- whole flows against the device

void TstFirmwareUpgradeFlow::flows_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<UpgradePlan>("plan");
    QTest::addColumn<bool>("realWaits");
    QTest::newRow("N6 PcOnly") << "n6" << PcOnly << false;
    QTest::newRow("N6 OtgOnly") << "n6" << OtgOnly << false;
    // the connection view's and the OTG start's figures
    QTest::newRow("N6 Both, the flow's own waits") << "n6" << Both << true;
    QTest::newRow("N5 Both") << "n5" << Both << false;
}

// Follows one flow from the click to the versions read again, checking each view on the way. The
// OTG part is not attached until a case attaches it, so the wait for it is entered every time and
// not skipped by chance.
void TstFirmwareUpgradeFlow::flows()
{
    QFETCH(QString, model);
    QFETCH(UpgradePlan, plan);
    QFETCH(bool, realWaits);
    const QString prefix = model.toUpper();
    // device 1.2.0 / 1.2.0; the server newer for the parts of the plan
    const QString pcServer = plan == OtgOnly ? "1.2.0" : "1.3.0";
    // A part that is not in the plan gets the version the device already has, and so is not newer.
    // The two new versions differ, 1.3.0 and 1.3.1, so an image file or request mixed up between
    // the parts shows.
    const QString otgServer = plan == PcOnly ? "1.2.0" : "1.3.1";
    startServer(versions(pcServer, otgServer, prefix));
    const int pcDelay = FirmwareUpgradeWidget::kPcPhaseDelayMs;
    const int n6Delay = FirmwareUpgradeWidget::kN6OtgStartDelayMs;
    const int n5Delay = FirmwareUpgradeWidget::kN5OtgStartDelayMs;
    if (realWaits) {
        FirmwareUpgradeWidget::kPcPhaseDelayMs = 6000;
        FirmwareUpgradeWidget::kN6OtgStartDelayMs = 6000;
    }
    // Runs on every way out, including a failed check in the middle, so the long waits do not
    // reach the rows after this one.
    const auto restore = qScopeGuard([=] {
        FirmwareUpgradeWidget::kPcPhaseDelayMs = pcDelay;
        FirmwareUpgradeWidget::kN6OtgStartDelayMs = n6Delay;
        FirmwareUpgradeWidget::kN5OtgStartDelayMs = n5Delay;
    });
    // Read after the waits have been set, so the row with real waits expects 6000 ms here and the
    // other N6 rows 300.
    const int otgDelay = model == "n5" ? FirmwareUpgradeWidget::kN5OtgStartDelayMs : FirmwareUpgradeWidget::kN6OtgStartDelayMs;
    const int pcPid = model == "n5" ? 0x0001 : 0x000E;
    const int otgPid = model == "n5" ? 0x0012 : 0x001F;

    FirmwareUpgradeWidget *widget = plugAndDecide(model, "1.2.0", "1.2.0", plan);
    QVERIFY(widget);
    QCOMPARE(widget->upgradeBar->backgroundColor(), QColor(87, 110, 246));
    // Created once the plan stands, so the signals of the first version read are not in it and its
    // last entry comes from this run.
    QSignalSpy display(widget, &FirmwareUpgradeWidget::upgradeDisplayMsg);
    // The number of images counted at the end has to be that of this run alone.
    QCOMPARE(runControl(m_socket, {"hid-clear-log"}), 0);
    QElapsedTimer clock;
    clock.start();
    click(widget);
    QVERIFY(widget->m_isUpgrading);
    QVERIFY(!widget->upgradeBar->isClickable());

    // both images, PC first, whatever the plan
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("all firmware has downlaod well") == 1, 10000);
    const QStringList targets = m_server->requestTargets();
    // QStringList::indexOf matches the whole string against the expression, so the leading .* is
    // needed for the path before it. 153 and 155 are PC images, 154 and 156 OTG images; the first
    // of each pair belongs to the N5.
    const qsizetype pcDownload = targets.indexOf(QRegularExpression(".*dnfile.*f_sn=15[35]"));
    const qsizetype otgDownload = targets.indexOf(QRegularExpression(".*dnfile.*f_sn=15[46]"));
    QVERIFY(pcDownload >= 0 && otgDownload > pcDownload);
    // The file name is made of the model, the part and the server's version, for example
    // N6_PC1.3.0.bin, not of the device's version.
    QVERIFY(QFile::exists(m_imageFolder + "/" + prefix + "_PC" + pcServer + ".bin"));
    QVERIFY(QFile::exists(m_imageFolder + "/" + prefix + "_OTG" + otgServer + ".bin"));

    // the connection view
    QVERIFY(widget->tipMoiveLb->isVisibleTo(widget));
    QVERIFY(widget->cableTipLb->isVisibleTo(widget));
    QVERIFY(!widget->verCompLb->isVisibleTo(widget));
    QCOMPARE(widget->waitingLb->text(), "待USB线接入图示口...");
    QCOMPARE(widget->tipMovie->fileName(), plan == OtgOnly ? (model == "n5" ? ":/new/prefix1/image/pc_otg.gif" : ":/new/prefix1/image/dc5v_otg.gif")
                                                             : (model == "n5" ? ":/new/prefix1/image/pc.gif" : ":/new/prefix1/image/dc5v_pc.gif"));

    if (plan == OtgOnly) {
        QCOMPARE(widget->detectLb->text(), "正在检测OTG接入...");
        // 500 ms is longer than the shortened 300 ms waits, so a flow that started the tool
        // without the OTG part would be caught here.
        QTest::qWait(500);
        QCOMPARE(g_log.count("startUpgradeWithExternalTool"), 0);
        QCOMPARE(runControl(m_socket, {"part", "otg", "attach"}), 0);
    } else {
        // the PC run, after the connection view's wait
        QTRY_VERIFY_WITH_TIMEOUT(g_log.count("startUpgradeWithExternalTool pid="), 20000);
        QVERIFY(clock.elapsed() >= pcDelay);
        // The log writes the id in hex without leading zeros, so 0x000E is "pid=e ". The space
        // after it keeps the text from matching a longer id that begins with the same digits. The
        // tool's arguments pad the same id to 000e.
        QVERIFY(g_log.count(QString("startUpgradeWithExternalTool pid=%1 ").arg(pcPid, 0, 16)) == 1);
        QCOMPARE(g_log.count(QString("[Upgrade] tool arguments: %1 --pid %2").arg(widget->m_pcFirmwarePath).arg(pcPid, 4, 16, QChar('0'))), 1);
        QVERIFY(widget->verCompLb->isVisibleTo(widget));
        QVERIFY(!widget->tipMoiveLb->isVisibleTo(widget));
        QCOMPARE(widget->upgradeBar->backgroundColor(), QColor(48, 49, 60));
        // the upgrading view follows the tool's start
        QTRY_COMPARE(widget->waitingLb->text(), "升级中，请勿关闭设备...");
        // progress of the PC run
        int highest = 0;
        // The comma expression records the highest value at each poll and then tests for the end.
        // The failure label is among the ends, so a failed run stops at once and not after 60
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT((highest = qMax(highest, widget->upgradeBar->value()), widget->m_pcUpgradeCompleted
                                  || widget->doneLb->isVisibleTo(widget) || widget->failLb->isVisibleTo(widget)),
                                 60000);
        QVERIFY(!widget->failLb->isVisibleTo(widget));
        // With plan Both the PC run may fill only the first half; more would mean that its percent
        // was not halved.
        QVERIFY(highest <= (plan == Both ? 50 : 100));
        // the PC part re-enumerated into DFU mode during the run, and no recovery started
        QVERIFY(hidLog().contains(QString("3a9e:%1 arrived").arg(model == "n5" ? "0010" : "00ff").toUtf8()));
        QCOMPARE(g_log.count("[AutoRecover]"), 0);
    }

    if (plan == Both) {
        // the red wait for the OTG part
        QCOMPARE(widget->upgradeBar->value(), 50);
        QCOMPARE(widget->upgradeBar->progressColor(), QColor(248, 74, 75));
        QVERIFY(widget->tipMoiveLb->isVisibleTo(widget));
        QCOMPARE(widget->tipMovie->fileName(), model == "n5" ? ":/new/prefix1/image/pc_otg.gif" : ":/new/prefix1/image/dc5v_otg.gif");
        QCOMPARE(widget->detectLb->text(), "正在检测OTG接入...");
        // Attached after the checks above, so the red wait cannot be over before it has been
        // looked at.
        QCOMPARE(runControl(m_socket, {"part", "otg", "attach"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(g_log.count("[OTG] OTG设备已就绪") == 1, 20000);
        const QString otgStart = QString("startUpgradeWithExternalTool pid=%1 ").arg(otgPid, 0, 16);
        QTRY_VERIFY_WITH_TIMEOUT(g_log.count(otgStart) == 1, 30000);
        // times of the lines themselves (a loaded machine may see them a poll late); the delay is
        // a coarse timer, which may fire up to 5 % early
        const double waited = g_log.times(otgStart).value(0) - g_log.times("[OTG] OTG设备已就绪").value(0);
        // With 6000 ms the least accepted wait is 6000 - 300 - 20 = 5680, with the N5's 800 it is
        // 800 - 40 - 20 = 740.
        QVERIFY2(waited >= otgDelay - otgDelay / 20 - 20, qPrintable(QString::number(waited)));
        // the OTG run keeps the wait until it passes 2 %, then counts from 50 up
        int lowest = 100;
        QTRY_VERIFY_WITH_TIMEOUT((lowest = qMin(lowest, widget->upgradeBar->value()), widget->doneLb->isVisibleTo(widget)
                                  || widget->failLb->isVisibleTo(widget)),
                                 60000);
        // The bar must not fall back to the start when the second tool run reports 0 %.
        QVERIFY(lowest >= 50);
    } else if (plan == OtgOnly) {
        QTRY_VERIFY_WITH_TIMEOUT(g_log.count(QString("startUpgradeWithExternalTool pid=%1 ").arg(otgPid, 0, 16)) == 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(widget->doneLb->isVisibleTo(widget) || widget->failLb->isVisibleTo(widget), 60000);
    }

    // done: the check mark, and the versions read again
    QVERIFY(widget->doneLb->isVisibleTo(widget));
    QVERIFY(!widget->m_isUpgrading);
    QCOMPARE(widget->upgradeBar->value(), 100);
    QTRY_VERIFY(!widget->toolRunning());
    // The read after the upgrade comes with a delay, so the last signal is awaited: its second
    // value has to be false, and its first is then the PC version the device reports, equal to the
    // server's.
    QTRY_VERIFY_WITH_TIMEOUT(!display.isEmpty() && display.last().at(1).toBool() == false, 30000);
    QCOMPARE(display.last().at(0).toString(), pcServer);
    // Device and server agree now. A plan other than None would offer the same upgrade again.
    QCOMPARE(widget->m_upgradePlan, None);
    const QByteArray log = hidLog();
    const int images = log.count(" image ");
    // One image per part of the plan, as the device saw it. A part flashed twice, or one outside
    // the plan, would pass the label checks but not this one.
    QCOMPARE(images, plan == Both ? 2 : 1);
    QCOMPARE(g_log.count("[AutoRecover]"), 0);
}

// No click is made: finding the PC part in DFU mode is enough for the widget to start by itself,
// with plan Both. The OTG part is not attached, so the case ends in the red wait and cleanup
// destroys the widget there.
void TstFirmwareUpgradeFlow::recoveryOfADfuOnlyDevice()
{
    startServer(versions("1.3.0", "1.3.1"));
    QCOMPARE(runControl(m_socket, {"plug", "n6"}), 0);
    // Done before the widget exists, so it meets the part in DFU mode from the start.
    QCOMPARE(runControl(m_socket, {"part", "pc", "dfu"}), 0);
    FirmwareUpgradeWidget *widget = makeWidget();
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("[AutoRecover] start auto recover upgrade flow.") == 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("[Upgrade] tool arguments: ") == 1, 20000);
    // The part is in DFU mode already, so the tool gets the DFU id and the flag, unlike a normal
    // start with 000e.
    QCOMPARE(g_log.count(QString("[Upgrade] tool arguments: %1 --pid 00ff --already-in-dfu").arg(widget->m_pcFirmwarePath)), 1);
    QCOMPARE(widget->m_upgradePlan, Both);
    // the PC part is flashed and comes back in normal mode; the flow waits for the OTG part
    QTRY_VERIFY_WITH_TIMEOUT(widget->m_pcUpgradeCompleted, 60000);
    QVERIFY(hidLog().contains(" image "));
    QCOMPARE(widget->upgradeBar->progressColor(), QColor(248, 74, 75));
}

void TstFirmwareUpgradeFlow::hundredPercentStandingThenLateFailure()
{
    // the stall's own figure
    FirmwareUpgradeWidget::kStallMs = m_stallMs;
    const auto restore = qScopeGuard([] { FirmwareUpgradeWidget::kStallMs = kShortenedStallMs; });
    startServer(versions("1.3.0", "1.2.0"));
    FirmwareUpgradeWidget *widget = plugAndDecide("n6", "1.2.0", "1.2.0", PcOnly);
    QVERIFY(widget);
    // the device reports its failure late and stays in DFU mode
    QCOMPARE(runControl(m_socket, {"fw-fail", "2"}), 0);
    // The final status has to come later than the widget's stall time. Otherwise the tool would
    // still write the failure, and the flow would end as in deviceFailureAndRetry.
    QCOMPARE(runControl(m_socket, {"fw-final-status", "8000"}), 0);
    click(widget);
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("[状态] 进度100%停滞3秒，主动终止外部工具") == 1, 60000);
    // The success follows directly from ending the tool at 100 %, hence the short limit.
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("Successfully upgrade !!!") == 1, 2000);
    QCOMPARE(g_log.count("[状态] 进度100%且进程已退出，视为升级成功"), 1);
    QVERIFY(!widget->toolRunning());
    // the read after the upgrade finds the PC part in DFU mode only: the recovery runs
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("[AutoRecover] start auto recover upgrade flow.") == 1, 20000);
    // The success shown before does not stand in the way: the part found in DFU mode is flashed
    // again, from that mode.
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("--pid 00ff --already-in-dfu") == 1, 20000);
}

// A failed run, then a second click without unplugging the device. The retry has to notice that
// the part now answers with its DFU id.
void TstFirmwareUpgradeFlow::deviceFailureAndRetry()
{
    startServer(versions("1.3.0", "1.2.0"));
    FirmwareUpgradeWidget *widget = plugAndDecide("n6", "1.2.0", "1.2.0", PcOnly);
    QVERIFY(widget);
    QCOMPARE(runControl(m_socket, {"fw-fail", "2"}), 0);
    click(widget);
    expectFailureState(widget, 60000);
    QCOMPARE(g_log.count("[状态] 升级失败(status=-1)，显示失败重试 UI"), 1);
    // the retry flashes the PC part from the DFU mode the failure left it in
    QCOMPARE(runControl(m_socket, {"fw-fail", "off"}), 0);
    // The counts after the second click are for the retry alone.
    g_log.clear();
    click(widget);
    QVERIFY(!widget->failLb->isVisibleTo(widget));
    // The failure state draws a border around the bar, and the retry has to take it away again.
    QCOMPARE(widget->upgradeBar->borderWidth(), 0.0);
    QTRY_VERIFY_WITH_TIMEOUT(widget->doneLb->isVisibleTo(widget), 60000);
    QVERIFY(!widget->m_isUpgrading);
    QCOMPARE(g_log.count("--pid 00ff --already-in-dfu"), 1);
}

void TstFirmwareUpgradeFlow::failedOtgPhaseRetriesOnlyTheOtgPart()
{
    startServer(versions("1.3.0", "1.3.1"));
    FirmwareUpgradeWidget *widget = plugAndDecide("n6", "1.2.0", "1.2.0", Both);
    QVERIFY(widget);
    click(widget);
    // The device is told to fail only once the PC part is done. Set earlier, the PC run would fail
    // and the plan would stay Both.
    QTRY_VERIFY_WITH_TIMEOUT(widget->m_pcUpgradeCompleted, 60000);
    QCOMPARE(runControl(m_socket, {"fw-fail", "2"}), 0);
    QCOMPARE(runControl(m_socket, {"part", "otg", "attach"}), 0);
    expectFailureState(widget, 60000);
    // The part already flashed is dropped from the plan, which is what makes the second click an
    // OTG flow.
    QCOMPARE(widget->m_upgradePlan, OtgOnly);

    QCOMPARE(runControl(m_socket, {"fw-fail", "off"}), 0);
    QCOMPARE(runControl(m_socket, {"hid-clear-log"}), 0);
    g_log.clear();
    // The server's request list is not cleared between the clicks, so its length is kept and only
    // the later requests are looked at.
    const qsizetype requestsBefore = m_server->requestTargets().size();
    click(widget);
    QTRY_VERIFY_WITH_TIMEOUT(widget->doneLb->isVisibleTo(widget), 60000);
    const QStringList targets = m_server->requestTargets().mid(requestsBefore);
    // Both images are fetched again although one part is flashed: the download step does not
    // depend on the plan.
    QCOMPARE(targets.filter("dnfile").size(), 2);
    QCOMPARE(g_log.count("startUpgradeWithExternalTool pid="), 1);
    // the failure left the OTG part in DFU mode
    QCOMPARE(g_log.count("startUpgradeWithExternalTool pid=65 "), 1);
    QCOMPARE(g_log.count(QString("[Upgrade] tool arguments: %1 --pid 0065 --already-in-dfu").arg(widget->m_otgFirmwarePath)), 1);
    const QByteArray log = hidLog();
    // The device confirms it from its side: one image arrived, so the finished PC part was left
    // alone.
    QCOMPARE(log.count(" image "), 1);
}

// ---- the tool's own faults, with stand-ins in its place

void TstFirmwareUpgradeFlow::toolFaults_data()
{
    QTest::addColumn<QString>("script"); // empty: no tool
    QTest::addColumn<int>("runLimitMs");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("retry"); // with the real tool back
    QTest::newRow("no tool") << QString() << 60000 << "KavroFirmwareUpdata.exe isn't exit." << true;
    QTest::newRow("ends without writing") << "exit 0" << 60000 << "[状态] 进程已退出但无进度文件，判定为失败" << false;
    QTest::newRow("ends leaving an empty file") << ": > \"$STATUS\"" << 60000 << "[状态] 进程已退出但进度文件为空，判定为失败" << false;
    // exec makes sleep take the shell's place in the same process. Without it, killing the tool
    // would end the shell and leave the sleep running behind it.
    QTest::newRow("stall below 100") << "printf '1%%\\r\\n5%%\\r\\n' > \"$STATUS\"; exec sleep 60" << 60000
                                     << "[状态] 升级进度停滞3秒，判定为失败" << false;
    // The tool is ended by the run limit, not by its own exit, yet the result is the same as for a
    // tool that ended without writing. The real tool then shows that a killed run does not block
    // the next one.
    QTest::newRow("run limit, nothing written") << "exec sleep 60" << 1500 << "[状态] 进程已退出但无进度文件，判定为失败" << true;
    // The word without a number after it reads as status 0, and that is a failure; "success 1" is
    // what ends a run well.
    QTest::newRow("success alone") << "printf 'success' > \"$STATUS\"; exec sleep 60" << 60000
                                   << "[状态] 升级失败(status=0)，显示失败重试 UI" << false;
    // a status file that is not one counts as none
    QTest::newRow("leaves a FIFO") << "rm -f \"$STATUS\"; mkfifo \"$STATUS\"" << 60000
                                   << "[状态] 进程已退出但无进度文件，判定为失败" << false;
    QTest::newRow("leaves a link to /dev/zero") << "rm -f \"$STATUS\"; ln -s /dev/zero \"$STATUS\"" << 60000
                                                << "[状态] 进程已退出但无进度文件，判定为失败" << false;
    QTest::newRow("ends with 50 MB without a line end")
        << "head -c 50000000 /dev/zero | tr '\\0' 9 > \"$STATUS\"; printf '%%' >> \"$STATUS\"" << 60000
        << "[状态] 进程已退出但无进度文件，判定为失败" << false;
}

void TstFirmwareUpgradeFlow::toolFaults()
{
    QFETCH(QString, script);
    QFETCH(int, runLimitMs);
    QFETCH(QString, logLine);
    QFETCH(bool, retry);
    startServer(versions("1.3.0", "1.2.0"));
    FirmwareUpgradeWidget *widget = plugAndDecide("n6", "1.2.0", "1.2.0", PcOnly);
    QVERIFY(widget);
    // Swapped after the plan stands and before the click, as the tool is looked for when the flow
    // starts it.
    if (script.isEmpty())
        QVERIFY(QFile::remove(toolPath()));
    else
        QVERIFY(useScriptedTool(script));
    FirmwareUpgradeWidget::kToolRunLimitMs = runLimitMs;
    click(widget);
    expectFailureState(widget);
    QCOMPARE(g_log.count(logLine), 1);

    // The retry takes a full run of the real tool, so only the rows marked for it go on.
    if (!retry)
        return;
    QVERIFY(useRealTool());
    FirmwareUpgradeWidget::kToolRunLimitMs = 60000;
    click(widget);
    QTRY_VERIFY_WITH_TIMEOUT(widget->doneLb->isVisibleTo(widget), 60000);
}

// Two limits work one after the other. While the tool runs at 0 % only the run limit of 1500 ms
// ends it; after that the file still says 0 %, and the stall time decides that the flow has
// failed.
void TstFirmwareUpgradeFlow::zeroPercentHangIsDecidedAfterTheKill()
{
    startServer(versions("1.3.0", "1.2.0"));
    FirmwareUpgradeWidget *widget = plugAndDecide("n6", "1.2.0", "1.2.0", PcOnly);
    QVERIFY(widget);
    QVERIFY(useScriptedTool("printf '0%%\\r\\n' > \"$STATUS\"; exec sleep 60"));
    FirmwareUpgradeWidget::kToolRunLimitMs = 1500;
    // Connected before the click, so the end of the process cannot be missed.
    QSignalSpy finished(widget->m_dfuProcess, &QProcess::finished);
    click(widget);
    // at 0 % the running tool is never a stall
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 20000);
    QElapsedTimer sinceKill;
    sinceKill.start();
    // The kill alone does not end the flow, as the next checks need it still undecided.
    QVERIFY(widget->m_isUpgrading);
    QCOMPARE(g_log.count("[状态] 升级进度停滞3秒"), 0);
    expectFailureState(widget, 10000);
    // With the stall time at 1000 ms the failure may not come before 800 ms. The 200 ms allow for
    // the poll that sees the end of the process and for timers firing early.
    QVERIFY(sinceKill.elapsed() >= FirmwareUpgradeWidget::kStallMs - 200);
    QCOMPARE(g_log.count("[状态] 升级进度停滞3秒，判定为失败"), 1);
}

// ---- downloads

void TstFirmwareUpgradeFlow::downloadFaults_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("fault");
    // Either image can be the bad one, and both plan parts are wanted, so each row shows that one
    // bad image stops the whole flow before any part is flashed. A part flashed alone could leave
    // the device with versions that do not belong together.
    QTest::newRow("PC image 404") << "dnfile/155" << QJsonObject{{"mode", "status"}, {"status", 404}};
    QTest::newRow("OTG image 500") << "dnfile/156" << QJsonObject{{"mode", "status"}};
    QTest::newRow("short body") << "dnfile/155" << QJsonObject{{"mode", "short-body"}};
    QTest::newRow("HTML page with 200") << "dnfile/156" << QJsonObject{{"mode", "html"}};
    QTest::newRow("cut image") << "dnfile/155" << QJsonObject{{"mode", "truncated-image"}};
}

void TstFirmwareUpgradeFlow::downloadFaults()
{
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, fault);
    startServer(withFault(versions("1.3.0", "1.3.1"), endpoint, fault));
    FirmwareUpgradeWidget *widget = plugAndDecide("n6", "1.2.0", "1.2.0", Both);
    QVERIFY(widget);
    click(widget);
    expectFailureState(widget);
    // The images are judged before the tool is started, so the device is not touched.
    QCOMPARE(g_log.count("startUpgradeWithExternalTool"), 0);
    // nothing unusable is left for a later run
    QVERIFY(!QFile::exists(widget->m_pcFirmwarePath));
    QVERIFY(!QFile::exists(widget->m_otgFirmwarePath));
}

void TstFirmwareUpgradeFlow::imageNamesStayInTheFolder_data()
{
    QTest::addColumn<QString>("serverVersion");
    // "104" is what the widget holds as a version when none could be read, as endlessVersionAnswer
    // shows. The other rows give text that would lead out of the folder if it were used in a file
    // name.
    QTest::newRow("no version read") << "104";
    QTest::newRow("path characters") << "../../../escaped/1.0";
    QTest::newRow("absolute path") << "/tmp/escaped";
}

// plan None after the downloads: both images are there, and the flow ends as it stands
void TstFirmwareUpgradeFlow::imageNamesStayInTheFolder()
{
    QFETCH(QString, serverVersion);
    // The listing below covers the whole tree, so the images of earlier cases have to go first.
    QDir(m_imageFolder).removeRecursively();
    const QString allUsers = qEnvironmentVariable("ALLUSERSPROFILE");
    QDir(allUsers).removeRecursively();
    startServer(versions(serverVersion, serverVersion));
    FirmwareUpgradeWidget *widget = makeWidget();
    // No device is plugged, and still the bar takes the click; the flow goes as far as the
    // downloads.
    QVERIFY(widget->upgradeBar->isClickable());
    click(widget);
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("[Upgrade] 当前无需升级") == 1, 10000);
    QStringList written;
    QDirIterator files(allUsers, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        written << files.next();
    written.sort();
    // The exact list shows two things: each name falls back to 104 whatever the server sent, and
    // nothing else was written anywhere below the root. OTG comes before PC because the list is
    // sorted.
    QCOMPARE(written, QStringList({m_imageFolder + "/N6_OTG104.bin", m_imageFolder + "/N6_PC104.bin"}));
    QVERIFY(widget->m_isUpgrading);
    QVERIFY(!widget->upgradeBar->isClickable());
    QCOMPARE(g_log.count("startUpgradeWithExternalTool"), 0);
}

void TstFirmwareUpgradeFlow::destroyingTheWidgetEndsTheTool()
{
    startServer(versions("1.3.0", "1.2.0"));
    FirmwareUpgradeWidget *widget = plugAndDecide("n6", "1.2.0", "1.2.0", PcOnly);
    QVERIFY(widget);
    QVERIFY(useScriptedTool("printf '0%%\\r\\n' > \"$STATUS\"; exec sleep 60"));
    click(widget);
    QTRY_VERIFY_WITH_TIMEOUT(widget->toolRunning(), 10000);
    // Taken while the process object still exists, as it goes away with the widget.
    const qint64 pid = widget->m_dfuProcess->processId();
    // Without this, cleanup would delete the same widget a second time.
    m_widgets.removeOne(widget);
    delete widget;
    // Checked with no wait in between, so the destructor has to see the tool's end itself and not
    // merely ask for it.
    QVERIFY(!processIsAlive(pid));
    g_log.clear();
    // Longer than the stall time, so a timer or callback that outlived the widget would have
    // written its line by now.
    QTest::qWait(FirmwareUpgradeWidget::kStallMs + 500);
    QCOMPARE(g_log.count("[状态]"), 0);
    QCOMPARE(g_log.count("Successfully"), 0);
}

// ---- a hostile update server

Q_DECLARE_METATYPE(HostileHttpServer::Mode)

// the peak memory a hostile transfer may add to this process, above its size limit
constexpr qint64 kMemoryAboveLimit = 32 * 1024 * 1024;

void TstFirmwareUpgradeFlow::hostileImageServer_data()
{
    using Mode = HostileHttpServer::Mode;
    using Part = FirmwareImage::Part;
    // One fault per row, at one of the two image targets, combined with each way a body can be
    // sent. The rows at the end use plain connections, as they are about the image's content.
    QTest::addColumn<QString>("target");
    QTest::addColumn<HostileHttpServer::Mode>("mode");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("keepAlive");
    // the server offers PC 1.3.0 and OTG 1.3.1; limits here: 1 MiB, 1000 ms of silence
    for (const HostileHttpServer::BodyForm &form : HostileHttpServer::bodyForms()) {
        QTest::addRow("endless PC image, %s", form.name) << "/dnfile_test.aspx?f_sn=155" << Mode::EndlessBody
                                                         << n6Image(Part::Pc, "1.3.0") << form.tls << form.chunked << form.keepAlive;
        QTest::addRow("stalled OTG image, %s", form.name) << "/dnfile_test.aspx?f_sn=156" << Mode::Stall
                                                          << n6Image(Part::Otg, "1.3.1") << form.tls << form.chunked << form.keepAlive;
        if (!form.keepAlive) // no answer has no connection header
            QTest::addRow("silent server for the PC image, %s", form.name)
                << "/dnfile_test.aspx?f_sn=155" << Mode::Silent << QByteArray() << form.tls << form.chunked << false;
    }
    // Version 1.3.1 is the one offered for the OTG part, so the part is the only thing wrong with
    // this image.
    QTest::newRow("the PC image in the OTG part's place")
        << "/dnfile_test.aspx?f_sn=156" << Mode::Answer << n6Image(Part::Pc, "1.3.1") << false << false << false;
    // Part and version fit, and only the model is wrong.
    QTest::newRow("an N5 image for the N6") << "/dnfile_test.aspx?f_sn=155" << Mode::Answer
                                            << n6Image(Part::Pc, "1.3.0", FirmwareImage::kModelN5) << false << false << false;
    // Model and part fit, but the server announced 1.3.0.
    QTest::newRow("an image of another version") << "/dnfile_test.aspx?f_sn=155" << Mode::Answer
                                                 << n6Image(Part::Pc, "1.2.9") << false << false << false;
}

// A download that never ends, stalls, or brings an image not made for its target ends in the
// failure state within its limit: no image is left, nothing reaches the device, memory stays
// bounded and the dialog keeps running.
void TstFirmwareUpgradeFlow::hostileImageServer()
{
    QFETCH(QString, target);
    QFETCH(HostileHttpServer::Mode, mode);
    QFETCH(QByteArray, image);
    QFETCH(bool, tls);
    QFETCH(bool, chunked);
    QFETCH(bool, keepAlive);
    const qint64 maxBytes = networking_class::imageMaxBytes;
    const int idle = networking_class::imageIdleTimeoutMs;
    // The limits are static and shared by all later cases, so they are put back even if a check
    // fails halfway.
    const auto restore = qScopeGuard([=] {
        networking_class::imageMaxBytes = maxBytes;
        networking_class::imageIdleTimeoutMs = idle;
    });
    networking_class::imageMaxBytes = 1024 * 1024;
    networking_class::imageIdleTimeoutMs = 1000;
    HostileHttpServer server;
    QVERIFY(tls ? server.startTls() : server.start());
    // Sound answers first, so that the plan is decided as usual. The fault takes its target's
    // place only once the plan stands, just before the click.
    serveN6(server, "1.3.0", "1.3.1", keepAlive);
    qputenv("VELMORIX_UPDATE_SERVER", server.base().toEncoded());
    FirmwareUpgradeWidget *widget = plugAndDecide("n6", "1.2.0", "1.2.0", Both);
    QVERIFY(widget);
    server.setResponse(target, {mode, image, 0, "application/octet-stream", chunked, keepAlive});
    QCOMPARE(runControl(m_socket, {"hid-clear-log"}), 0);

    // Started right before the click, so that time and memory cover the failing transfer and not
    // the plugging and version queries.
    StretchWatch watch(250);
    click(widget);
    expectFailureState(widget, 10000);
    fprintf(stderr, "%s: failure state after %s, %lld body bytes sent\n", QTest::currentDataTag(),
            qPrintable(watch.summary()), server.bodyBytesSent());
    // The idle limit is 1000 ms and the size limit 1 MiB, so either should be reached well before
    // 5 seconds.
    QVERIFY(watch.elapsedMs() < 5000);
    QVERIFY(watch.threadKeptRunning());
    QCOMPARE(g_log.count("startUpgradeWithExternalTool"), 0);
    // The device's own log is asked too, so this does not rest on the widget's messages alone.
    QVERIFY(!hidLog().contains(" image "));
    QVERIFY(!QFile::exists(widget->m_pcFirmwarePath));
    QVERIFY(!QFile::exists(widget->m_otgFirmwarePath));
    // With the size limit at 1 MiB the process may grow by less than 33 MiB. Collecting an endless
    // body without a limit would go past that.
    QVERIFY(watch.peakGrowthBytes() < networking_class::imageMaxBytes + kMemoryAboveLimit);
}

void TstFirmwareUpgradeFlow::endlessVersionAnswer_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("keepAlive");
    for (const HostileHttpServer::BodyForm &form : HostileHttpServer::bodyForms())
        QTest::addRow("%s", form.name) << form.tls << form.chunked << form.keepAlive;
}

// An endless answer for the PC version ends as "104" within the query's limit: no plan, memory
// bounded, and the dialog kept running meanwhile.
void TstFirmwareUpgradeFlow::endlessVersionAnswer()
{
    QFETCH(bool, tls);
    QFETCH(bool, chunked);
    QFETCH(bool, keepAlive);
    HostileHttpServer server;
    QVERIFY(tls ? server.startTls() : server.start());
    serveN6(server, "1.3.0", "1.3.1", keepAlive);
    // The body opens a remark and does not close it, so whatever follows extends that text and the
    // JSON is never complete. The version 1.3.0 is already there in the first bytes, and still
    // must not be taken from an unfinished answer.
    server.setResponse("/upinfo_test.aspx?proj_name=N6MCU", {HostileHttpServer::Mode::EndlessBody,
                                                              R"([{"f_ver":"1.3.0","f_remark":")", 0, "application/json",
                                                              chunked, keepAlive});
    qputenv("VELMORIX_UPDATE_SERVER", server.base().toEncoded());
    QCOMPARE(runControl(m_socket, {"plug", "n6"}), 0);
    // Started before the widget, because the widget asks for the versions on its own and needs no
    // click.
    StretchWatch watch(250);
    FirmwareUpgradeWidget *widget = makeWidget();
    // Both queries have to be over: the endless one must not keep the OTG version from being read.
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("Remote PC Firmware Version is") == 1 && g_log.count("Remote OTG Firmware Version is") == 1,
                             10000);
    fprintf(stderr, "endless version answer, %s: read after %s, %lld body bytes sent\n", QTest::currentDataTag(),
            qPrintable(watch.summary()), server.bodyBytesSent());
    QCOMPARE(widget->m_remotePcVersion, "104");
    // The OTG version on the server is newer, but a plan needs both versions.
    QCOMPARE(widget->m_upgradePlan, None);
    QVERIFY(watch.threadKeptRunning());
    QVERIFY(watch.peakGrowthBytes() < networking_class::kVersionMaxBytes + kMemoryAboveLimit);
}

// The PC version comes 1500 ms late and the user clicks before it: the plan is decided on both
// versions, so both parts are flashed, PC first, before "Update Completed".
void TstFirmwareUpgradeFlow::slowPcVersionAndAnEarlyClick()
{
    // The element repeats what serveN6 set for this target; only the delay of 1500 ms is new.
    HostileHttpServer server;
    QVERIFY(server.start());
    serveN6(server, "1.3.0", "1.3.1");
    const QJsonObject element{{"f_ver", "1.3.0"}, {"f_remark", "说明"}, {"f_remark_en", "notes"}};
    server.setResponse("/upinfo_test.aspx?proj_name=N6MCU", {HostileHttpServer::Mode::Answer,
                                                              QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact),
                                                              1500, "application/json"});
    qputenv("VELMORIX_UPDATE_SERVER", server.base().toEncoded());
    QCOMPARE(runControl(m_socket, {"plug", "n6"}), 0);
    QCOMPARE(runControl(m_socket, {"version", "pc", "1.2.0"}), 0);
    QCOMPARE(runControl(m_socket, {"version", "otg", "1.2.0"}), 0);
    FirmwareUpgradeWidget *widget = makeWidget();
    // The device's versions are local and arrive well before the delayed answer. This leaves a gap
    // in which half of what the plan needs is known.
    QTRY_VERIFY_WITH_TIMEOUT(!widget->m_deviceOtgVersion.isEmpty(), 10000);
    // Makes sure the click really comes early. On a machine slow enough to miss the gap the case
    // fails here, and not with a puzzling plan later.
    QVERIFY(widget->m_remotePcVersion.isEmpty()); // still on its way
    click(widget);
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("startUpgradeWithExternalTool pid=") == 1, 20000);
    // Checked when the first tool starts: a plan decided at the click, without the PC version,
    // could not be Both.
    QCOMPARE(widget->m_upgradePlan, Both);
    QCOMPARE(g_log.count(QString("[Upgrade] tool arguments: %1 --pid 000e").arg(widget->m_pcFirmwarePath)), 1);
    // Stops at a failure too, so the check after it reports the failure at once and not after the
    // full minute.
    QTRY_VERIFY_WITH_TIMEOUT(widget->m_pcUpgradeCompleted || widget->failLb->isVisibleTo(widget), 60000);
    QVERIFY(widget->m_pcUpgradeCompleted);
    // The OTG part is offered only after the PC phase, so the order of the two runs is fixed by
    // the case.
    QCOMPARE(runControl(m_socket, {"part", "otg", "attach"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(widget->doneLb->isVisibleTo(widget) || widget->failLb->isVisibleTo(widget), 60000);
    QVERIFY(widget->doneLb->isVisibleTo(widget));
    QCOMPARE(hidLog().count(" image "), 2);
}

// Builds the application object the widgets need and runs every private slot with its data table.
// The moc output is included afterwards because the class with Q_OBJECT is declared in a source
// file and not in a header.
QTEST_MAIN(TstFirmwareUpgradeFlow)
#include "tst_firmwareupgradeflow.moc"
