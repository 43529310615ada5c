#include "childprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSharedMemory>
#include <QTest>

#include <csignal>
#include <sys/ipc.h>
#include <sys/shm.h>

// Real processes running the application's start-up (singleinstanceprobe.cpp).
class TstSingleInstanceProcesses : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Every case its own session: home, runtime folder (where the lock, the local server and
        // the marker's key file live) and temporary folder.
        static int round = 0;
        m_root = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/session%1").arg(++round);
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const QString folder = m_root + '/' + QString::fromLatin1(name).toLower();
            QVERIFY(QDir().mkpath(folder));
            m_env.insert(name, folder);
        }
        QVERIFY(QFile::setPermissions(m_root + "/xdg_runtime_dir", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_env.remove("XDG_DATA_HOME"); // the data folder, and so the log, under each home
        m_env.insert("VELMORIX_PROBE_EVENTS", m_root + "/events");
    }

    void secondStartActivatesTheFirst()
    {
        ChildProcess first;
        startFirst(first);
        for (int round = 1; round <= 2; ++round) {
            ChildProcess later;
            startLater(later);
            QTRY_COMPARE(events().count(event("activated", first)), round);
            QTRY_COMPARE(events().count(event("minimised", first)), round);
        }

        // Every start logged into the same file, the short-lived ones included.
        const QByteArray firstLine = "  [probe] started " + QByteArray::number(first.pid()) + "\r\n";
        QVERIFY(first.stop());
        const QByteArray log = logContent();
        QCOMPARE(log.count("  [probe] started "), 3);
        QVERIFY(log.contains(firstLine));
    }

    void eachUserHasTheirOwnInstance()
    {
        // another user: own home and runtime folder, the machine's temporary folder shared
        QProcessEnvironment other = m_env;
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = m_root + "/other/" + QString::fromLatin1(name).toLower();
            QVERIFY(QDir().mkpath(folder));
            other.insert(name, folder);
        }
        QVERIFY(QFile::setPermissions(other.value("XDG_RUNTIME_DIR"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        ChildProcess mine;
        startFirst(mine);
        ChildProcess theirs;
        startFirst(theirs, other);
        ChildProcess myLater;
        startLater(myLater);
        QTRY_COMPARE(events().count(event("activated", mine)), 1);
        ChildProcess theirLater;
        startLater(theirLater, other);
        QTRY_COMPARE(events().count(event("activated", theirs)), 1);
        QCOMPARE(events().count(event("activated", mine)), 1);

        // each made a marker of their own
        QVERIFY(theirs.stop());
        QFile theirLog(logFolder(other) + "/KavroVelmorixLog.txt");
        QVERIFY(theirLog.open(QIODevice::ReadOnly));
        const QByteArray log = theirLog.readAll();
        QVERIFY2(!log.contains("Instance marker not created"), log.constData());
    }

    void killedFirstIsReplacedByTheNextStart()
    {
        ChildProcess first;
        startFirst(first);
        first.signal(SIGKILL);
        QVERIFY(first.waitForEnd(5000));

        ChildProcess next;
        startFirst(next);
        ChildProcess later;
        startLater(later);
        QTRY_COMPARE(events().count(event("activated", next)), 1);

        // The marker the killed one left behind was cleared and made anew.
        QVERIFY(next.stop());
        const QByteArray log = logContent();
        QVERIFY(log.contains("  [probe] started "));
        QVERIFY2(!log.contains("Instance marker not created"), log.constData());
    }

    void markerStillAttachedByADeadOwnerIsClearedOnceFree()
    {
        // A killed owner's memory can still hold its marker after its lock was released: this
        // process plays that owner, holding the marker without the lock.
        const QByteArray tmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_env.value("TMPDIR").toLocal8Bit()); // where the marker's key file lives
        QSharedMemory stale(m_env.value("XDG_RUNTIME_DIR") + "/KavroVelmorix2x2");
        qputenv("TMPDIR", tmp);
        bool created = stale.create(1);
        if (!created && stale.error() == QSharedMemory::AlreadyExists) {
            // a segment an earlier run left under the same key (its key file's inode reused)
            if (stale.attach())
                stale.detach();
            created = stale.create(1);
        }
        QVERIFY2(created, qPrintable(stale.errorString()));
        const int id = ::shmget(::ftok(QFile::encodeName(stale.nativeKey()).constData(), 'Q'), 0, 0);
        QVERIFY(id >= 0);

        // once the next start has tried to clear it, the old owner's memory goes
        ChildProcess next;
        QVERIFY(next.start(probe(), {}, m_env));
        QTRY_VERIFY_WITH_TIMEOUT(lastAttachOrDetachBy(id) == next.pid(), 10000);
        QVERIFY(stale.detach());
        QTRY_VERIFY_WITH_TIMEOUT(events().contains(event("first", next)), 10000);

        QVERIFY(next.stop());
        const QByteArray log = logContent();
        QVERIFY2(!log.contains("Instance marker not created"), log.constData());
    }

    void lockHeldWithoutServerStillEnds()
    {
        const QString ready = m_root + "/ready";
        ChildProcess holder;
        QVERIFY(holder.start("/usr/bin/flock", {m_env.value("XDG_RUNTIME_DIR") + "/KavroVelmorix2x2.lock",
                                                "/bin/sh", "-c", "touch \"$0\"; exec sleep 60", ready}));
        QTRY_VERIFY(QFile::exists(ready));

        ChildProcess later;
        startLater(later);
    }

    void stoppedFirstKeepsItsPlace()
    {
        ChildProcess first;
        startFirst(first);
        first.signal(SIGSTOP);

        ChildProcess later;
        startLater(later);
        QCOMPARE(events().count(event("first", later)), 0);
        QVERIFY(first.isRunning());

        // The request waited for it.
        first.signal(SIGCONT);
        QTRY_COMPARE(events().count(event("activated", first)), 1);
    }

    void withoutLockTheAnswerDecides()
    {
        // Nothing can lock a folder: every start finds the lock unavailable.
        QVERIFY(QDir().mkpath(m_env.value("XDG_RUNTIME_DIR") + "/KavroVelmorix2x2.lock"));

        ChildProcess first;
        startFirst(first);
        ChildProcess later;
        startLater(later);
        QTRY_COMPARE(events().count(event("activated", first)), 1);

        QVERIFY(first.stop());
        QVERIFY(logContent().contains("Warning: [SingleInstanceActivation] Instance lock unavailable"));
    }

    void unseekableLogFileDoesNotHangTheStart()
    {
        // The file raises a warning of its own while a line is written.
        const QString folder = logFolder(m_env);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link("/dev/null", folder + "/KavroVelmorixLog.txt"));

        ChildProcess first;
        startFirst(first);
        ChildProcess later;
        startLater(later);
    }

private:
    static QString probe() { return QCoreApplication::applicationDirPath() + "/singleinstanceprobe"; }

    // the application's log folder for a process of env (no XDG_DATA_HOME: under its home)
    static QString logFolder(const QProcessEnvironment &env)
    {
        return env.value("HOME") + "/.local/share/KavroVelmorix2x2/Log";
    }

    static qint64 lastAttachOrDetachBy(int segmentId)
    {
        struct shmid_ds state{};
        return ::shmctl(segmentId, IPC_STAT, &state) == 0 ? state.shm_lpid : 0;
    }

    static QByteArray event(const char *what, const ChildProcess &process)
    {
        return QByteArray(what) + ' ' + QByteArray::number(process.pid());
    }

    QList<QByteArray> events() const
    {
        QFile file(m_env.value("VELMORIX_PROBE_EVENTS"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    }

    QByteArray logContent() const
    {
        QFile file(logFolder(m_env) + "/KavroVelmorixLog.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void startFirst(ChildProcess &process, const QProcessEnvironment &env = {})
    {
        QVERIFY(process.start(probe(), {}, env.isEmpty() ? m_env : env));
        QTRY_VERIFY_WITH_TIMEOUT(events().contains(event("first", process)), 10000);
    }

    // A later start sends its request and ends with 0 by itself.
    void startLater(ChildProcess &process, const QProcessEnvironment &env = {})
    {
        QVERIFY(process.start(probe(), {}, env.isEmpty() ? m_env : env));
        QVERIFY(process.waitForEnd(10000));
        QCOMPARE(process.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.process().exitCode(), 0);
        QVERIFY(events().contains(event("later", process)));
    }

    QString m_root;
    QProcessEnvironment m_env;
};

QTEST_GUILESS_MAIN(TstSingleInstanceProcesses)
#include "tst_singleinstanceprocesses.moc"
