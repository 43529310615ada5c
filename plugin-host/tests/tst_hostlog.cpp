#include "appdatafolder.h"
#include "hostlog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <thread>
#include <vector>

namespace {

QByteArray logText()
{
    QFile file(HostLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
};

QTEST_GUILESS_MAIN(TstHostLog)
#include "tst_hostlog.moc"
