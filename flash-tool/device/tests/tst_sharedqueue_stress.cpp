#include "devicestate.h"

#include <QTest>

#include <random>
#include <set>
#include <thread>

using namespace KavroFirmwareUpdata;

class TstSharedQueueStress : public QObject
{
    Q_OBJECT
private slots:
    void windowAgainstPump();
};

namespace {

WriteRequest frameOf(quint32 number)
{
    WriteRequest frame{};
    memcpy(frame.data(), &number, sizeof number);
    return frame;
}

quint32 numberOf(const WriteRequest &frame)
{
    quint32 number;
    memcpy(&number, frame.data(), sizeof number);
    return number;
}

} // namespace

// A window appends numbered frames and now and then empties the queue; the pump sends the head
// and then removes the frame it sent. Every frame is sent once or dropped by an emptying, none
// is sent twice, and the order holds.
void TstSharedQueueStress::windowAgainstPump()
{
    constexpr quint32 kFrames = 50000;
    resetDeviceState();
    std::atomic<bool> windowDone{false};
    QList<quint32> sent;
    std::set<quint32> dropped;

    std::thread pump([&] {
        while (true) {
            const auto head = write_queue.head();
            if (!head) {
                if (windowDone)
                    return;
                std::this_thread::yield();
                continue;
            }
            sent.append(numberOf(head->value)); // the send, which takes a while
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            write_queue.removeSent(head->sequence);
        }
    });
    std::thread window([&] {
        std::mt19937 random(7);
        for (quint32 n = 1; n <= kFrames; ++n) {
            write_queue.append(frameOf(n));
            if (random() % 100 == 0) {
                for (const WriteRequest &frame : write_queue.clear())
                    dropped.insert(numberOf(frame));
            }
        }
        windowDone = true;
    });
    window.join();
    pump.join();

    QVERIFY(write_queue.isEmpty());
    std::set<quint32> seen;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QVERIFY2(seen.insert(sent[i]).second, qPrintable(QStringLiteral("frame %1 sent twice").arg(sent[i])));
        if (i > 0)
            QVERIFY2(sent[i] > sent[i - 1], "order lost");
    }
    for (quint32 n = 1; n <= kFrames; ++n)
        QVERIFY2(seen.count(n) || dropped.count(n), qPrintable(QStringLiteral("frame %1 lost").arg(n)));
    QVERIFY(!dropped.empty());
}

QTEST_GUILESS_MAIN(TstSharedQueueStress)
#include "tst_sharedqueue_stress.moc"
