// Run by hand: figures for encoding/decoding envelopes and cutting many frames from one buffer.
#include "ipcframe.h"

#include <QTest>

// The payload is 1 KiB throughout, so the cutting figures differ only by the number of frames.
class BenchIpcFrame : public QObject
{
    Q_OBJECT
private slots:
    void encodeDecode1KiB()
    {
        IpcEnvelope e;
        e.type = 5;
        e.requestId = 123456;
        e.payload = QByteArray(1024, 'p');
        // Adds up over every repetition, which keeps the decoded result in use.
        quint64 sum = 0;
        QBENCHMARK {
            sum += IpcEnvelope::decode(e.encode()).payload.size();
        }
        QVERIFY(sum > 0);
    }

    void cutFrames_data()
    {
        QTest::addColumn<int>("frames");
        QTest::newRow("1000 frames of 1 KiB") << 1000;
        QTest::newRow("10000 frames of 1 KiB") << 10000;
        // This row's buffer holds over 100 MB, as each frame carries 1024 payload bytes.
        QTest::newRow("100000 frames of 1 KiB") << 100000;
    }

    void cutFrames()
    {
        QFETCH(int, frames);
        IpcEnvelope e;
        e.payload = QByteArray(1024, 'p');
        const QByteArray one = IpcFrame::frame(e);
        QByteArray all;
        all.reserve(one.size() * frames);
        for (int i = 0; i < frames; ++i)
            all += one;
        int handled = 0;
        // The block may run many times, so each pass starts with a fresh reader and a count of
        // zero; otherwise the final comparison would see several passes added up.
        QBENCHMARK {
            IpcFrameReader reader;
            handled = 0;
            reader.feed(all, [&](const IpcEnvelope &) { ++handled; });
        }
        QCOMPARE(handled, frames);
    }
};

QTEST_GUILESS_MAIN(BenchIpcFrame)
#include "bench_ipcframe.moc"
