#include "dynamiclibrary.h"
#include "hiddenmessagewindow.h"
#include "testpaths.h"
#include "waitableevent.h"

#include <QTest>
#include <QThread>

#include <memory>

#include <atomic>
#include <thread>

class TestMessageWindow : public QObject
{
    Q_OBJECT

    struct Received
    {
        quint32 message;
        quintptr wParam;
        Qt::HANDLE thread;
    };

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

    // The window's owner handles a message and destroys the window at once, while the poster
    // may still be inside post(): the poster must be done with the window by then.
    void ownerDestroysTheWindowRightAfterTheLastMessage()
    {
        constexpr int kRounds = 300;
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<HiddenMessageWindow *> shared{nullptr};
            std::atomic<int> handled{0};
            std::thread owner([&] {
                auto window = std::make_unique<HiddenMessageWindow>([&](quint32, quintptr, qintptr) { ++handled; });
                shared = window.get();
                while (handled < 1)
                    window->processMessages(50);
                window.reset();
            });
            while (!shared.load())
                std::this_thread::yield();
            QVERIFY(shared.load()->post(0x8005));
            owner.join();
            QCOMPARE(handled.load(), 1);
        }
    }

    // A thread's QThread object is often built at the address of one that has gone; the window
    // of the old thread must not take the new thread for its owner.
    void ownerThatHasEndedOwnsNothing()
    {
        for (int round = 0; round < 20; ++round) {
            // QThread::wait() orders the thread's work before its return inside Qt, unseen by
            // the sanitizer: each thread's last step, a release that the test acquires, shows it.
            std::atomic<int> ended{0};
            std::unique_ptr<HiddenMessageWindow> window;
            QThread *first = QThread::create([&] {
                window = std::make_unique<HiddenMessageWindow>([](quint32, quintptr, qintptr) {});
                QVERIFY(window->isOwnerThread());
                ended.store(1, std::memory_order_release);
            });
            first->start();
            QVERIFY(first->wait(5000));
            QCOMPARE(ended.load(std::memory_order_acquire), 1);
            delete first;

            bool ownedBySecond = true;
            QThread *second = QThread::create([&] {
                ownedBySecond = window->isOwnerThread();
                ended.store(2, std::memory_order_release);
            });
            second->start();
            QVERIFY(second->wait(5000));
            QCOMPARE(ended.load(std::memory_order_acquire), 2);
            delete second;
            QVERIFY2(!ownedBySecond, qPrintable(QString::number(round)));
            QVERIFY(!window->isOwnerThread());
            QCOMPARE(window->processMessages(), -1);
            window.reset(); // from another thread once the owner has ended
        }
    }

    // A library that posts with its own copy of the window's code is unloaded while its
    // messages wait; they are still handled, or dropped with the window, and nothing queued
    // runs or frees code of that library.
    void posterLibraryUnloadedWhileItsMessagesWait_data()
    {
        QTest::addColumn<bool>("handleAfterUnload");
        QTest::newRow("handled after the unload") << true;
        QTest::newRow("the window is destroyed with them waiting") << false;
    }
    void posterLibraryUnloadedWhileItsMessagesWait()
    {
        QFETCH(bool, handleAfterUnload);
        QList<quintptr> received;
        auto window = std::make_unique<HiddenMessageWindow>(
            [&](quint32, quintptr wParam, qintptr) { received.append(wParam); });

        DynamicLibrary poster;
        QVERIFY2(poster.load(TestPaths::binFile("libmessageposter.so")), qPrintable(poster.errorString()));
        using PostFn = bool (*)(HiddenMessageWindow *, quint32, quintptr);
        const auto post = reinterpret_cast<PostFn>(poster.resolve("postToWindow"));
        QVERIFY(post);
        QVERIFY(post(window.get(), 0x8003, 1));
        QVERIFY(post(window.get(), 0x8003, 2));
        poster.unload();

        if (handleAfterUnload) {
            QCoreApplication::processEvents();
            QCOMPARE(received, (QList<quintptr>{1, 2}));
        } else {
            window.reset();
            QCoreApplication::processEvents();
            QVERIFY(received.isEmpty());
        }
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
