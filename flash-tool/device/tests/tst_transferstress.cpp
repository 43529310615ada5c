#include "devicestate.h"
#include "operatorfixture.h"
#include "paramframe.h"
#include "testprotocol.h"
#include "toolbus.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace KavroFirmwareUpdata;

namespace {

// answers every firmware packet at once, as a device that acknowledges everything
class AnsweringReceiver : public FirmwareReceiver
{
public:
    bool transferRunning() const override { return false; }
    void takePacket(VendorHidInterface &from, const QByteArray &) override
    {
        from.sendReport(VendorHidInterface::toolAnswer(QByteArray::fromHex("C40B00000AFFFF0000")));
        ++packets;
    }
    void takeReset(VendorHidInterface &) override {}

    std::atomic<int> packets{0};
};

} // namespace

// The window hands packet lists over one after the other (some emptied on the way, as a status
// report would) and queues write frames, while the pump transfers and the receive thread
// acknowledges. Built also with ThreadSanitizer over the stack's sources.
class TstTransferStress : public QObject
{
    Q_OBJECT
private slots:
    void handOversWhileThePumpRuns();
};

void TstTransferStress::handOversWhileThePumpRuns()
{
    constexpr int kRounds = 40;
    resetDeviceState();
    HidManager::closeWaitMs = 1;
    DevOperator::headerAnsweredPauseMs = 1;
    DevOperator::firstPacketsPauseMs = 1;
    DevOperator::resetPauseMs = 1;

    BusInterface device(0x3A9E, 0x0100, QStringLiteral("stress"));
    const auto receiver = std::make_shared<AnsweringReceiver>();
    device.model->setFirmwareReceiver(receiver);
    {
        OperatorRun run;
        DevOperator &op = *run.op;
        QSignalSpy ends(&op, &DevOperator::rv200_break_fail_mess);
        QVERIFY(op.openDeviceWithPid(0x0100));
        device_connected = true;
        is_modelconnect = true;
        run.startPump();
        run.startReceiver();

        QRandomGenerator random(20261214);
        for (int round = 0; round < kRounds; ++round) {
            const qsizetype endsBefore = ends.size();
            QList<QByteArray> packets;
            const int size = random.bounded(1, 26);
            for (int i = 0; i < size; ++i)
                packets.append(char(0x4B) + QByteArray(64, char(round)));
            op.sent_count = 0;
            op.packet_list.assign(packets);
            for (int w = 0; w < 3; ++w) {
                WriteRequest frame{};
                const QByteArray bytes = ParamFrame::write(quint16(0x2030 + w), quint16(round));
                std::copy(bytes.begin(), bytes.end(), frame.begin());
                write_queue.append(frame);
            }
            if (round % 3 == 0) {
                // emptied as a status report would; the pump leaves the transfer within one
                // acknowledgement window, before the next hand-over
                QTest::qWait(random.bounded(1, 10));
                op.packet_list.clear();
                op.packet_batch.clear();
                QTest::qWait(DevOperator::kAckWindowMs + 50);
            }
            QTRY_VERIFY_WITH_TIMEOUT(op.packet_list.isEmpty(), 20000);
            // a list that was not emptied on the way had every group answered
            if (round % 3 != 0) {
                for (qsizetype e = endsBefore; e < ends.size(); ++e)
                    QVERIFY(ends[e][0].toInt() != 1);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(write_queue.isEmpty(), 20000);
        QVERIFY(receiver->packets > kRounds);
    }
    resetDeviceState();
}

QTEST_MAIN(TstTransferStress)
#include "tst_transferstress.moc"
