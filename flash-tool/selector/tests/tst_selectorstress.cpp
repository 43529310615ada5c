// The selector's poll on the GUI thread while the shared operator's send pump and a receive
// thread talk to an open microphone, as after a return from a model window; devices come and go
// meanwhile. Also built with ThreadSanitizer (tst_selectorstress_tsan).
#include "childprocess.h"
#include "devicestate.h"
#include "devicetestsupport.h"
#include "devoperator.h"
#include "dfu_thread.h"
#include "mainwindow.h"
#include "send_receive_massage_control.h"
#include "testpaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace KavroFirmwareUpdata;
using DeviceTestSupport::runControl;
using DeviceTestSupport::tempPath;

namespace {

constexpr quint16 kRv200 = 0x0100;
constexpr int kRunMs = 1500;
constexpr int kWriteEveryMs = 5;

} // namespace

class TstSelectorStress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pollBesideThePump();

private:
    bool control(const QStringList &arguments, QByteArray *output = nullptr)
    {
        return runControl(m_socket, arguments, output) == 0;
    }

    QString m_socket;
    std::unique_ptr<ChildProcess> m_daemon;
};

void TstSelectorStress::initTestCase()
{
    m_socket = tempPath(QStringLiteral("device.sock"));
    qputenv("VELMORIX_DEVICE", QFile::encodeName(m_socket));
    m_daemon = std::make_unique<ChildProcess>();
    QVERIFY(m_daemon->start(TestPaths::binFile("velmorix-device"), {"--socket", m_socket, "--unplugged"}));
    QTRY_VERIFY(QFile::exists(m_socket));
    // the pacing is not what this tests
    DevOperator::writePauseMs = 1;
}

void TstSelectorStress::cleanupTestCase()
{
    DevOperator::writePauseMs = DevOperator::kWritePauseMs;
    QVERIFY(m_daemon->stop());
    QFile::remove(m_socket);
}

void TstSelectorStress::pollBesideThePump()
{
    resetDeviceState();
    QVERIFY(control({"hid-plug", "0x3a9e", "0x0100"}));
    QVERIFY(control({"hid-plug", "0x3a9e", "0x0101"}));
    auto window = std::make_unique<MainWindow>();
    window->show();
    QTRY_COMPARE(window->present_pids, QList<quint32>({0x0101, kRv200}));

    // what a model window does with the shared operator: open its device, run the pump and a
    // receive thread
    DevOperator *op = g_dev_operator;
    QVERIFY(op);
    QSignalSpy polls(window->poll_timer, &QTimer::timeout);
    QTRY_VERIFY(op->openDeviceByPid(kRv200));
    is_modelconnect = true;
    expected_product_id = kRv200;
    device_connected = true;
    QMetaObject::invokeMethod(op, "rv200_startSendMsg", Qt::QueuedConnection);
    DFU_thread receiver;
    receiver.dev_operator = op;
    receiver.start();

    QElapsedTimer run;
    run.start();
    int writes = 0;
    bool tzs300 = false;
    while (run.elapsed() < kRunMs) {
        send_receive_massage_control().send_mute(writes % 2);
        ++writes;
        if (writes % 40 == 0) {
            tzs300 = !tzs300;
            QVERIFY(control({tzs300 ? "hid-plug" : "hid-unplug", "0x31b2", "0x0011"}));
        }
        QTest::qWait(kWriteEveryMs);
    }
    QVERIFY(polls.size() >= 10);
    // the device heard the writes, and the poll still reads what is present
    QTRY_VERIFY(write_queue.items().isEmpty());
    QByteArray log;
    QVERIFY(control({"hid-log", "0x3a9e:0x0100"}, &log));
    QVERIFY(log.count(" out ") >= 10);
    QVERIFY(control({"hid-unplug", "0x3a9e", "0x0101"}));
    const QList<quint32> expected = tzs300 ? QList<quint32>{0x0011, kRv200} : QList<quint32>{kRv200};
    QTRY_COMPARE(window->present_pids, expected);

    receiver.requestStop();
    receiver.wait();
    // the window's end stops the pump and its thread
    window.reset();
    QCOMPARE(g_dev_operator.load(), nullptr);
    resetDeviceState();
}

QTEST_MAIN(TstSelectorStress)
#include "tst_selectorstress.moc"
