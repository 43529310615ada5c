#include "appdatafolder.h"
#include "hostlog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray logText()
{
    QFile file(HostLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads a FIFO until its text holds `end` or five seconds have passed.
QByteArray readUntil(int fd, const QByteArray &end)
{
    QByteArray text;
    QElapsedTimer clock;
    clock.start();
    while (!text.contains(end) && !clock.hasExpired(5000)) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, n);
    }
    return text;
}

} // namespace

class TstHostLog : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QDir(AppDataFolder::path()).removeRecursively();
    }

    void cleanup()
    {
        qInstallMessageHandler(nullptr);
    }

    void lineFormat_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("milliseconds after a colon") << QTime(9, 5, 7, 42) << "[VstHostServer] Started" << QByteArray("09:05:07:042\t[VstHostServer] Started\r\n");
        QTest::newRow("afternoon, 24 hours") << QTime(23, 59, 59, 999) << "x" << QByteArray("23:59:59:999\tx\r\n");
        QTest::newRow("UTF-8 message") << QTime(0, 0, 0, 0) << "✓ ok" << QByteArray("00:00:00:000\t\xe2\x9c\x93 ok\r\n");
    }

    void lineFormat()
    {
        QFETCH(QTime, time);
        QFETCH(QString, message);
        QFETCH(QByteArray, line);
        QCOMPARE(HostLog::formatLine(time, message), line);
    }

    void everyLevelGoesToTheFileWithoutALevelWord()
    {
        qInstallMessageHandler(HostLog::hostLogMessageHandler);
        qDebug("[PluginHostProcess] one");
        qWarning("two");
        qCritical("three");
        qInfo("four");
        qInstallMessageHandler(nullptr);
        const QList<QByteArray> lines = logText().split('\n');
        QCOMPARE(lines.size(), 5); // four lines and the empty rest
        const QStringList messages{"[PluginHostProcess] one", "two", "three", "four"};
        for (int i = 0; i < 4; ++i) {
            const QRegularExpression pattern("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d\\t" + QRegularExpression::escape(messages[i]) + "\\r$");
            QVERIFY2(pattern.match(QString::fromUtf8(lines[i])).hasMatch(), lines[i].constData());
        }
    }

    void fileAboveTheLimitIsEmptiedFirst_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("5 MiB stays") << HostLog::kMaxLogBytes << false;
        QTest::newRow("5 MiB and one byte is emptied") << HostLog::kMaxLogBytes + 1 << true;
    }

    void fileAboveTheLimitIsEmptiedFirst()
    {
        QFETCH(qint64, size);
        QFETCH(bool, emptied);
        QDir().mkpath(AppDataFolder::logFolder());
        {
            QFile file(HostLog::logFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size));
        }
        HostLog::hostLogMessageHandler(QtWarningMsg, QMessageLogContext(), "next");
        const qint64 lineSize = HostLog::formatLine(QTime(0, 0), "next").size();
        QCOMPARE(QFileInfo(HostLog::logFilePath()).size(), (emptied ? 0 : size) + lineSize);
    }

    void threadsNeverMixTheirLines()
    {
        constexpr int kThreads = 6;
        constexpr int kLines = 200;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                const QString message = QString(100, QChar('a' + t));
                for (int i = 0; i < kLines; ++i)
                    HostLog::hostLogMessageHandler(QtDebugMsg, QMessageLogContext(), message);
            });
        }
        for (auto &thread : threads)
            thread.join();
        const QList<QByteArray> lines = logText().split('\n');
        QCOMPARE(lines.size(), kThreads * kLines + 1);
        for (int i = 0; i < kThreads * kLines; ++i) {
            const QByteArray body = lines[i].mid(13, 100);
            QCOMPARE(body, QByteArray(100, body.at(0)));
            QCOMPARE(lines[i].size(), 13 + 100 + 1);
        }
    }

    // A thread that carries live audio never waits for the log's file: with a FIFO as the file,
    // which blocks every opener until a reader comes, its lines are handed over and it goes
    // on; the lines arrive once the file can be written, and beyond the queue's bound only
    // their count does.
    void realTimeThreadNeverWaitsForTheFile()
    {
        QVERIFY(QDir().mkpath(AppDataFolder::logFolder()));
        QVERIFY(::mkfifo(QFile::encodeName(HostLog::logFilePath()).constData(), 0600) == 0);
        const QString big(1000, QChar('x'));
        // the writer may take up to a queue's worth before it blocks opening the FIFO, so twice
        // the queue's bound is needed for lines to be dropped whatever the threads' timing
        const int kOverTheBound = int(2 * HostLog::kMaxQueuedBytes / big.size()) + 10;
        std::thread([&] {
            HostLog::setRealTimeThread(true);
            HostLog::hostLogMessageHandler(QtDebugMsg, QMessageLogContext(), "first");
            HostLog::hostLogMessageHandler(QtWarningMsg, QMessageLogContext(), "second");
            for (int i = 0; i < kOverTheBound; ++i)
                HostLog::hostLogMessageHandler(QtDebugMsg, QMessageLogContext(), big);
        }).join(); // would never end if the thread opened the FIFO itself
        QVERIFY(!HostLog::waitForHandedOverLines(100));

        const int fd = ::open(QFile::encodeName(HostLog::logFilePath()).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        const QByteArray text = readUntil(fd, "log lines of a real-time thread dropped");
        ::close(fd);
        QVERIFY(HostLog::waitForHandedOverLines(5000));
        const QList<QByteArray> lines = text.split('\n');
        QVERIFY2(lines.size() > 3, text.left(200).constData());
        QVERIFY(lines[0].endsWith("\tfirst\r"));
        QVERIFY(lines[1].endsWith("\tsecond\r"));
        // the queue, and at most one queue's worth taken by the writer before the file opened
        QVERIFY(text.size() <= 2 * HostLog::kMaxQueuedBytes + 200);
        QVERIFY2(text.contains("log lines of a real-time thread dropped"), text.right(200).constData());
    }
};

QTEST_GUILESS_MAIN(TstHostLog)
#include "tst_hostlog.moc"
