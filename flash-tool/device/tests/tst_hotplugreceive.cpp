// The hot-plug path through the device daemon while the receive thread reads and the pump
// writes: a removal and an arrival heard twice, again and again, each time followed by a
// parameter read answered on the reopened device. Also built with ThreadSanitizer over
// instrumented copies of the whole stack (device layer, hid_* code, daemon transport, socket
// client): a race between the notification's close and open and the reading thread fails it.
#include "cdevicemanager.h"
#include "childprocess.h"
#include "devicestate.h"
#include "devicetestsupport.h"
#include "operatorfixture.h"
#include "paramframe.h"
#include "testpaths.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace KavroFirmwareUpdata;
using HidManager = CDeviceManager<CHidBase>;

namespace {

constexpr quint16 kRv200 = 0x0100;
constexpr int kRounds = 15;

int repliesFor(const DevOperator &op, quint16 id)
{
    int count = 0;
    for (const QByteArray &report : op.param_replies.items())
        count += quint8(report[5]) == 4 && quint16(quint8(report[6]) | (quint8(report[7]) << 8)) == id ? 1 : 0;
    return count;
}

} // namespace

class TstHotplugReceive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void doubleArrivalWhileReading();

private:
    bool control(const QStringList &arguments)
    {
        return DeviceTestSupport::runControl(m_socket, arguments, nullptr) == 0;
    }

    QString m_socket;
    std::unique_ptr<ChildProcess> m_daemon;
};

void TstHotplugReceive::initTestCase()
{
    m_socket = DeviceTestSupport::tempPath(QStringLiteral("device.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
    HidManager::closeWaitMs = 1;
    DevOperator::paramReadPauseMs = 1;
    m_daemon = std::make_unique<ChildProcess>();
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket}));
    QTRY_VERIFY(QFile::exists(m_socket));
    QVERIFY(control({"unplug"}));
    QVERIFY(control({"hid-plug", "0x3a9e", "0x0100"}));
}

void TstHotplugReceive::cleanupTestCase()
{
    resetDeviceState();
    DevOperator::paramReadPauseMs = DevOperator::kParamReadPauseMs;
    HidManager::closeWaitMs = HidManager::kCloseWaitMs;
    if (m_daemon)
        QVERIFY(m_daemon->stop());
    QFile::remove(m_socket);
}

void TstHotplugReceive::doubleArrivalWhileReading()
{
    {
        OperatorRun run;
        DevOperator &op = *run.op;
        QVERIFY(!op.createDeviceManager());
        run.startPump();
        run.startReceiver();
        QVERIFY(op.openDeviceByPid(kRv200));
        is_modelconnect = true;
        expected_product_id = kRv200;
        device_connected = true;
        QSignalSpy connected(&op, &DevOperator::connectDevice);
        QSignalSpy disconnected(&op, &DevOperator::disconnectDevice);

        for (int round = 1; round <= kRounds; ++round) {
            // the pump writes and the receive thread reads while the notifications close and open
            param_read_queue.append(readFrame(0x2030));
            QVERIFY(control({"hid-double-arrival", "0x0100"}));
            QTRY_COMPARE(disconnected.size(), round);
            QTRY_COMPARE(connected.size(), 2 * round);
            // and the reopened device answers
            op.param_replies.clear();
            param_read_queue.append(readFrame(0x2031));
            QTRY_COMPARE(repliesFor(op, 0x2031), 1);
        }
        QCOMPARE(op.device_pid.load(), quint32(kRv200));
        QVERIFY(g_device_manager->GetDevice()->HoldsHandle());
    }
}

QTEST_MAIN(TstHotplugReceive)
#include "tst_hotplugreceive.moc"
