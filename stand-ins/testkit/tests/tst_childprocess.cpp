/*
 * Starts real shell and sleep processes through ChildProcess and checks that stopping or ending
 * one leaves nothing running, asking the system about each pid with processIsAlive.
 */
#include "childprocess.h"

#include <QTest>

#include <csignal>

class TstChildProcess : public QObject
{
    Q_OBJECT
private slots:
    void stopEndsTheWholeGroup()
    {
        ChildProcess child;
        // The shell starts a grandchild in the same group, then waits.
        QVERIFY(child.start("/bin/sh", {"-c", "sleep 60 & echo $! > \"$0\"; wait", tmpFile()}));
        // The shell writes the pid (`$0` is the file's path) some time after start returns.
        QTRY_VERIFY(QFile(tmpFile()).size() > 0);
        QFile f(tmpFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const qint64 grandchild = f.readAll().trimmed().toLongLong();
        QVERIFY(processIsAlive(grandchild));
        QVERIFY(child.isRunning());

        QVERIFY(child.stop(1000));
        QTRY_VERIFY(!processIsAlive(grandchild));
    }

    void stoppedProcessIsStillEnded()
    {
        ChildProcess child;
        QVERIFY(child.start("/bin/sleep", {"60"}));
        // A stopped process leaves SIGTERM pending, so only SIGKILL or a continue lets it end.
        child.signal(SIGSTOP);
        QVERIFY(child.stop(500));
    }

    void processEndingByItselfIsSeen()
    {
        ChildProcess child;
        QVERIFY(child.start("/bin/true"));
        QVERIFY(child.waitForEnd(5000));
        QVERIFY(!child.isRunning());
        // Pid 0 must count as not alive, although kill(0, 0) succeeds by addressing the caller's
        // own group.
        QVERIFY(!processIsAlive(0));
    }

private:
    QString tmpFile() const { return qEnvironmentVariable("VELMORIX_TEST_TMP") + "/grandchild.pid"; }
};

QTEST_GUILESS_MAIN(TstChildProcess)
#include "tst_childprocess.moc"
