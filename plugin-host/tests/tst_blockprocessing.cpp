// Sample conversion and channel mapping of the block path.
#include "blockprocessing.h"

#include <QTest>

#include <cstring>

using Floats = QList<float>;

namespace {

// fromFloat gets a sample count but no buffer size, so bytesPerSample has to fit the format or it
// would write past the end.
QByteArray bytesOf(const Floats &values, QAudioFormat::SampleFormat format, int bytesPerSample)
{
    QByteArray out(values.size() * bytesPerSample, '\0');
    BlockProcessing::fromFloat(values.constData(), values.size(), format, out.data());
    return out;
}

} // namespace

class TstBlockProcessing : public QObject
{
    Q_OBJECT
private slots:
    // 11 blocks waiting: the oldest is dropped, the other 10 stay in order; a partly received
    // frame at the end costs a whole frame at the front, never the alignment.
    void trimPending()
    {
        QByteArray pending;
        for (char block = 'a'; block <= 'k'; ++block)
            pending += QByteArray(4, block); // blocks of 2 frames of 2 bytes
        // 11 blocks of 4 bytes make 44, and 10 blocks are allowed, so 4 bytes go. The return value
        // is the number of bytes dropped.
        QCOMPARE(BlockProcessing::trimPending(pending, 2, 2, 10), qsizetype(4));
        QCOMPARE(pending.size(), 40);
        QCOMPARE(pending.left(4), QByteArray("bbbb"));
        QCOMPARE(pending.right(4), QByteArray("kkkk"));
        // Exactly 40 bytes are within the limit, so a second call changes nothing.
        QCOMPARE(BlockProcessing::trimPending(pending, 2, 2, 10), qsizetype(0));
        QCOMPARE(pending.size(), 40);
        QByteArray partial = pending + "x";
        // 41 bytes are one too many, but dropping one would shift all later frames. A whole frame
        // of 2 goes instead, leaving 39: two of the four b's and everything after them. The lone
        // "x" stays last, where the rest of its frame can follow.
        QCOMPARE(BlockProcessing::trimPending(partial, 2, 2, 10), qsizetype(2));
        QCOMPARE(partial.size(), 39);
        QCOMPARE(partial.left(3), QByteArray("bbc"));
        QVERIFY(partial.endsWith("kkkkx"));
    }

    void fromFloat_data()
    {
        QTest::addColumn<QAudioFormat::SampleFormat>("format");
        QTest::addColumn<float>("value");
        QTest::addColumn<qint64>("expected");
        // Full scale would be 2147483648, one more than an Int32 can hold, so the largest value is
        // expected. On the negative side -2147483648 fits exactly.
        QTest::newRow("+1.0 to Int32 saturates") << QAudioFormat::Int32 << 1.0f << qint64(2147483647);
        QTest::newRow("-1.0 to Int32") << QAudioFormat::Int32 << -1.0f << qint64(-2147483648LL);
        QTest::newRow("+1.0 to Int16") << QAudioFormat::Int16 << 1.0f << qint64(32767);
        // The Int16 scale is 32767 in both directions, so -1.0 does not reach -32768.
        QTest::newRow("-1.0 to Int16") << QAudioFormat::Int16 << -1.0f << qint64(-32767);
        QTest::newRow("2.0 to Int16 clamped") << QAudioFormat::Int16 << 2.0f << qint64(32767);
        // 0.50001 times 32767 is about 16383.8. Rounding would give 16384, so 16383 shows that the
        // fraction is cut off.
        QTest::newRow("0.5 to Int16 truncated") << QAudioFormat::Int16 << 0.50001f << qint64(16383);
        QTest::newRow("+1.0 to UInt8") << QAudioFormat::UInt8 << 1.0f << qint64(255);
        QTest::newRow("-1.0 to UInt8") << QAudioFormat::UInt8 << -1.0f << qint64(0);
        // UInt8 samples are unsigned with silence in the middle, at 128.
        QTest::newRow("0 to UInt8") << QAudioFormat::UInt8 << 0.0f << qint64(128);
    }

    void fromFloat()
    {
        QFETCH(QAudioFormat::SampleFormat, format);
        QFETCH(float, value);
        QFETCH(qint64, expected);
        // Float is not among the rows, so whatever is neither Int32 nor Int16 is read as one byte.
        const int size = format == QAudioFormat::Int32 ? 4 : format == QAudioFormat::Int16 ? 2 : 1;
        const QByteArray bytes = bytesOf({value}, format, size);
        // Wide enough for the limits of every format in the table, so one column type serves them
        // all.
        qint64 actual = 0;
        if (size == 4) {
            // Copied with memcpy because a byte buffer must not be read through a pointer to a
            // wider integer type.
            qint32 v;
            std::memcpy(&v, bytes.constData(), 4);
            actual = v;
        } else if (size == 2) {
            qint16 v;
            std::memcpy(&v, bytes.constData(), 2);
            actual = v;
        } else {
            // Where char is signed, 255 would become -1 without the cast.
            actual = quint8(bytes[0]);
        }
        QCOMPARE(actual, expected);
    }

    void floatIsCopiedUnclamped()
    {
        // Both values lie outside -1 to 1. The integer formats would clamp them, but as Float they
        // have to survive the way there and back.
        const Floats values{1.5f, -3.0f};
        QByteArray bytes = bytesOf(values, QAudioFormat::Float, 4);
        Floats back(2);
        BlockProcessing::toFloat(bytes.constData(), QAudioFormat::Float, 2, back.data());
        QCOMPARE(back, values);
        // an unknown format writes nothing and reads zeros
        QByteArray untouched(8, 'x');
        BlockProcessing::fromFloat(values.constData(), 2, QAudioFormat::Unknown, untouched.data());
        QCOMPARE(untouched, QByteArray(8, 'x'));
        // The list still holds 1.5 and -3.0 from the first part, so the zeros below can only come
        // from this call.
        BlockProcessing::toFloat(untouched.constData(), QAudioFormat::Unknown, 2, back.data());
        QCOMPARE(back, (Floats{0.0f, 0.0f}));
    }

    void toFloat_data()
    {
        QTest::addColumn<QAudioFormat::SampleFormat>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<float>("expected");
        // Passes on the integer's bytes as they lie in memory. QByteArray copies them, so nothing
        // points at the parameter after the return.
        const auto le16 = [](qint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
        const auto le32 = [](qint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
        QTest::newRow("Int16 min") << QAudioFormat::Int16 << le16(-32768) << -1.0f;
        // Reading divides by 32768, not by the 32767 used for writing: 16384 / 32768 is 0.5, and
        // -32768 gives exactly -1.0.
        QTest::newRow("Int16 half") << QAudioFormat::Int16 << le16(16384) << 0.5f;
        QTest::newRow("Int32 min") << QAudioFormat::Int32 << le32(std::numeric_limits<qint32>::min()) << -1.0f;
        // 536870912 is 2 to the power of 29, and divided by 2 to the power of 31 it gives 0.25.
        QTest::newRow("Int32 quarter") << QAudioFormat::Int32 << le32(536870912) << 0.25f;
        QTest::newRow("UInt8 0") << QAudioFormat::UInt8 << QByteArray(1, '\0') << -1.0f;
        // The middle value 128 is taken off first: (192 - 128) / 128 is 0.5, and 0 gives -1.0.
        QTest::newRow("UInt8 192") << QAudioFormat::UInt8 << QByteArray(1, char(192)) << 0.5f;
    }

    void toFloat()
    {
        QFETCH(QAudioFormat::SampleFormat, format);
        QFETCH(QByteArray, bytes);
        // Starts far outside the expected range, so a call that writes nothing fails the
        // comparison.
        float value = 99;
        BlockProcessing::toFloat(bytes.constData(), format, 1, &value);
        QTEST(value, "expected");
    }

    // input frames (interleaved) -> plug-in input
    void fillPluginInput_data()
    {
        QTest::addColumn<Floats>("input");
        QTest::addColumn<int>("inChannels");
        QTest::addColumn<int>("style");
        QTest::addColumn<Floats>("expected");
        QTest::newRow("stereo input, style 1: the right channel") << Floats{1, 2, 3, 4} << 2 << 1 << Floats{2, 4};
        QTest::newRow("stereo input, style 0: the left channel") << Floats{1, 2, 3, 4} << 2 << 0 << Floats{1, 3};
        QTest::newRow("mono input, style 2: on both channels") << Floats{5, 6} << 1 << 2 << Floats{5, 5, 6, 6};
        // Two frames of four channels: 1 2 3 4 and 5 6 7 8. Channels 2 and 3 of each frame are
        // left out, which leaves 1 2 and 5 6.
        QTest::newRow("4 channels, style 2: the first two") << Floats{1, 2, 3, 4, 5, 6, 7, 8} << 4 << 2 << Floats{1, 2, 5, 6};
        // Style 1 asks for the right channel, which a mono input lacks, so channel 0 is taken
        // rather than the next frame's sample.
        QTest::newRow("mono input, style 1: its only channel") << Floats{7, 8} << 1 << 1 << Floats{7, 8};
    }

    void fillPluginInput()
    {
        QFETCH(Floats, input);
        QFETCH(int, inChannels);
        QFETCH(int, style);
        // Passed in empty, so fillPluginInput has to set the size itself. Comparing the whole
        // vector checks its length as well.
        std::vector<float> pluginInput;
        BlockProcessing::fillPluginInput(input.constData(), int(input.size() / inChannels), inChannels, style, pluginInput);
        QTEST(Floats(pluginInput.begin(), pluginInput.end()), "expected");
    }

    // processed plug-in signal -> live output channels
    void mapToOutput_data()
    {
        QTest::addColumn<Floats>("processed");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("outChannels");
        QTest::addColumn<Floats>("expected");
        // A mono signal goes only to the channel its style selects, and the other channels become
        // silent. mapToFormat below differs in this.
        QTest::newRow("style 1, stereo output: right only") << Floats{0.5f, 0.25f} << 1 << 2 << Floats{0, 0.5f, 0, 0.25f};
        QTest::newRow("style 0, 4 channels: channel 0 only") << Floats{0.5f} << 0 << 4 << Floats{0.5f, 0, 0, 0};
        QTest::newRow("style 2, mono output: the mean") << Floats{0.5f, 0.25f} << 2 << 1 << Floats{0.375f};
        // With more outputs than plug-in channels the last plug-in channel is used again, so
        // output 2 gets 0.25 like output 1.
        QTest::newRow("style 2, 3 channels: right repeated") << Floats{0.5f, 0.25f} << 2 << 3 << Floats{0.5f, 0.25f, 0.25f};
        QTest::newRow("style 1, mono output: the sample") << Floats{0.5f} << 1 << 1 << Floats{0.5f};
    }

    void mapToOutput()
    {
        QFETCH(Floats, processed);
        QFETCH(int, style);
        QFETCH(int, outChannels);
        // The processed signal has as many channels as the style says: two samples are two frames
        // in style 1 but one frame in style 2.
        const int frames = int(processed.size() / BlockProcessing::pluginChannels(style));
        // Filled with 9 so that a channel left unwritten shows up. The expected zeros have to be
        // written by the call.
        Floats output(frames * outChannels, 9.0f);
        BlockProcessing::mapToOutput(processed.constData(), frames, style, outChannels, output.data());
        QTEST(output, "expected");
    }

    // playback: a mono signal on every channel of the recording
    void mapToFormat_data()
    {
        QTest::addColumn<Floats>("processed");
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("channels");
        QTest::addColumn<Floats>("expected");
        // Two mono frames become four samples, each value repeated for left and right, where
        // mapToOutput would leave one side silent.
        QTest::newRow("style 0, stereo format: both channels") << Floats{0.5f, 0.25f} << 0 << 2 << Floats{0.5f, 0.5f, 0.25f, 0.25f};
        QTest::newRow("style 2, mono format: the mean") << Floats{0.5f, 0.25f} << 2 << 1 << Floats{0.375f};
        QTest::newRow("style 2, stereo format") << Floats{0.5f, 0.25f} << 2 << 2 << Floats{0.5f, 0.25f};
    }

    void mapToFormat()
    {
        QFETCH(Floats, processed);
        QFETCH(int, style);
        QFETCH(int, channels);
        const int frames = int(processed.size() / BlockProcessing::pluginChannels(style));
        // Filled with 9 here too, so a skipped channel cannot pass for a correct one.
        Floats output(frames * channels, 9.0f);
        BlockProcessing::mapToFormat(processed.constData(), frames, style, channels, output.data());
        QTEST(output, "expected");
    }
};

QTEST_GUILESS_MAIN(TstBlockProcessing)
#include "tst_blockprocessing.moc"
