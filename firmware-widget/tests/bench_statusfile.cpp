// The status-file poll's cost at the end of a long run: a line per packet of a 16 384-packet
// image (about 80 KB). The reader that the widget uses against a whole read of the file.
#include "statusfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

class BenchStatusFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath("Firmware_bin.txt");
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int packet = 0; packet < 16384; ++packet)
            file.write(QByteArray::number(packet * 100 / 16383) + "%\r\n");
        qInfo("status file: %lld bytes", file.size());
    }

    void lastLineOnly()
    {
        QString last;
        QBENCHMARK {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            last = StatusFile::lastLine(file).text;
        }
        QCOMPARE(last, "100%");
    }

    void wholeFileLineByLine()
    {
        QString last;
        QBENCHMARK {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
            QTextStream stream(&file);
            while (!stream.atEnd())
                last = stream.readLine();
        }
        QCOMPARE(last, "100%");
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_MAIN(BenchStatusFile)
#include "bench_statusfile.moc"
