#include "hiddenmessagewindow.h"
#include "waitableevent.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

struct Received
{
    quint32 message;
    quintptr wParam;
    Qt::HANDLE thread;
};

} // namespace

class TestMessageWindow : public QObject
{
    Q_OBJECT
private slots:
    void postsFromAnyThreadRunOnTheOwnerLoopInOrder()
    {
        QList<Received> received;
        HiddenMessageWindow window([&](quint32 message, quintptr wParam, qintptr) {
            received.append({message, wParam, QThread::currentThreadId()});
        });
        std::thread poster([&] {
            for (quintptr i = 1; i <= 3; ++i)
                QVERIFY(window.post(0x8003, i));
        });
        poster.join();
        QVERIFY(received.isEmpty()); // nothing runs until the owner's loop turns
        QTRY_COMPARE(received.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(received[i].message, 0x8003u);
            QCOMPARE(received[i].wParam, quintptr(i + 1));
            QCOMPARE(received[i].thread, QThread::currentThreadId());
        }
        QCOMPARE(window.processMessages(), 0);
    }

    void ownLoopOfAThreadWithoutQtLoop()
    {
        std::atomic<int> handledOnOwner{0};
        std::atomic<HiddenMessageWindow *> shared{nullptr};
        std::atomic<bool> done{false};
        std::thread owner([&] {
            const auto ownerId = std::this_thread::get_id();
            HiddenMessageWindow window([&](quint32, quintptr, qintptr) {
                if (std::this_thread::get_id() == ownerId)
                    ++handledOnOwner;
            });
            shared = &window;
            while (handledOnOwner < 2)
                window.processMessages(50);
            QCOMPARE(window.processMessages(), 0);
            done = true;
        });
        QTRY_VERIFY(shared.load());
        QCOMPARE(shared.load()->processMessages(), -1); // not the owner
        shared.load()->post(0x8005);
        shared.load()->post(0x8005);
        owner.join();
        QVERIFY(done);
        QCOMPARE(handledOnOwner.load(), 2);
    }

    void autoResetEventWakesOnce()
    {
        WaitableEvent event(WaitableEvent::Reset::Automatic);
        QVERIFY(!event.wait(0));
        event.set();
        QVERIFY(event.isSet());
        QVERIFY(event.wait(0));
        QVERIFY(!event.isSet());
        QVERIFY(!event.wait(20));
    }

    void manualResetEventStaysSet()
    {
        WaitableEvent event(WaitableEvent::Reset::Manual, true);
        QVERIFY(event.wait(0));
        QVERIFY(event.wait(0));
        event.reset();
        QVERIFY(!event.wait(0));
    }

    void waitForAnyGivesTheFirstSetEvent()
    {
        WaitableEvent stop(WaitableEvent::Reset::Manual);
        WaitableEvent notification(WaitableEvent::Reset::Automatic);
        QCOMPARE(WaitableEvent::waitForAny({&stop, &notification}, 10), WaitableEvent::kTimedOut);

        std::thread setter([&] {
            QThread::msleep(30);
            notification.set();
        });
        QCOMPARE(WaitableEvent::waitForAny({&stop, &notification}), 1);
        setter.join();
        QVERIFY(!notification.isSet());

        notification.set();
        stop.set();
        QCOMPARE(WaitableEvent::waitForAny({&stop, &notification}, 0), 0); // lowest index wins
        QVERIFY(notification.isSet());
        QVERIFY(stop.isSet());
    }
};

QTEST_GUILESS_MAIN(TestMessageWindow)
#include "tst_messagewindow.moc"
