/*
 * Writes through LogFile into real folders and reads the files back byte by byte, to check the
 * line format, the size limit, writing from several threads and recovery after a failed open.
 * init() gives each test row its own path, whose folders the log or the test has to make. Lines
 * may wait in a buffer, so the content is read only after flush() or once the log object is gone.
 * The size tests stretch the file to lengths around kMaxFileBytes with setSize() instead of
 * writing that much.
 */
#include "logfile.h"
#include "logline.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The level may be empty, as it is for info lines, which leaves two blanks between time and
// message. The text must come without its line end.
const QRegularExpression kLinePattern(
    QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) (Debug:|Warning:|Critical:|Fatal:|) (.*)$)"),
    QRegularExpression::DotMatchesEverythingOption);

// A file that cannot be opened gives the same empty result as an empty one, so callers compare the
// content with what they expect.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opens for reading and writing because WriteOnly alone would empty the file first. A missing file
// is created, but not its folder. A failing QVERIFY marks the test as failed and returns from this
// helper only.
void setSize(const QString &path, qint64 bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(bytes));
}

} // namespace

class TstLogFile : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        static int round = 0;
        // The counter keeps rows of one run apart, so no row appends to the file of another.
        m_folder = qEnvironmentVariable("VELMORIX_TEST_TMP") + QStringLiteral("/log%1/a/b/Log").arg(++round);
    }

    void lineHasTimeLevelMessageAndCrLf_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("afterTime");
        QTest::newRow("debug") << int(QtDebugMsg) << "hello" << QByteArray(" Debug: hello\r\n");
        QTest::newRow("info has two blanks") << int(QtInfoMsg) << "hello" << QByteArray("  hello\r\n");
        QTest::newRow("warning") << int(QtWarningMsg) << "hello" << QByteArray(" Warning: hello\r\n");
        QTest::newRow("critical") << int(QtCriticalMsg) << "hello" << QByteArray(" Critical: hello\r\n");
        QTest::newRow("fatal") << int(QtFatalMsg) << "hello" << QByteArray(" Fatal: hello\r\n");
        QTest::newRow("placeholders in the message stay") << int(QtWarningMsg) << "50%1 %2 done"
                                                         << QByteArray(" Warning: 50%1 %2 done\r\n");
        QTest::newRow("non-ASCII text as UTF-8") << int(QtDebugMsg) << QString::fromUtf8("中文 ü")
                                                 << QByteArray(" Debug: 中文 ü\r\n");
        QTest::newRow("empty message") << int(QtDebugMsg) << QString() << QByteArray(" Debug: \r\n");
        // a huge message is cut: written whole it would take the file past its limit
        const QString longest(LogLine::kMaxMessageChars, QLatin1Char('a'));
        QTest::newRow("the longest message is whole") << int(QtDebugMsg) << longest << " Debug: " + longest.toUtf8() + "\r\n";
        QTest::newRow("one character more is cut") << int(QtDebugMsg) << longest + "b"
                                                   << " Debug: " + longest.toUtf8() + " ... (1 more characters)\r\n";
        // The message has 25,000,000 characters, 50 MB as UTF-16. The first 8,192 are kept, and
        // 25,000,000 - 8,192 = 24,991,808 are reported as left out.
        QTest::newRow("50 MB is cut") << int(QtWarningMsg) << QString(25 * 1000 * 1000, QLatin1Char('a'))
                                      << " Warning: " + longest.toUtf8() + " ... (24991808 more characters)\r\n";
        const QString pair = QString::fromUtf8("\xF0\x9F\x8E\xB5"); // one character, two UTF-16 units
        // The limit falls between the two units of the last character: 8,191 letters plus 2 units
        // make 8,193. The cut moves back to 8,191, so 2 are reported, not 1.
        QTest::newRow("a character is never cut in half")
            << int(QtDebugMsg) << longest.left(LogLine::kMaxMessageChars - 1) + pair
            << " Debug: " + longest.left(LogLine::kMaxMessageChars - 1).toUtf8() + " ... (2 more characters)\r\n";
    }

    void lineHasTimeLevelMessageAndCrLf()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(QByteArray, afterTime);

        // The log writes whole seconds, so a line written at 12:00:05.700 reads 12:00:05 and would
        // seem older than a start taken at 12:00:05.600. The extra second on this side allows for
        // that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        {
            // The inner scope destroys the log, so that its line is in the file before it is read.
            LogFile log(m_folder);
            log.write(QtMsgType(type), message);
        }
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);

        const QByteArray content = readAll(m_folder + "/KavroVelmorixLog.txt");
        // The time stamp yyyy-MM-dd hh:mm:ss takes 19 bytes; everything after it is compared
        // exactly, line end included.
        QCOMPARE(content.mid(19), afterTime);
        const QDateTime time = QDateTime::fromString(QString::fromLatin1(content.left(19)), "yyyy-MM-dd hh:mm:ss");
        QVERIFY2(time.isValid(), content.constData());
        QVERIFY(time >= before && time <= after);
    }

    void fileAboveTheLimitIsCutBackToEmpty_data()
    {
        QTest::addColumn<qint64>("bytesBefore");
        QTest::addColumn<bool>("alreadyOpen");
        QTest::addColumn<bool>("cut");
        // The limit itself is still allowed. The check looks at the size before the new line is
        // added, so a kept file ends up longer than the limit by that line.
        QTest::newRow("exactly the limit when opening is kept") << LogFile::kMaxFileBytes << false << false;
        QTest::newRow("one byte over when opening is emptied") << LogFile::kMaxFileBytes + 1 << false << true;
        QTest::newRow("exactly the limit while open is kept") << LogFile::kMaxFileBytes << true << false;
        QTest::newRow("one byte over while open is emptied") << LogFile::kMaxFileBytes + 1 << true << true;
        QTest::newRow("small file is appended to") << qint64(10) << false << false;
    }

    void fileAboveTheLimitIsCutBackToEmpty()
    {
        QFETCH(qint64, bytesBefore);
        QFETCH(bool, alreadyOpen);
        QFETCH(bool, cut);

        const QString path = m_folder + "/KavroVelmorixLog.txt";
        QVERIFY(QDir().mkpath(m_folder));
        {
            LogFile log(m_folder);
            if (alreadyOpen) {
                // the log's own line brings the file to bytesBefore: the size is counted while open
                const qint64 openedLineBytes = QByteArray("yyyy-MM-dd hh:mm:ss Debug: opened\r\n").size();
                // The opening line takes 35 bytes, so for one byte over the limit the file starts
                // at the limit - 34. That is still within bounds, so this line is appended, and
                // only the next write finds the file too long.
                setSize(path, bytesBefore - openedLineBytes);
                log.write(QtDebugMsg, "opened");
                log.flush();
                QCOMPARE(QFileInfo(path).size(), bytesBefore);
            } else {
                setSize(path, bytesBefore);
            }
            log.write(QtWarningMsg, "measured line");
        }
        const QByteArray content = readAll(path);
        QVERIFY(content.endsWith(" Warning: measured line\r\n"));
        const qint64 lineBytes = QByteArray("yyyy-MM-dd hh:mm:ss Warning: measured line\r\n").size();
        // When the file is cut, the new line of 44 bytes is all that remains; the old content goes
        // completely, not just its oldest part.
        QCOMPARE(content.size(), cut ? lineBytes : bytesBefore + lineBytes);
    }

    void fileGrownByAnotherWriterIsCutBack()
    {
        const QString path = m_folder + "/KavroVelmorixLog.txt";
        LogFile log(m_folder);
        // Also makes the folder and the file, without which setSize() could not open the path.
        log.write(QtDebugMsg, "opened");
        // another process appends to the same file past the limit meanwhile
        setSize(path, LogFile::kMaxFileBytes + 1);
        // The log's own count of bytes would still be tiny here, so the cut only happens if the
        // real size of the file is looked at.
        log.write(QtWarningMsg, "measured line");
        log.flush();
        const QByteArray content = readAll(path);
        QVERIFY(content.endsWith(" Warning: measured line\r\n"));
        QCOMPARE(content.size(), QByteArray("yyyy-MM-dd hh:mm:ss Warning: measured line\r\n").size());
    }

    void severalWritersOfOneFileKeepTheLimit()
    {
        // one log object per process, each with its own descriptor, all appending at once
        constexpr int kWriters = 4;
        const QString line(1000, QChar('x'));
        // one and a half times the limit each, all at once
        const qint64 linesPerWriter = 3 * LogFile::kMaxFileBytes / 2 / line.size();
        std::latch started(kWriters);
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&] {
                LogFile log(m_folder);
                // Holds every writer until all four logs exist, so that their writing overlaps.
                started.arrive_and_wait();
                for (qint64 i = 0; i < linesPerWriter; ++i)
                    log.write(QtDebugMsg, line);
            });
        }
        for (std::thread &writer : writers)
            writer.join();
        // a writer may add what it buffered between its check and its flush
        const qint64 slack = kWriters * LogFile::kFlushEveryLines * (line.size() + 64);
        const qint64 size = QFileInfo(m_folder + "/KavroVelmorixLog.txt").size();
        QVERIFY2(size <= LogFile::kMaxFileBytes + slack, qPrintable(QString::number(size)));
    }

    void writersOnSeveralThreadsNeverInterleave()
    {
        constexpr int kThreads = 8;
        constexpr int kLinesPerThread = 400;
        {
            // One log shared by all threads, so its own locking is under test here, unlike above,
            // where each writer has its own object.
            LogFile log(m_folder);
            std::vector<std::thread> writers;
            for (int t = 0; t < kThreads; ++t) {
                writers.emplace_back([&log, t] {
                    // Lines of different lengths, so a torn write cannot look like a whole line.
                    for (int i = 0; i < kLinesPerThread; ++i)
                        log.write(QtWarningMsg, QStringLiteral("thread %1 line %2 %3")
                                                    .arg(t).arg(i).arg(QString(1 + (i * 37 + t) % 300, QChar('x'))));
                });
            }
            for (std::thread &writer : writers)
                writer.join();
        }

        const QByteArray content = readAll(m_folder + "/KavroVelmorixLog.txt");
        QVERIFY(content.endsWith("\r\n"));
        QList<QByteArray> lines = content.split('\n');
        lines.removeLast(); // after the last line end
        // The 3,200 lines come to at most about 1.1 MB. With higher counts the total must stay
        // within the limit, or a cut would drop lines and fail this check.
        QCOMPARE(lines.size(), kThreads * kLinesPerThread);
        const QRegularExpression body(QStringLiteral("^thread (\\d+) line (\\d+) (x+)$"));
        QSet<QString> seen;
        for (const QByteArray &raw : lines) {
            QVERIFY2(raw.endsWith('\r'), raw.constData());
            const QString line = QString::fromUtf8(raw.chopped(1));
            const QRegularExpressionMatch whole = kLinePattern.match(line);
            QVERIFY2(whole.hasMatch() && whole.captured(2) == "Warning:", qPrintable(line));
            const QRegularExpressionMatch parts = body.match(whole.captured(3));
            QVERIFY2(parts.hasMatch(), qPrintable(line));
            const int t = parts.captured(1).toInt();
            const int i = parts.captured(2).toInt();
            QCOMPARE(parts.captured(3).size(), 1 + (i * 37 + t) % 300);
            seen.insert(parts.captured(1) + '/' + parts.captured(2));
        }
        // The set keeps each thread and line pair once, so together with the line count this rules
        // out both lost and doubled lines.
        QCOMPARE(seen.size(), kThreads * kLinesPerThread);
    }

    void missingFolderIsMadeAndFailedOpenRetries()
    {
        // A file where a parent folder belongs: the first line cannot be written.
        const QString blocked = QFileInfo(m_folder).dir().path();
        QVERIFY(QDir().mkpath(QFileInfo(blocked).dir().path()));
        {
            QFile blocker(blocked);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        LogFile log(m_folder);
        log.write(QtWarningMsg, "lost");
        QVERIFY(!QFile::exists(log.filePath()));

        QVERIFY(QFile::remove(blocked));
        // The same log object has to try again after the failure. The line it could not write is
        // dropped, not kept for later.
        log.write(QtWarningMsg, "kept");
        log.flush();
        const QByteArray content = readAll(log.filePath());
        QVERIFY2(content.endsWith(" Warning: kept\r\n") && !content.contains("lost"), content.constData());
        QCOMPARE(content.count('\n'), 1);
    }

    void warningRaisedWhileWritingDoesNotDeadlock()
    {
        // Opening a device in append mode makes QFile warn about seeking, while the mutex is held.
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(QFile::link("/dev/null", m_folder + "/KavroVelmorixLog.txt"));
        LogFile log(m_folder);
        // A Qt message handler is a plain function pointer, so the lambda cannot capture anything
        // and reaches the log through statics.
        static LogFile *s_log = nullptr;
        static std::atomic<int> s_forwarded;
        s_log = &log;
        s_forwarded = 0;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &, const QString &message) {
                ++s_forwarded;
                // Runs on the thread that is already inside write() and enters the same log again,
                // where waiting for the mutex it holds would never end.
                s_log->write(type, message);
            });
        // Writing on a thread of its own turns a deadlock into a failed wait after five seconds
        // instead of a test run that hangs.
        std::unique_ptr<QThread> writer(QThread::create([&log] {
            log.write(QtWarningMsg, "line");
            log.flush();
        }));
        writer->start();
        const bool finished = writer->wait(5000);
        // Restored before the checks, since a failing check returns at once and would leave a
        // handler pointing at a destroyed log.
        qInstallMessageHandler(previous);
        if (!finished)
            writer.release(); // stuck for good; deleting it would abort the run
        QVERIFY(finished);
        // Without a forwarded warning the log was never entered a second time, and finishing in
        // time would prove nothing.
        QVERIFY(s_forwarded > 0);
    }

private:
    QString m_folder;
};

QTEST_GUILESS_MAIN(TstLogFile)
#include "tst_logfile.moc"
