/*
 * Drives a firmware upgrade widget through version comparison, plan decisions, device detection
 * and deletion. Some cases hand it made-up replies and path lists; others let it talk to a device
 * process and an update server that the test starts. The device process, the server, the log
 * capture and the HID manager singleton are shared by the whole run. A case that plugs a device
 * therefore deletes its widgets and unplugs it at its end, and one that changes the server's
 * configuration puts the default back. Expected texts are read from the widget's own members and
 * from its log lines.
 */
#include "firmwareupgradewidget.h"

#include "logcapture.h"

#include "childprocess.h"
#include "clickableprogressbar.h"
#include "controlframe.h"
#include "controlmessages.h"
#include "devicetestsupport.h"
#include "kavrohidmanager.h"
#include "networking_class.h"
#include "testpaths.h"
#include "updateservertestsupport.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>

using namespace VelmorixFirmwareUpgrade;

// the widget's log lines (its HID threads log too), read by the cases; none reaches the output
static LogCapture g_log(LogCapture::PassOn::Nothing);
using DeviceTestSupport::runControl;

// Lets the two enums travel in a QVariant, which QTest's data tables need for addColumn and
// QFETCH.
Q_DECLARE_METATYPE(VelmorixFirmwareUpgrade::UpgradePlan)
Q_DECLARE_METATYPE(VelmorixFirmwareUpgrade::DeviceModel)

namespace {

// Only the product id varies, written as four lower-case hex digits: 0x001F gives "pid_001f".
// Detection gets its ids from such path texts, so a list of them stands in for a device scan.
QString hidPath(int pid)
{
    return QStringLiteral("\\\\?\\hid#vid_3a9e&pid_%1&mi_00#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}")
        .arg(pid, 4, 16, QLatin1Char('0'));
}

// A continuous-read reply (64 bytes, as the manager delivers it) with three version words.
QByteArray versionReply(quint16 start, quint16 major, quint16 minor, quint16 patch, int size = 64)
{
    // Everything behind the fifteen bytes written below stays zero, as in a read buffer that the
    // reply does not fill.
    QByteArray reply(64, '\0');
    // Words are stored low byte first. For start 0x000B and version 1.0.4, bytes 5 and 6 are 0B
    // 00, byte 7 is the count 3, and bytes 9 to 14 are 01 00 00 00 04 00.
    const quint8 bytes[] = {0xC4, 0x0D, 0x00, 0x00, 0x06, quint8(start), quint8(start >> 8), 3, 0,
                            quint8(major), quint8(major >> 8), quint8(minor), quint8(minor >> 8),
                            quint8(patch), quint8(patch >> 8)};
    for (int i = 0; i < int(sizeof bytes); ++i)
        reply[i] = char(bytes[i]);
    // With the default size the whole buffer is returned; a smaller one cuts the report short, for
    // the cases about truncated replies.
    return reply.left(size);
}

// A random-read reply whose length byte is given and whose first pair is (id, value).
QByteArray randomReply(quint8 lengthByte, quint16 id, quint16 value)
{
    // Pairs take four bytes each from byte 5 on, so 64 bytes hold (64 - 5) / 4 = 14 whole pairs,
    // whatever the length byte claims. The pairs after the first are all zero.
    QByteArray reply(64, '\0');
    const quint8 bytes[] = {0xC4, lengthByte, 0x00, 0x00, 0x04, quint8(id), quint8(id >> 8), quint8(value), quint8(value >> 8)};
    for (int i = 0; i < int(sizeof bytes); ++i)
        reply[i] = char(bytes[i]);
    return reply;
}

// Closes every modal message box that appears, counting them.
struct BoxCloser
{
    // Read by the cases to tell that a box came, and that no further one did.
    int shown = 0;
    QTimer timer;
    BoxCloser()
    {
        timer.setInterval(20);
        // A modal box runs its own event loop, in which this timer keeps ticking, so a box is
        // closed even while the call that opened it has not returned. The connection ends with the
        // timer, which is a member, so the captured this stays valid.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++shown;
                // accept() hides the box, so the next tick no longer finds it and it is counted
                // once.
                box->accept();
            }
        });
        timer.start();
    }
};

} // namespace

// QTest runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for its namesake. init and cleanup run around each row of a table, not just around
// each case.
class TstFirmwareUpgradeWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // version reading and plan
    void compareVersion_data();
    void compareVersion();
    void decideUpgradePlan_data();
    void decideUpgradePlan();
    void tooOldRule_data();
    void tooOldRule();
    void zeroVersionsAfterAnUpgrade();
    void decisionNeedsBothRepliesAndServerVersions_data();
    void decisionNeedsBothRepliesAndServerVersions();
    void decisionWhileUpgradingKeepsThePlan();
    void repliesAreReadOnlyAsFarAsTheyReach();
    void addresses_data();
    void addresses();
    void ownFrameBuilder();

    // detection
    void otgIdsPreferTheNormalOne_data();
    void otgIdsPreferTheNormalOne();
    void bricked();
    void modelIsReadAnewForEveryPath_data();
    void modelIsReadAnewForEveryPath();
    void dfuOnlyWhileUpgradingDoesNotRecover();
    void dfuOnlyRightAfterAnUpgradeIsNotBricked();
    void otherModelPathIsIgnored();
    void modelSwitchDuringAnUpgrade();

    // against the device
    void normalRoad_data();
    void normalRoad();
    void dfuFlagOnTheDevice();
    void shortContinuousRepliesThroughTheManager();
    void sameModelAddsNothing();
    void switchToAModelNotPresent();
    void timersDieWithTheWidget();
    void otgReactionOfBothStartsOnceAfterItsDelay();
    void removalAndReturn();
    void deletedWhileWaiting_data();
    void deletedWhileWaiting();

private:
    FirmwareUpgradeWidget *makeWidget();
    void startServer(const QJsonObject &config = {});

    // The device process, which runs for the whole test; cases change its state through runControl
    // on m_socket.
    ChildProcess m_daemon;
    QString m_socket;
    // Replaced by startServer, so a pointer to the old server must not be kept across that call.
    std::unique_ptr<TestUpdateServer> m_server;
    // Owns the widgets made by makeWidget. A case that deletes them early must also clear the
    // list, or the next init would delete them a second time.
    QList<FirmwareUpgradeWidget *> m_widgets;
};

// The device process and the server must run before the first widget is made, because the cases
// give widgets no other way to reach a device or a version.
void TstFirmwareUpgradeWidget::initTestCase()
{
    // a device and a server of the test's own; no device plugged until a case plugs one
    m_socket = DeviceTestSupport::tempPath("device");
    QVERIFY(m_daemon.start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket, "--unplugged"}));
    // Both the control calls and the exported variable rely on this socket, so setup goes on only
    // when its file exists.
    QTRY_VERIFY(QFile::exists(m_socket));
    qputenv("VELMORIX_DEVICE", m_socket.toUtf8());
    startServer();
    // the query's deadline is tst_networking_class's subject; here a loaded machine's late
    // answer (the slow query's 1500 ms among them) must not turn into "no version"
    networking_class::versionQueryTimeoutMs = 10000;
    // the HID link's device scans, which find a plug or an unplug, and the widget's waits at a
    // fraction: the cases check the order and the counts of what follows them, measured against
    // these figures
    Parlox::KavroHIDManager::initialScanIntervalMs = 300;
    Parlox::KavroHIDManager::connectedScanIntervalMs = 400;
    Parlox::KavroHIDManager::quickScanIntervalMs = 100;
    FirmwareUpgradeWidget::kDfuFlagReadDelayMs = 100;
    // The cases compute their waits from these figures: sameModelAddsNothing, for one, waits 500 +
    // 300 = 800 ms to be sure that a read due after 500 ms would have shown up.
    FirmwareUpgradeWidget::kModelSwitchReadDelayMs = 500;
    // Long enough for otgReactionOfBothStartsOnceAfterItsDelay to look well before the delay has
    // run out.
    FirmwareUpgradeWidget::kN6OtgStartDelayMs = 1500;
    g_log.install();
}

void TstFirmwareUpgradeWidget::cleanupTestCase()
{
    g_log.uninstall();
    m_server->stop();
    m_daemon.stop();
}

// Widgets go first and the log is cleared last, so lines written while they are destroyed do not
// enter the counts of the coming case.
void TstFirmwareUpgradeWidget::init()
{
    qDeleteAll(m_widgets);
    m_widgets.clear();
    g_log.clear();
}

void TstFirmwareUpgradeWidget::cleanup()
{
    // The capture passes nothing on to the output, so without this a failed case would leave no
    // trace of what the widget logged.
    if (QTest::currentTestFailed())
        g_log.printTail();
}

// Starts a new server instead of reconfiguring the old one, which also gives an empty request
// list; dfuFlagOnTheDevice depends on that. The variables are exported again so that they describe
// the new server.
void TstFirmwareUpgradeWidget::startServer(const QJsonObject &config)
{
    m_server = std::make_unique<TestUpdateServer>();
    QVERIFY(m_server->start(config));
    m_server->exportVariables();
}

// The widget has no parent, so m_widgets is its only owner.
FirmwareUpgradeWidget *TstFirmwareUpgradeWidget::makeWidget()
{
    auto *widget = new FirmwareUpgradeWidget;
    m_widgets.append(widget);
    return widget;
}

// The result is 1, 0 or -1 for a first version that is newer, equal or older. Parts compare as
// numbers: 10 beats 9 in the second part, although "1.10.0" sorts before "1.9.9" as text.
void TstFirmwareUpgradeWidget::compareVersion_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    QTest::newRow("1.2 equals 1.2.0") << "1.2" << "1.2.0" << 0;
    QTest::newRow("1.10.0 is newer than 1.9.9") << "1.10.0" << "1.9.9" << 1;
    QTest::newRow("1.9.9 is older than 1.10.0") << "1.9.9" << "1.10.0" << -1;
    QTest::newRow("a part that is no number counts 0") << "1.x.3" << "1.0.3" << 0;
    // Missing parts count 0, so the first part decides here, 104 against 1. A server answer of 104
    // would thus look like a very new version if it reached the comparison.
    QTest::newRow("104 is 104.0.0") << "104" << "1.0.5" << 1;
    QTest::newRow("empty equals 0") << "" << "0.0.0" << 0;
}

void TstFirmwareUpgradeWidget::compareVersion()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    QCOMPARE(makeWidget()->compareVersion(a, b), result);
}

// The shown text is the newer of the device's and the server's PC version; the OTG versions affect
// the plan but are not displayed.
void TstFirmwareUpgradeWidget::decideUpgradePlan_data()
{
    QTest::addColumn<QString>("devicePc");
    QTest::addColumn<QString>("remotePc");
    QTest::addColumn<QString>("deviceOtg");
    QTest::addColumn<QString>("remoteOtg");
    QTest::addColumn<UpgradePlan>("plan");
    QTest::addColumn<QString>("shown");

    QTest::newRow("both newer") << "1.0.4" << "1.0.5" << "1.0.2" << "1.0.3" << Both << "1.0.5";
    QTest::newRow("PC only") << "1.0.4" << "1.0.5" << "1.0.3" << "1.0.3" << PcOnly << "1.0.5";
    QTest::newRow("OTG only shows the device PC version") << "1.0.5" << "1.0.5" << "1.0.2" << "1.0.3" << OtgOnly << "1.0.5";
    QTest::newRow("nothing newer") << "1.0.5" << "1.0.4" << "1.0.3" << "1.0.3" << None << "1.0.5";
    QTest::newRow("device 1.2.0, server 1.3.0 shows 1.3.0") << "1.2.0" << "1.3.0" << "1.0.3" << "1.0.3" << PcOnly << "1.3.0";
    QTest::newRow("device 1.3.0, server 1.2.0 shows 1.3.0") << "1.3.0" << "1.2.0" << "1.0.3" << "1.0.3" << None << "1.3.0";
    // The decision itself takes 104 as an ordinary version and offers both parts. Such an answer
    // has to be stopped earlier, which the "server version 104" row of
    // decisionNeedsBothRepliesAndServerVersions checks.
    QTest::newRow("104 compares as newer") << "1.0.5" << "104" << "1.0.3" << "104" << Both << "104";
    // An empty version compares as 0.0.0, so it is not newer than 1.0.4 and the PC part stays out
    // of the plan.
    QTest::newRow("no server PC version shows the device one") << "1.0.4" << "" << "1.0.2" << "1.0.3" << OtgOnly << "1.0.4";
}

void TstFirmwareUpgradeWidget::decideUpgradePlan()
{
    QFETCH(QString, devicePc);
    QFETCH(QString, remotePc);
    QFETCH(QString, deviceOtg);
    QFETCH(QString, remoteOtg);
    QFETCH(UpgradePlan, plan);
    QFETCH(QString, shown);
    FirmwareUpgradeWidget *widget = makeWidget();
    // The four versions are set directly, so the decision is tested alone, without a reply or a
    // server query.
    widget->m_devicePcVersion = devicePc;
    widget->m_remotePcVersion = remotePc;
    widget->m_deviceOtgVersion = deviceOtg;
    widget->m_remoteOtgVersion = remoteOtg;
    QSignalSpy display(widget, &FirmwareUpgradeWidget::upgradeDisplayMsg);
    QCOMPARE(widget->decideUpgradePlan(), plan);
    QCOMPARE(display.size(), 1);
    QCOMPARE(display.first().at(0).toString(), shown);
    // The second argument tells the receiver whether there is anything to upgrade, so it must be
    // false for plan None.
    QCOMPARE(display.first().at(1).toBool(), plan != None);
}

// The limit lies between 1.1.0, which is blocked, and 1.1.1, which is not. The first and third
// rows keep the other part at 1.2.0, so one old part in the plan is enough to block.
void TstFirmwareUpgradeWidget::tooOldRule_data()
{
    QTest::addColumn<QString>("devicePc");
    QTest::addColumn<QString>("deviceOtg");
    QTest::addColumn<UpgradePlan>("plan");
    QTest::addColumn<bool>("recovering");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("PC 1.0.9 with PcOnly is blocked") << "1.0.9" << "1.2.0" << PcOnly << false << true;
    // A device in recovery has to be upgraded whatever version it had, so the recovery flow lifts
    // the block.
    QTest::newRow("the same in the recovery flow is not") << "1.0.9" << "1.2.0" << PcOnly << true << false;
    QTest::newRow("OTG 1.1.0 is blocked") << "1.2.0" << "1.1.0" << OtgOnly << false << true;
    QTest::newRow("1.1.1 is not too old") << "1.1.1" << "1.1.1" << Both << false << false;
    QTest::newRow("plan None is never blocked") << "1.0.0" << "1.0.0" << None << false << false;
}

void TstFirmwareUpgradeWidget::tooOldRule()
{
    QFETCH(QString, devicePc);
    QFETCH(QString, deviceOtg);
    QFETCH(UpgradePlan, plan);
    QFETCH(bool, recovering);
    QFETCH(bool, blocked);
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_devicePcVersion = devicePc;
    widget->m_deviceOtgVersion = deviceOtg;
    widget->m_remotePcVersion = "1.3.0";
    widget->m_upgradePlan = plan;
    widget->m_autoRecoverRunning = recovering;
    QCOMPARE(widget->isFirmwareTooOld(), blocked);
    widget->updateUIByUpgradeState();
    if (plan != None) {
        // The widget itself need not be on screen here, and isVisible() would be false for each
        // child of a hidden window. isVisibleTo() tells whether the label would show once the
        // widget does.
        QCOMPARE(widget->tooOldLb->isVisibleTo(widget), blocked);
        QCOMPARE(widget->upgradeBar->isClickable(), !blocked);
    }
}

// In the read after an upgrade a version of 0.0.0 is refused until it has come five times in a
// row, since the device may report it before its real version.
void TstFirmwareUpgradeWidget::zeroVersionsAfterAnUpgrade()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    // outside the post-upgrade read a 0.0.0 is taken at once
    widget->onReceiveHIDdata(versionReply(0x000B, 0, 0, 0));
    QCOMPARE(widget->m_devicePcVersion, "0.0.0");

    widget->m_devicePcVersion.clear();
    widget->m_postUpgradeRead = true;
    // Four zero replies raise the count to 4 and leave the version empty; a fifth in a row would
    // be taken.
    for (int i = 1; i <= 4; ++i) {
        widget->onReceiveHIDdata(versionReply(0x000B, 0, 0, 0));
        QCOMPARE(widget->m_devicePcVersion, QString());
        QCOMPARE(widget->m_zeroVersionCount, i);
    }
    // another version resets the count
    widget->onReceiveHIDdata(versionReply(0x0010, 1, 0, 2));
    QCOMPARE(widget->m_deviceOtgVersion, "1.0.2");
    QCOMPARE(widget->m_zeroVersionCount, 0);
    // These are zero replies five to eight since the flag was set. They are still refused because
    // the OTG version in between put the count back to 0; without that reset the first of them
    // would have been accepted.
    for (int i = 1; i <= 4; ++i)
        widget->onReceiveHIDdata(versionReply(0x000B, 0, 0, 0));
    QCOMPARE(widget->m_devicePcVersion, QString());
    widget->onReceiveHIDdata(versionReply(0x000B, 0, 0, 0));
    QCOMPARE(widget->m_devicePcVersion, "0.0.0");
    QCOMPARE(widget->m_zeroVersionCount, 0);
    // the accepted reply completed the post-upgrade read, once the server versions were in
    QTRY_VERIFY(!widget->m_postUpgradeRead);
}

void TstFirmwareUpgradeWidget::decisionNeedsBothRepliesAndServerVersions_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<bool>("otgReply");
    QTest::addColumn<bool>("decided");
    QTest::newRow("both replies decide") << QJsonObject() << true << true;
    QTest::newRow("only the PC reply: nothing is decided") << QJsonObject() << false << false;
    QTest::newRow("server version 104: nothing is decided")
        << TestUpdateServer::faultConfig("upinfo/N6OTG", QJsonObject{{"mode", "status"}}) << true << false;
}

void TstFirmwareUpgradeWidget::decisionNeedsBothRepliesAndServerVersions()
{
    QFETCH(QJsonObject, config);
    QFETCH(bool, otgReply);
    QFETCH(bool, decided);
    // Changes the running server instead of starting another, so the addresses the widget uses
    // stay the same.
    m_server->writeConfig(config);
    FirmwareUpgradeWidget *widget = makeWidget();
    QSignalSpy display(widget, &FirmwareUpgradeWidget::upgradeDisplayMsg);
    widget->onReceiveHIDdata(versionReply(0x000B, 1, 0, 4));
    if (otgReply)
        widget->onReceiveHIDdata(versionReply(0x0010, 1, 0, 2));
    // Waits for the query to end in either way. The rows that expect no decision would otherwise
    // pass simply because the answer had not come yet.
    QTRY_VERIFY(!widget->versionQueryPending());
    // Comes before the comparisons because a failing one returns at once and would leave this
    // configuration to the following cases.
    m_server->writeConfig({});
    QCOMPARE(display.size(), decided ? 1 : 0);
    // Device versions 1.0.4 and 1.0.2 are both behind the default server's 1.1.5 and 1.1.2, hence
    // Both.
    QCOMPARE(widget->m_upgradePlan, decided ? Both : None);
    QCOMPARE(widget->newVerLb->text(), decided ? QString("V1.1.5") : QString("--"));
}

void TstFirmwareUpgradeWidget::decisionWhileUpgradingKeepsThePlan()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_isUpgrading = true;
    widget->m_upgradePlan = PcOnly;
    QSignalSpy display(widget, &FirmwareUpgradeWidget::upgradeDisplayMsg);
    widget->onReceiveHIDdata(versionReply(0x000B, 1, 0, 4));
    widget->onReceiveHIDdata(versionReply(0x0010, 1, 0, 2));
    QTRY_VERIFY(!widget->versionQueryPending());
    QCOMPARE(widget->m_upgradePlan, PcOnly);
    QCOMPARE(display.size(), 0);
    // The line carries both versions, which shows that the replies were stored although the plan
    // was left alone. Changing the plan now would pull it away from under the running upgrade.
    QCOMPARE(g_log.count("[Upgrade] 升级进行中，保持当前升级计划: PcOnly PC版本:1.0.4 OTG版本:1.0.2"), 1);
}

void TstFirmwareUpgradeWidget::repliesAreReadOnlyAsFarAsTheyReach()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    // Has to be running before the first reply, since nobody else would close a box that holds the
    // call in its own event loop.
    BoxCloser boxes;
    // a length byte of 0xFF claims 62 pairs; the report holds 14 and the DFU flag is the first
    widget->onReceiveHIDdata(randomReply(0xFF, 0x1008, 1));
    QTRY_COMPARE(boxes.shown, 1);
    // the same claim in a report cut after the flag's id: nothing is read
    widget->onReceiveHIDdata(randomReply(0xFF, 0x1008, 1).left(7));
    // Gives the closer, which ticks every 20 ms, several chances to find a box if one did come.
    QTest::qWait(100);
    QCOMPARE(boxes.shown, 1);
    // a continuous reply of 10 or 14 bytes holds fewer than three values: not read
    widget->onReceiveHIDdata(versionReply(0x000B, 1, 0, 4, 10));
    widget->onReceiveHIDdata(versionReply(0x000B, 1, 0, 4, 14));
    // The three values fill bytes 9 to 14, so a readable reply needs 9 + 3 * 2 = 15 bytes. At 14
    // bytes only the high byte of the patch is missing, and the reply is still refused as a whole.
    QCOMPARE(widget->m_devicePcVersion, QString());
    widget->onReceiveHIDdata(versionReply(0x000B, 1, 0, 4, 15));
    QCOMPARE(widget->m_devicePcVersion, "1.0.4");
    // byte 5 equal to 2 and unknown commands are dropped
    QByteArray discarded = versionReply(0x0010, 1, 0, 2);
    // Byte 5 is the low byte of the start address, 0x10 in this reply before the change.
    discarded[5] = 2;
    widget->onReceiveHIDdata(discarded);
    QByteArray unknown = versionReply(0x0010, 1, 0, 2);
    // Byte 4 is the command: the continuous replies here carry 6 and the random ones 4, so 7 is
    // neither.
    unknown[4] = 7;
    widget->onReceiveHIDdata(unknown);
    QCOMPARE(widget->m_deviceOtgVersion, QString());
}

void TstFirmwareUpgradeWidget::addresses_data()
{
    QTest::addColumn<DeviceModel>("model");
    QTest::addColumn<QString>("pcVersion");
    QTest::addColumn<QString>("otgVersion");
    QTest::addColumn<QString>("pcImage");
    QTest::addColumn<QString>("otgImage");
    QTest::newRow("N5") << N5 << "upinfo_test.aspx?proj_name=N5MCU" << "upinfo_test.aspx?proj_name=N5OTG"
                        << "dnfile_test.aspx?f_sn=153" << "dnfile_test.aspx?f_sn=154";
    QTest::newRow("N6") << N6 << "upinfo_test.aspx?proj_name=N6MCU" << "upinfo_test.aspx?proj_name=N6OTG"
                        << "dnfile_test.aspx?f_sn=155" << "dnfile_test.aspx?f_sn=156";
}

void TstFirmwareUpgradeWidget::addresses()
{
    QFETCH(DeviceModel, model);
    QFETCH(QString, pcVersion);
    QFETCH(QString, otgVersion);
    QFETCH(QString, pcImage);
    QFETCH(QString, otgImage);
    FirmwareUpgradeWidget *widget = makeWidget();
    // Set directly, because setDeviceModel would also schedule a read of the device.
    widget->m_deviceModel = model;
    // Taken from the running server, so the expected addresses follow whatever server startServer
    // put in place.
    const QString base = m_server->versionService().toString();
    QCOMPARE(widget->pcVersionUrl(), base + pcVersion);
    QCOMPARE(widget->otgVersionUrl(), base + otgVersion);
    QCOMPARE(widget->pcFirmwareDownloadUrl(), base + pcImage);
    QCOMPARE(widget->otgFirmwareDownloadUrl(), base + otgImage);
    // the PC query of this model reaches the server as such
    bool answered = false;
    networking_class::instance()->getVersion(widget->pcVersionUrl(), widget, [&answered](const QString &) { answered = true; });
    QTRY_VERIFY(answered);
    QCOMPARE(m_server->requestTargets().last(), "/" + pcVersion);
}

void TstFirmwareUpgradeWidget::ownFrameBuilder()
{
    // the widget library carries its own ControlMessages, not bound to the panels' library
    void *library = dlopen("libVelmorixFirmwareUpgrade.so", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, so a null here means
    // the widget library is not part of this process under that name.
    QVERIFY(library);
    // A lookup through a handle covers the library and its dependencies, so none of those may
    // export the symbol either.
    QVERIFY(!dlsym(library, "_ZN21VelmorixCustomLibrary15ControlMessages8instanceEv"));
    // Finds the same symbol in the whole process. This guards the check above, which a misspelt
    // name would also pass.
    QVERIFY(dlsym(RTLD_DEFAULT, "_ZN21VelmorixCustomLibrary15ControlMessages8instanceEv"));
    dlclose(library);
}

// Both orders of the same two ids must end with the normal one, so the result cannot depend on how
// a scan happens to list them.
void TstFirmwareUpgradeWidget::otgIdsPreferTheNormalOne_data()
{
    QTest::addColumn<QList<QString>>("paths");
    QTest::newRow("normal first") << QList<QString>{hidPath(0x001F), hidPath(0x0065)};
    QTest::newRow("DFU first") << QList<QString>{hidPath(0x0065), hidPath(0x001F)};
}

void TstFirmwareUpgradeWidget::otgIdsPreferTheNormalOne()
{
    QFETCH(QList<QString>, paths);
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->ConnectingN6(paths);
    QCOMPARE(widget->m_lastDetectedOtgPid, 0x001F);
}

void TstFirmwareUpgradeWidget::bricked()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_deviceModel = N5;
    QSignalSpy bricked(widget, &FirmwareUpgradeWidget::onDeviceBrickedDetected);
    // The upper-case path checks that ids are found whatever the case of the letters. The widget
    // starts as N5, and this id alone moves it to N6.
    widget->ConnectingN6({hidPath(0x00FF).toUpper()});
    QCOMPARE(widget->m_deviceModel, N6);
    QCOMPARE(widget->m_lastDetectedPcPid, 0x00FF);
    QCOMPARE(bricked.size(), 1);
    // the recovery started inside the call and reaches the download once the versions are in
    QCOMPARE(widget->m_upgradePlan, Both);
    // The plan is set inside the call, but the download must wait for the server's answers, hence
    // a retry here and a plain comparison above.
    QTRY_COMPARE(g_log.count("[Upgrade] startDownloadAndUpgrade"), 1);
    QCOMPARE(widget->m_remotePcVersion, "1.1.5");
    // The part is present only in DFU mode, so the upgrade has to address the DFU id and not the
    // normal one.
    QCOMPARE(widget->resolvePcTargetPid(), 0x00FF);
    QVERIFY(widget->isVisible());
    // once per episode
    widget->ConnectingN6({hidPath(0x00FF)});
    QCOMPARE(bricked.size(), 1);
}

void TstFirmwareUpgradeWidget::modelIsReadAnewForEveryPath_data()
{
    QTest::addColumn<QList<QString>>("paths");
    QTest::addColumn<int>("lastPcPid");
    QTest::addColumn<int>("bricked");
    // an N5 widget: 00ff switches it to N6, so a 000e after it is the normal PC part
    QTest::newRow("DFU id first: the normal id after it counts") << QList<QString>{hidPath(0x00FF), hidPath(0x000E)} << 0x000E << 0;
    // 000e is looked at while the model is still N5 and is passed over as another model's. 00ff
    // then switches to N6, but the pass does not go back, so only the DFU id is known at its end.
    QTest::newRow("normal N6 id first: ignored, then bricked") << QList<QString>{hidPath(0x000E), hidPath(0x00FF)} << 0x00FF << 1;
}

void TstFirmwareUpgradeWidget::modelIsReadAnewForEveryPath()
{
    QFETCH(QList<QString>, paths);
    QFETCH(int, lastPcPid);
    QFETCH(int, bricked);
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_deviceModel = N5;
    QSignalSpy brickedSpy(widget, &FirmwareUpgradeWidget::onDeviceBrickedDetected);
    widget->ConnectingN6(paths);
    QCOMPARE(widget->m_deviceModel, N6);
    QCOMPARE(widget->m_lastDetectedPcPid, lastPcPid);
    QCOMPARE(brickedSpy.size(), bricked);
}

void TstFirmwareUpgradeWidget::dfuOnlyWhileUpgradingDoesNotRecover()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_isUpgrading = true;
    QSignalSpy bricked(widget, &FirmwareUpgradeWidget::onDeviceBrickedDetected);
    widget->ConnectingN6({hidPath(0x00FF)});
    QCOMPARE(bricked.size(), 0);
    // The id is still recorded during an upgrade; only the recovery is held back, since a part in
    // DFU mode is expected then.
    QCOMPARE(widget->m_lastDetectedPcPid, 0x00FF);
    // a normal id next to a DFU id is not bricked either
    widget->m_isUpgrading = false;
    widget->ConnectingN6({hidPath(0x00FF), hidPath(0x000E)});
    QCOMPARE(bricked.size(), 0);
}

void TstFirmwareUpgradeWidget::dfuOnlyRightAfterAnUpgradeIsNotBricked()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    const int delay = FirmwareUpgradeWidget::kPostUpgradeReadDelayMs;
    FirmwareUpgradeWidget::kPostUpgradeReadDelayMs = 300;
    // Puts the static delay back on every way out, including the early return of a failing check,
    // so later cases do not run with 300 ms.
    const auto restore = qScopeGuard([delay] { FirmwareUpgradeWidget::kPostUpgradeReadDelayMs = delay; });
    widget->m_isUpgrading = true;
    widget->m_upgradePlan = PcOnly;
    widget->completeUpgrade();
    // The upgrade flag is already down at this point, so it can no longer hold back the recovery.
    // m_leavingDfuAfterUpgrade does that until the post-upgrade read.
    QVERIFY(!widget->m_isUpgrading);
    QSignalSpy bricked(widget, &FirmwareUpgradeWidget::onDeviceBrickedDetected);
    // a scan between the tool's end and the part's return to normal mode still lists its DFU id
    widget->ConnectingN6({hidPath(0x00FF)});
    QCOMPARE(bricked.size(), 0);
    QCOMPARE(g_log.count("[AutoRecover]"), 0);
    // a part still only in DFU mode at the post-upgrade read is bricked
    QTRY_VERIFY(!widget->m_leavingDfuAfterUpgrade);
    widget->ConnectingN6({hidPath(0x00FF)});
    QCOMPARE(bricked.size(), 1);
}

void TstFirmwareUpgradeWidget::otherModelPathIsIgnored()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_deviceModel = N5;
    widget->ConnectingN6({hidPath(0x000E)});
    QCOMPARE(widget->m_lastDetectedPcPid, 0);
    // The manager is one for the whole run, so this also relies on no earlier case having left a
    // connection open.
    QVERIFY(!Parlox::KavroHIDManager::instance()->getConnected());
}

void TstFirmwareUpgradeWidget::modelSwitchDuringAnUpgrade()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    widget->m_isUpgrading = true;
    widget->m_devicePcVersion = "1.0.4";
    widget->m_upgradePlan = Both;
    // During an upgrade only the model changes. Outside one, switchToAModelNotPresent shows the
    // same call clearing both the version and the plan.
    widget->setDeviceModel(N5);
    QCOMPARE(widget->m_deviceModel, N5);
    QCOMPARE(widget->m_devicePcVersion, "1.0.4");
    QCOMPARE(widget->m_upgradePlan, Both);
}

void TstFirmwareUpgradeWidget::normalRoad_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<QStringList>("knob"); // set on the device after the plug
    QTest::newRow("quick server") << QJsonObject() << QStringList();
    // the OTG reply arrives while the PC query waits
    QTest::newRow("slow PC query") << TestUpdateServer::faultConfig("upinfo/N6MCU", QJsonObject{{"mode", "late"}, {"delayMs", 1500}})
                                   << QStringList();
    // the DFU-flag reply's length byte claims more pairs than the report holds
    QTest::newRow("overclaiming random read") << QJsonObject() << QStringList{"hid-overclaim", "on"};
}

void TstFirmwareUpgradeWidget::normalRoad()
{
    QFETCH(QJsonObject, config);
    QFETCH(QStringList, knob);
    startServer(config);
    QCOMPARE(runControl(m_socket, {"plug", "n6"}), 0);
    if (!knob.isEmpty())
        QCOMPARE(runControl(m_socket, knob), 0);
    // Cleared after the plug and the knob, so that the log below holds what the widget caused.
    QCOMPARE(runControl(m_socket, {"hid-clear-log"}), 0);
    FirmwareUpgradeWidget *widget = makeWidget();
    QSignalSpy display(widget, &FirmwareUpgradeWidget::upgradeDisplayMsg);
    // The device's PC part at 1.1.4 is behind the server's 1.1.5 while both OTG versions are
    // 1.1.2, so the plan settles on PcOnly. The long limit leaves room for the late answer of the
    // slow row.
    QTRY_VERIFY_WITH_TIMEOUT(widget->m_upgradePlan == PcOnly && widget->m_remotePcVersion == "1.1.5", 20000);
    // The last signal counts, since the display may be announced more than once on the way.
    QCOMPARE(display.last().at(0).toString(), "1.1.5");
    QCOMPARE(display.last().at(1).toBool(), true);
    QCOMPARE(widget->m_devicePcVersion, "1.1.4");
    QCOMPARE(widget->m_deviceOtgVersion, "1.1.2");
    QCOMPARE(widget->m_remoteOtgVersion, "1.1.2");
    QVERIFY(Parlox::KavroHIDManager::instance()->getConnected());
    const QStringList targets = m_server->requestTargets();
    QVERIFY(targets.contains("/upinfo_test.aspx?proj_name=N6MCU"));
    QVERIFY(targets.contains("/upinfo_test.aspx?proj_name=N6OTG"));

    // what reached the device: the DFU-flag read, then both continuous reads
    QByteArray hidLog;
    QCOMPARE(runControl(m_socket, {"hid-log"}, &hidLog), 0);
    // A byte takes two hex digits and a blank, so 29 characters are the first 10 bytes of the
    // frame (10 * 3 - 1) and the 35 below are the first 12. The rest of the frame is not compared.
    const QByteArray dfuRead = VelmorixCustomLibrary::ControlMessages::buildRandomRead(0x1008).toHex(' ').left(29);
    const QByteArray pcRead = VelmorixCustomLibrary::ControlMessages::buildContinuousRead(0x000B, 3).toHex(' ').left(35);
    const QByteArray otgRead = VelmorixCustomLibrary::ControlMessages::buildContinuousRead(0x0010, 3).toHex(' ').left(35);
    const QByteArray log = hidLog.toLower();
    // Only the first position is tested against -1. A missing PC or OTG read gives -1 too, which
    // already fails the order comparison with the position before it.
    QVERIFY2(log.indexOf(dfuRead) >= 0 && log.indexOf(dfuRead) < log.indexOf(pcRead) && log.indexOf(pcRead) < log.indexOf(otgRead),
             hidLog.constData());

    // The widgets go before the unplug, so none of them reacts to the removal, and the list is
    // cleared so that init does not delete them again.
    qDeleteAll(m_widgets);
    m_widgets.clear();
    QCOMPARE(runControl(m_socket, {"unplug"}), 0);
    startServer();
}

void TstFirmwareUpgradeWidget::dfuFlagOnTheDevice()
{
    // A new server has an empty request list, which the last check on it below needs.
    startServer();
    QCOMPARE(runControl(m_socket, {"plug", "n6"}), 0);
    QCOMPARE(runControl(m_socket, {"dfu-flag", "1"}), 0);
    QCOMPARE(runControl(m_socket, {"hid-clear-log"}), 0);
    // Created before the widget, whose first read brings up the box.
    BoxCloser boxes;
    FirmwareUpgradeWidget *widget = makeWidget();
    QTRY_COMPARE_WITH_TIMEOUT(boxes.shown, 1, 10000);
    QTest::qWait(500); // room for reads that must not come
    QCOMPARE(boxes.shown, 1);

    QByteArray hidLog;
    QCOMPARE(runControl(m_socket, {"hid-log"}, &hidLog), 0);
    const QByteArray log = hidLog.toLower();
    const QByteArray dfuRead = VelmorixCustomLibrary::ControlMessages::buildRandomRead(0x1008).toHex(' ').left(29);
    const QByteArray pcRead = VelmorixCustomLibrary::ControlMessages::buildContinuousRead(0x000B, 3).toHex(' ').left(35);
    const QByteArray otgRead = VelmorixCustomLibrary::ControlMessages::buildContinuousRead(0x0010, 3).toHex(' ').left(35);
    QVERIFY2(log.contains(dfuRead), hidLog.constData());
    QVERIFY2(!log.contains(pcRead) && !log.contains(otgRead), hidLog.constData());
    QCOMPARE(widget->m_devicePcVersion, QString());
    QCOMPARE(widget->m_deviceOtgVersion, QString());
    // The flag ends the sequence before the version reads, and without a version reply no server
    // query starts.
    QVERIFY(m_server->requestTargets().isEmpty());

    qDeleteAll(m_widgets);
    m_widgets.clear();
    QCOMPARE(runControl(m_socket, {"unplug"}), 0);
}

// Through the manager a reply always arrives as the 64-byte read buffer: a continuous reply
// that carries one value is read over its checksum and the zero fill, never past the report
// (the AddressSanitizer build runs this too).
void TstFirmwareUpgradeWidget::shortContinuousRepliesThroughTheManager()
{
    startServer();
    QCOMPARE(runControl(m_socket, {"plug", "n6"}), 0);
    QCOMPARE(runControl(m_socket, {"hid-short-read", "on"}), 0);
    FirmwareUpgradeWidget *widget = makeWidget();
    QTRY_VERIFY_WITH_TIMEOUT(!widget->m_devicePcVersion.isEmpty() && !widget->m_deviceOtgVersion.isEmpty(), 10000);
    // the major is the one value sent; minor and patch come from the checksum and the fill
    static const QRegularExpression oneValue(QStringLiteral("^1\\.-?[0-9]+\\.0$"));
    // The one value lies in bytes 9 and 10, so the minor is read from bytes 11 and 12 and the
    // patch from 13 and 14. The pattern accepts a negative minor and insists on a patch of 0.
    for (const QString &version : {widget->m_devicePcVersion, widget->m_deviceOtgVersion})
        QVERIFY2(oneValue.match(version).hasMatch(), qPrintable(version));
    // Shows that the knob took effect; with full replies these would be the device's real
    // versions.
    QVERIFY(widget->m_devicePcVersion != "1.1.4");
    QVERIFY(widget->m_deviceOtgVersion != "1.1.2");
    // the road goes on to the server queries
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requestTargets().contains("/upinfo_test.aspx?proj_name=N6OTG"), 10000);

    qDeleteAll(m_widgets);
    m_widgets.clear();
    QCOMPARE(runControl(m_socket, {"unplug"}), 0);
}

void TstFirmwareUpgradeWidget::sameModelAddsNothing()
{
    QCOMPARE(runControl(m_socket, {"plug", "n6"}), 0);
    FirmwareUpgradeWidget *widget = makeWidget();
    // after the widget's own reads
    QTRY_VERIFY_WITH_TIMEOUT(widget->m_upgradePlan == PcOnly, 20000);
    QCOMPARE(runControl(m_socket, {"hid-clear-log"}), 0);
    widget->setDeviceModel(N6);
    QTest::qWait(FirmwareUpgradeWidget::kModelSwitchReadDelayMs + 300);
    QByteArray hidLog;
    QCOMPARE(runControl(m_socket, {"hid-log"}, &hidLog), 0);
    // A model switch begins with this read, so its absence is enough to show that none was
    // started.
    const QByteArray dfuRead = VelmorixCustomLibrary::ControlMessages::buildRandomRead(0x1008).toHex(' ').left(29);
    QVERIFY2(!hidLog.toLower().contains(dfuRead), hidLog.constData());
    qDeleteAll(m_widgets);
    m_widgets.clear();
    QCOMPARE(runControl(m_socket, {"unplug"}), 0);
}

void TstFirmwareUpgradeWidget::switchToAModelNotPresent()
{
    QCOMPARE(runControl(m_socket, {"plug", "n6"}), 0);
    FirmwareUpgradeWidget *widget = makeWidget();
    Parlox::KavroHIDManager *hid = Parlox::KavroHIDManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(widget->m_upgradePlan == PcOnly, 20000);
    QCOMPARE(runControl(m_socket, {"hid-clear-log"}), 0);
    widget->setDeviceModel(N5);
    QCOMPARE(widget->m_deviceModel, N5);
    QCOMPARE(widget->m_devicePcVersion, QString());
    // Versions and plan belong to the old model and must not be offered for the new one.
    QCOMPARE(widget->m_upgradePlan, None);
    // the threads stopped and status 0 changed nothing: the link stays marked connected, and
    // the DFU-flag read queued 2000 ms later waits for a send thread
    QVERIFY(hid->getConnected());
    // The logged text says 2000 whatever the delay is set to. Here the read is due after 500 ms,
    // and the limit is 500 + 2000 = 2500 ms.
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("2000 singleShot") == 1, FirmwareUpgradeWidget::kModelSwitchReadDelayMs + 2000);
    QTest::qWait(200);
    QByteArray hidLog;
    QCOMPARE(runControl(m_socket, {"hid-log"}, &hidLog), 0);
    // enumerations ("list") are no traffic
    QByteArrayList traffic;
    for (const QByteArray &line : hidLog.split('\n')) {
        if (!line.trimmed().isEmpty() && !line.trimmed().endsWith(" list"))
            traffic.append(line);
    }
    QVERIFY2(traffic.isEmpty(), hidLog.constData());
    qDeleteAll(m_widgets);
    m_widgets.clear();
    QCOMPARE(runControl(m_socket, {"unplug"}), 0);
}

void TstFirmwareUpgradeWidget::timersDieWithTheWidget()
{
    QCOMPARE(runControl(m_socket, {"plug", "n6"}), 0);
    // Stays alive to keep the link to the device up. A read left behind by one of the deleted
    // widgets would then really reach the device and appear in its log.
    FirmwareUpgradeWidget *first = makeWidget();
    QTRY_VERIFY_WITH_TIMEOUT(first->m_upgradePlan == PcOnly, 20000);
    QCOMPARE(runControl(m_socket, {"hid-clear-log"}), 0);
    // a widget gone before its DFU-flag read, and one gone before its model switch read
    delete new FirmwareUpgradeWidget;
    // Made by hand and not through makeWidget, because it is deleted here and must not remain in
    // m_widgets.
    auto *switched = new FirmwareUpgradeWidget;
    switched->setDeviceModel(N5);
    delete switched;
    QTest::qWait(FirmwareUpgradeWidget::kModelSwitchReadDelayMs + 300);
    QByteArray hidLog;
    QCOMPARE(runControl(m_socket, {"hid-log"}, &hidLog), 0);
    const QByteArray dfuRead = VelmorixCustomLibrary::ControlMessages::buildRandomRead(0x1008).toHex(' ').left(29);
    QVERIFY2(!hidLog.toLower().contains(dfuRead), hidLog.constData());
    qDeleteAll(m_widgets);
    m_widgets.clear();
    QCOMPARE(runControl(m_socket, {"unplug"}), 0);
}

void TstFirmwareUpgradeWidget::otgReactionOfBothStartsOnceAfterItsDelay()
{
    FirmwareUpgradeWidget *widget = makeWidget();
    // Sets up the middle of a Both upgrade: the PC part is done and the OTG image is at hand, so
    // the next step waits for the OTG part to appear.
    widget->m_isUpgrading = true;
    widget->m_pcUpgradeCompleted = true;
    widget->m_upgradePlan = Both;
    widget->m_otgFirmwarePath = "N6_OTG1.0.3.bin";
    // Queued, so the reaction runs from the event loop after ConnectingN6 has returned, not in the
    // middle of its pass over the paths.
    connect(widget, &FirmwareUpgradeWidget::n6otgConnected, widget, &FirmwareUpgradeWidget::onOtgConnectedForBoth,
            Qt::QueuedConnection);
    // lists arrive a scan apart; the first reaction removes the connection
    widget->ConnectingN6({hidPath(0x001F)});
    // Lets the queued reaction run and remove the connection before the second list arrives.
    QTest::qWait(50);
    widget->ConnectingN6({hidPath(0x001F)});
    // About 50 + 900 = 950 ms have passed since the first list, still short of the 1500 ms delay,
    // so a start seen now would be too early.
    QTest::qWait(FirmwareUpgradeWidget::kN6OtgStartDelayMs - 600);
    QCOMPARE(g_log.count("startUpgradeWithExternalTool"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(g_log.count("startUpgradeWithExternalTool pid=1f"), 1, 2000);
    // A start caused by the second list would follow the first by about 50 ms, so 300 ms are
    // enough to catch it.
    QTest::qWait(300);
    QCOMPARE(g_log.count("startUpgradeWithExternalTool"), 1);
}

void TstFirmwareUpgradeWidget::removalAndReturn()
{
    QCOMPARE(runControl(m_socket, {"plug", "n6"}), 0);
    FirmwareUpgradeWidget *widget = makeWidget();
    Parlox::KavroHIDManager *hid = Parlox::KavroHIDManager::instance();
    QTRY_VERIFY_WITH_TIMEOUT(hid->getConnected(), 10000);
    // The first round must be complete before the unplug, so that its reads and queries do not mix
    // with the removal.
    QTRY_VERIFY_WITH_TIMEOUT(widget->m_upgradePlan == PcOnly, 10000);
    QCOMPARE(runControl(m_socket, {"unplug"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("[状态] 设备已断开") == 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!hid->getConnected(), 10000);
    QCOMPARE(runControl(m_socket, {"plug", "n6"}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(hid->getConnected(), 10000);
    // init cleared the log, so the first line comes from the original plug and the second proves
    // that the same widget connected again by itself.
    QTRY_VERIFY_WITH_TIMEOUT(g_log.count("connected N6 successfully!!!") == 2, 10000);
    qDeleteAll(m_widgets);
    m_widgets.clear();
    QCOMPARE(runControl(m_socket, {"unplug"}), 0);
}

void TstFirmwareUpgradeWidget::deletedWhileWaiting_data()
{
    QTest::addColumn<QByteArray>("reply");
    // When true, all four versions are filled in beforehand. The reply of that row has start
    // 0x0020, which is neither of the two version addresses, so it serves only to trigger the
    // decision.
    QTest::addColumn<bool>("versionsKnown");
    // the PC version reply starts the server query, whose answer comes after the deletion
    QTest::newRow("server query") << versionReply(0x000B, 1, 0, 4) << false;
    // the DFU flag on: the modal message box
    QTest::newRow("message box") << randomReply(0x0D, 0x1008, 1) << false;
    // all four versions known: a reply decides the plan, and the view asks the server again
    // for the notes
    QTest::newRow("notes query of the plan's view") << versionReply(0x0020, 1, 0, 4) << true;
}

// The window's closing deletes the panels later, possibly while a server query of theirs is out
// or their message box is up: nothing of the deleted widget is touched afterwards.
void TstFirmwareUpgradeWidget::deletedWhileWaiting()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, versionsKnown);
    constexpr int kLateAnswerMs = 500;
    startServer(TestUpdateServer::faultConfig("upinfo/N6MCU", QJsonObject{{"mode", "late"}, {"delayMs", kLateAnswerMs}}));
    // Turns null when the widget is destroyed, which is how the case sees the deletion.
    QPointer<FirmwareUpgradeWidget> widget = new FirmwareUpgradeWidget;
    if (versionsKnown) {
        widget->m_devicePcVersion = QStringLiteral("1.0.4");
        widget->m_deviceOtgVersion = QStringLiteral("1.0.2");
        widget->m_remotePcVersion = QStringLiteral("1.0.5");
        widget->m_remoteOtgVersion = QStringLiteral("1.0.3");
    }
    bool handled = false;
    // A plain pointer is enough for the first timer, which fires before the one that requests the
    // deletion.
    FirmwareUpgradeWidget *target = widget;
    QTimer::singleShot(0, qApp, [&handled, target, reply] {
        target->onReceiveHIDdata(reply);
        handled = true;
    });
    // In the message box row the first timer's call is still inside the box's event loop when this
    // one fires, so the widget is deleted with its own method on the stack.
    QTimer::singleShot(0, widget, [widget] { widget->deleteLater(); });
    // The flag is set after onReceiveHIDdata returns, so this also shows that the call came back
    // from a deleted widget's box.
    QTRY_VERIFY_WITH_TIMEOUT(handled, 10000);
    QTRY_VERIFY(widget.isNull());
    // the late answer has come and gone
    QTest::qWait(kLateAnswerMs + 500);
    QCOMPARE(g_log.count("Remote PC Firmware Version is"), 0);
    // nothing of the deleted widget is read after the query (with all versions known the plan
    // was decided before the deletion)
    if (!versionsKnown)
        QCOMPARE(g_log.count("[Upgrade]"), 0);
    startServer();
}

// Supplies main with the QApplication that widgets need. The .moc include follows because a
// Q_OBJECT class declared in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TstFirmwareUpgradeWidget)
#include "tst_firmwareupgradewidget.moc"
