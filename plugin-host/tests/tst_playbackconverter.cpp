// A recording's samples turned into the playback format (sample format, channels, rate), in
// one piece and block by block; and the device a playback sink pulls from.
#include "playbackconverter.h"
#include "playbackiodevice.h"
#include "recordingfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

QAudioFormat audioFormat(QAudioFormat::SampleFormat sampleFormat, int rate, int channels)
{
    QAudioFormat format;
    format.setSampleFormat(sampleFormat);
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    return format;
}

QByteArray int16(const QList<int> &values)
{
    QByteArray bytes(values.size() * 2, '\0');
    for (qsizetype i = 0; i < values.size(); ++i) {
        const qint16 v = qint16(values.at(i));
        std::memcpy(bytes.data() + i * 2, &v, 2);
    }
    return bytes;
}

QList<int> int16Values(const QByteArray &bytes)
{
    QList<int> values;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        qint16 v;
        std::memcpy(&v, bytes.constData() + i, 2);
        values.append(v);
    }
    return values;
}

QByteArray floats(const QList<float> &values)
{
    return QByteArray(reinterpret_cast<const char *>(values.constData()), values.size() * qsizetype(sizeof(float)));
}

// Mono Int16 ramp: frame i holds i * 100.
QByteArray ramp(int frames)
{
    QList<int> values;
    for (int i = 0; i < frames; ++i)
        values.append(i * 100);
    return int16(values);
}

// Zero crossings per second of channel 0 of interleaved Int16, a sine's twice its frequency.
double crossingsPerSecond(const QByteArray &pcm, int channels, int rate)
{
    const QList<int> v = int16Values(pcm);
    int crossings = 0;
    for (qsizetype i = channels; i < v.size(); i += channels)
        if ((v.at(i - channels) < 0) != (v.at(i) < 0))
            ++crossings;
    return crossings * double(rate) / double(v.size() / channels);
}

QByteArray sineInt16(int rate, int frames, double amplitude)
{
    QList<int> values;
    for (int f = 0; f < frames; ++f)
        values.append(int(std::lround(std::sin(2 * M_PI * 1000.0 * f / rate) * amplitude * 32767)));
    return int16(values);
}

// Equal within one step of 16 bits (a pass through floats scales by 32767 / 32768).
bool near(const QList<int> &actual, const QList<int> &expected)
{
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i)
        if (std::abs(actual.at(i) - expected.at(i)) > 1)
            return false;
    return true;
}

QString text(const QList<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts.append(QString::number(v));
    return parts.join(' ');
}

} // namespace

class TstPlaybackConverter : public QObject
{
    Q_OBJECT
private slots:
    // Sample format and channels at one rate: stereo to the output's channels as the block path
    // maps them, mono onto both.
    void formatAndChannels_data()
    {
        QTest::addColumn<QAudioFormat>("from");
        QTest::addColumn<QAudioFormat>("to");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("Int16 stereo passes through")
            << audioFormat(QAudioFormat::Int16, 48000, 2) << audioFormat(QAudioFormat::Int16, 48000, 2)
            << int16({1, 2, 3, 4}) << int16({1, 2, 3, 4});
        QTest::newRow("Float stereo to Int16 stereo")
            << audioFormat(QAudioFormat::Float, 48000, 2) << audioFormat(QAudioFormat::Int16, 48000, 2)
            << floats({0.5f, -0.25f, 2.0f, -2.0f}) << int16({16383, -8191, 32767, -32767});
        QTest::newRow("Int16 stereo to Int16 mono: the mean")
            << audioFormat(QAudioFormat::Int16, 48000, 2) << audioFormat(QAudioFormat::Int16, 48000, 1)
            << int16({16384, 0, -8192, -8192}) << int16({8191, -8191});
        QTest::newRow("Int16 mono to Int16 stereo: both")
            << audioFormat(QAudioFormat::Int16, 48000, 1) << audioFormat(QAudioFormat::Int16, 48000, 2)
            << int16({16384, -16384}) << int16({16383, 16383, -16383, -16383});
        QTest::newRow("Int16 stereo to 4 channels: right on the others")
            << audioFormat(QAudioFormat::Int16, 48000, 2) << audioFormat(QAudioFormat::Int16, 48000, 4)
            << int16({16384, 8192}) << int16({16383, 8191, 8191, 8191});
        QTest::newRow("UInt8 to Int16")
            << audioFormat(QAudioFormat::UInt8, 48000, 2) << audioFormat(QAudioFormat::Int16, 48000, 2)
            << QByteArray("\x80\xc0", 2) << int16({0, 16383});
    }

    void formatAndChannels()
    {
        QFETCH(QAudioFormat, from);
        QFETCH(QAudioFormat, to);
        QFETCH(QByteArray, input);
        PlaybackConverter converter(from, to);
        QVERIFY(converter.isValid());
        QTEST(converter.convert(input), "expected");
    }

    // Another rate by linear interpolation: a ramp stays a ramp at the new spacing.
    void rate_data()
    {
        QTest::addColumn<int>("fromRate");
        QTest::addColumn<int>("toRate");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("24000 to 48000: halves between") << 24000 << 48000 << QList<int>{0, 50, 100, 150, 200, 250, 300, 350};
        QTest::newRow("96000 to 48000: every other") << 96000 << 48000 << QList<int>{0, 200, 400, 600};
        QTest::newRow("same rate, Int16 to Int16 mono") << 48000 << 48000 << QList<int>{0, 100, 200, 300, 400, 500, 600};
        QTest::newRow("32000 to 48000: two thirds") << 32000 << 48000 << QList<int>{0, 66, 133, 200, 266, 333};
    }

    void rate()
    {
        QFETCH(int, fromRate);
        QFETCH(int, toRate);
        QFETCH(QList<int>, expected);
        PlaybackConverter converter(audioFormat(QAudioFormat::Int16, fromRate, 1), audioFormat(QAudioFormat::Int16, toRate, 1));
        const QList<int> out = int16Values(converter.convert(ramp(9)));
        QVERIFY2(near(out.mid(0, expected.size()), expected), qPrintable(text(out)));
    }

    // Block by block gives what one call gives, also with blocks cut inside a frame; the length
    // follows the rate and the pitch stays.
    void blocksCarryOn_data()
    {
        QTest::addColumn<int>("fromRate");
        QTest::addColumn<int>("toRate");
        QTest::newRow("44100 to 48000") << 44100 << 48000;
        QTest::newRow("48000 to 44100") << 48000 << 44100;
        QTest::newRow("192000 to 48000") << 192000 << 48000;
        QTest::newRow("same rate") << 48000 << 48000;
    }

    void blocksCarryOn()
    {
        QFETCH(int, fromRate);
        QFETCH(int, toRate);
        const QAudioFormat from = audioFormat(QAudioFormat::Int16, fromRate, 1);
        const QAudioFormat to = audioFormat(QAudioFormat::Int16, toRate, 2);
        const QByteArray input = sineInt16(fromRate, fromRate, 0.5); // one second
        PlaybackConverter whole(from, to);
        const QByteArray once = whole.convert(input);
        PlaybackConverter pieces(from, to);
        QByteArray blocks;
        for (qsizetype at = 0; at < input.size(); at += 777)
            blocks += pieces.convert(input.mid(at, 777));
        QCOMPARE(blocks, once);
        const qsizetype frames = once.size() / 4;
        QVERIFY2(std::abs(frames - toRate) <= 1, qPrintable(QString::number(frames)));
        const double crossings = crossingsPerSecond(once, 2, toRate);
        QVERIFY2(std::abs(crossings - 2000) <= 4, qPrintable(QString::number(crossings)));
    }

    void sourceBytesFor()
    {
        PlaybackConverter same(audioFormat(QAudioFormat::Int16, 48000, 2), audioFormat(QAudioFormat::Int16, 48000, 2));
        QCOMPARE(same.sourceBytesFor(4000), 4000);
        QCOMPARE(same.sourceBytesFor(1), 4); // at least one frame
        PlaybackConverter half(audioFormat(QAudioFormat::Float, 24000, 1), audioFormat(QAudioFormat::Int16, 48000, 2));
        QCOMPARE(half.sourceBytesFor(4000), 500 * 4);
        PlaybackConverter invalid(audioFormat(QAudioFormat::Int16, 48000, 2), QAudioFormat());
        QVERIFY(!invalid.isValid());
        QCOMPARE(invalid.sourceBytesFor(4000), 0);
        QVERIFY(invalid.convert(int16({1, 2})).isEmpty());
    }

    // The device: converted and processed bytes, at most what is asked, the rest kept; at its end
    // when the file is and nothing waits; -1 without an open file; writing fails.
    void readingDevice()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("r.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(int16({100, 200, 300, 400, 500, 600}));
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        int calls = 0;
        PlaybackIODevice device(&file, [&calls](const QByteArray &data) {
            ++calls;
            QByteArray doubled = data;
            for (qsizetype i = 0; i + 1 < doubled.size(); i += 2) {
                qint16 v;
                std::memcpy(&v, doubled.constData() + i, 2);
                v = qint16(v * 2);
                std::memcpy(doubled.data() + i, &v, 2);
            }
            return doubled;
        });
        // mono file, stereo playback: 3 frames become 12 bytes
        device.setFormats(audioFormat(QAudioFormat::Int16, 48000, 1), audioFormat(QAudioFormat::Int16, 48000, 2));
        QVERIFY(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QVERIFY(device.isSequential());
        QVERIFY(!device.atEnd());
        QCOMPARE(device.write("x", 1), qint64(-1));
        // 8 bytes asked: 2 stereo frames from 2 mono ones, processed, given
        QList<int> read = int16Values(device.read(8));
        QVERIFY2(near(read, {198, 198, 398, 398}), qPrintable(text(read)));
        QCOMPARE(calls, 1);
        // a part of a frame asked: one frame read, the rest kept for the next read
        read = int16Values(device.read(2));
        QVERIFY2(near(read, {598}), qPrintable(text(read)));
        QCOMPARE(device.bytesAvailable(), qint64(2 + 3 * 2));
        read = int16Values(device.read(100));
        QVERIFY2(near(read, {598}), qPrintable(text(read)));
        QCOMPARE(calls, 2);
        QVERIFY(!device.atEnd());
        read = int16Values(device.read(100));
        QVERIFY2(near(read, {798, 798, 998, 998, 1198, 1198}), qPrintable(text(read)));
        QVERIFY(device.atEnd());
        QCOMPARE(device.read(100), QByteArray());
        QCOMPARE(calls, 3);
        file.close();
        char c;
        QCOMPARE(device.read(&c, 1), qint64(-1));
    }
};

QTEST_GUILESS_MAIN(TstPlaybackConverter)
#include "tst_playbackconverter.moc"
