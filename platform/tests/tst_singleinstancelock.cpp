/*
 * Checks that SingleInstanceLock lets one holder at a time own a name within a folder, and that
 * ownership ends with the holder. Rivals are either further lock objects in this process or a
 * child running the flock tool on the same lock file. Such a child creates a ready file once it
 * has the lock, and the tests wait for that file before they compete with it.
 */
#include "childprocess.h"
#include "singleinstancelock.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

using State = SingleInstanceLock::State;

class TstSingleInstanceLock : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and data row, so the counter gives each a folder of its own (lock1,
    // lock2 and so on), apart from the lock files and blockers of the one before.
    void init()
    {
        static int round = 0;
        m_folder = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/lock%1").arg(++round);
        QVERIFY(QDir().mkpath(m_folder));
    }

    void secondHolderInOneProcessWaitsForTheFirst()
    {
        auto first = std::make_unique<SingleInstanceLock>("app", m_folder);
        SingleInstanceLock second("app", m_folder);
        QCOMPARE(first->tryLock(), State::Acquired);
        // Asking again while holding the lock succeeds too and does not shut the owner out.
        QCOMPARE(first->tryLock(), State::Acquired);
        QCOMPARE(second.tryLock(), State::HeldElsewhere);
        QCOMPARE(SingleInstanceLock("other", m_folder).tryLock(), State::Acquired);

        first.reset();
        QCOMPARE(second.tryLock(), State::Acquired);
        QVERIFY(QFile::exists(m_folder + "/app.lock"));
    }

    void waitingFormReturnsOnceTheHolderEnds()
    {
        SingleInstanceLock lock("app", m_folder);
        const QString ready = m_folder + "/ready";
        ChildProcess holder;
        // flock runs the shell once it has the lock, so the ready file proves that it is held. The
        // argument after the script becomes $0, here the path to touch, and exec puts sleep in the
        // shell's place.
        QVERIFY(holder.start("/usr/bin/flock", {lock.filePath(), "/bin/sh", "-c", "touch \"$0\"; exec sleep 60", ready}));
        QTRY_VERIFY(QFile::exists(ready));

        // The value -1 marks a lock() call that has not returned.
        std::atomic<int> state{-1};
        std::thread waiter([&] { state = int(lock.lock()); });
        QTest::qWait(100);
        QCOMPARE(state.load(), -1); // still waiting while the holder lives
        holder.signal(SIGKILL);
        QTRY_COMPARE(state.load(), int(State::Acquired));
        waiter.join();
        QCOMPARE(SingleInstanceLock("app", m_folder).tryLock(), State::HeldElsewhere);
    }

    void otherProcessHoldsTheLockOnlyWhileAlive_data()
    {
        QTest::addColumn<int>("signalToHolder");
        QTest::addColumn<bool>("stillHeld");
        QTest::newRow("running holder keeps it") << 0 << true;
        QTest::newRow("stopped holder keeps it") << int(SIGSTOP) << true;
        QTest::newRow("killed holder loses it") << int(SIGKILL) << false;
    }

    void otherProcessHoldsTheLockOnlyWhileAlive()
    {
        QFETCH(int, signalToHolder);
        QFETCH(bool, stillHeld);

        SingleInstanceLock lock("app", m_folder);
        const QString ready = m_folder + "/ready";
        ChildProcess holder;
        QVERIFY(holder.start("/usr/bin/flock", {lock.filePath(), "/bin/sh", "-c", "touch \"$0\"; exec sleep 60", ready}));
        QTRY_VERIFY(QFile::exists(ready));
        QCOMPARE(lock.tryLock(), State::HeldElsewhere);

        if (signalToHolder != 0) {
            holder.signal(signalToHolder);
            // The kill may take effect a little later, and the lock lasts until the last process
            // sharing the descriptor is gone. A stopped group stays alive, so there is no end to
            // wait for.
            if (signalToHolder == SIGKILL) // flock and the sleep it started share the descriptor
                QTRY_VERIFY(!processGroupIsAlive(holder.pid()));
        }
        QCOMPARE(lock.tryLock(), stillHeld ? State::HeldElsewhere : State::Acquired);
    }

    void childOfTheOwnerDoesNotKeepTheLock()
    {
        auto owner = std::make_unique<SingleInstanceLock>("app", m_folder);
        QCOMPARE(owner->tryLock(), State::Acquired);
        // The child starts while the lock is held. If it inherited the descriptor, the lock would
        // outlast its owner, and the last check, made while the child still runs, would fail.
        ChildProcess child;
        QVERIFY(child.start("/bin/sleep", {"60"}));

        owner.reset();
        QVERIFY(child.isRunning());
        QCOMPARE(SingleInstanceLock("app", m_folder).tryLock(), State::Acquired);
    }

    void lockFileThatCannotBeMadeIsUnavailable_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<bool>("blockerIsFolder");
        QTest::addColumn<QString>("folderBelow");
        QTest::newRow("a folder stands where the file belongs") << "app.lock" << true << "";
        QTest::newRow("a file stands where the folder belongs") << "notafolder" << false << "notafolder";
    }

    void lockFileThatCannotBeMadeIsUnavailable()
    {
        QFETCH(QString, blocker);
        QFETCH(bool, blockerIsFolder);
        QFETCH(QString, folderBelow);

        const QString blockerPath = m_folder + '/' + blocker;
        if (blockerIsFolder) {
            QVERIFY(QDir().mkpath(blockerPath));
        } else {
            QFile file(blockerPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // In the second row the lock file would lie below notafolder, a regular file, so it cannot
        // be created; in the first row app.lock is itself a folder.
        SingleInstanceLock lock("app", folderBelow.isEmpty() ? m_folder : m_folder + '/' + folderBelow);
        QCOMPARE(lock.tryLock(), State::Unavailable);
        QVERIFY(lock.errorString().contains(lock.filePath()));
    }

private:
    QString m_folder;
};

QTEST_GUILESS_MAIN(TstSingleInstanceLock)
#include "tst_singleinstancelock.moc"
