/*
 * Checks NamedLock between two objects of this process and against other processes that lock the
 * same file with the flock tool. startHolder() provides a process that keeps the lock, while short
 * "flock -n" runs probe whether the file is locked, without going through NamedLock. The tests
 * share one temporary folder and stay apart by using different lock names.
 */
#include "childprocess.h"
#include "namedlock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class TestNamedLock : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // A process of its own holding the lock file; returns once it holds it.
    bool startHolder(ChildProcess &holder, const QString &filePath)
    {
        const QString ready = m_dir.filePath(QStringLiteral("ready"));
        // A file left by an earlier call would end the wait below before the new holder has the
        // lock.
        QFile::remove(ready);
        // flock runs the command only once it has the lock, so the ready file cannot appear
        // earlier. The shell receives that file's path as $0, and exec puts sleep in the shell's
        // place instead of adding another process.
        if (!holder.start(QStringLiteral("/usr/bin/flock"),
                          {filePath, QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                           QStringLiteral("touch \"$0\"; exec sleep 60"), ready}))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(ready) && clock.elapsed() < 10000)
            QTest::qWait(10);
        return QFile::exists(ready);
    }

private slots:
    void sameNameInOneProcessIsReentered()
    {
        NamedLock first(QStringLiteral("KavroVstEditor_a"), m_dir.path());
        NamedLock second(QStringLiteral("KavroVstEditor_a"), m_dir.path());
        QCOMPARE(first.tryLock(), NamedLock::State::Acquired);
        QCOMPARE(second.tryLock(), NamedLock::State::Acquired);

        // the file stays locked while either holds it
        first.unlock();
        ChildProcess prober;
        QVERIFY(prober.start(QStringLiteral("/usr/bin/flock"), {QStringLiteral("-n"), second.filePath(), QStringLiteral("true")}));
        QVERIFY(prober.waitForEnd(10000));
        // With -n, flock exits with 1 when the file is locked; when it is free, it runs "true" and
        // passes on its 0.
        QCOMPARE(prober.process().exitCode(), 1);

        second.unlock();
        ChildProcess prober2;
        QVERIFY(prober2.start(QStringLiteral("/usr/bin/flock"), {QStringLiteral("-n"), second.filePath(), QStringLiteral("true")}));
        QVERIFY(prober2.waitForEnd(10000));
        QCOMPARE(prober2.process().exitCode(), 0);
    }

    void otherNamesAreIndependent()
    {
        NamedLock a(QStringLiteral("KavroVstEditor_b"), m_dir.path());
        NamedLock b(QStringLiteral("KavroVstEditor_c"), m_dir.path());
        QCOMPARE(a.tryLock(), NamedLock::State::Acquired);
        QCOMPARE(b.tryLock(), NamedLock::State::Acquired);
        QVERIFY(a.isLocked() && b.isLocked());
    }

    void otherProcessHoldsItUntilItEnds_data()
    {
        QTest::addColumn<int>("signalToHolder");
        QTest::addColumn<bool>("heldAfterwards");
        // A signal of 0 means that none is sent.
        QTest::newRow("running holder keeps it") << 0 << true;
        QTest::newRow("crashed holder leaves it free") << int(SIGSEGV) << false;
        QTest::newRow("killed holder leaves it free") << int(SIGKILL) << false;
    }

    void otherProcessHoldsItUntilItEnds()
    {
        QFETCH(int, signalToHolder);
        QFETCH(bool, heldAfterwards);
        NamedLock lock(QStringLiteral("KavroVstEditor_d"), m_dir.path());
        ChildProcess holder;
        // The rows use one lock file, so a holder surviving from an earlier row would keep this
        // one waiting, and startHolder() would give up after 10 s.
        QVERIFY(startHolder(holder, lock.filePath()));
        QCOMPARE(lock.tryLock(), NamedLock::State::HeldElsewhere);
        QVERIFY(!lock.isLocked());
        if (signalToHolder) {
            holder.signal(signalToHolder);
            // The command started by flock inherits the locked descriptor, so the lock is free
            // only when flock and sleep have both ended. Hence the wait for the whole process
            // group.
            QTRY_VERIFY(!processGroupIsAlive(holder.pid()));
        }
        QCOMPARE(lock.tryLock(), heldAfterwards ? NamedLock::State::HeldElsewhere : NamedLock::State::Acquired);
    }

    void folderThatCannotBeMadeIsUnavailable()
    {
        // A regular file stands where the lock's folder should be, so making the folder fails for
        // any user, root included.
        QFile blocker(m_dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        NamedLock lock(QStringLiteral("x"), blocker.fileName());
        QCOMPARE(lock.tryLock(), NamedLock::State::Unavailable);
        QVERIFY(!lock.errorString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNamedLock)
#include "tst_namedlock.moc"
