// The recording file's name, folder and header, and the level of a block of samples.
#include "appdatafolder.h"
#include "recordingfile.h"

#include <QDir>
#include <QTest>
#include <QtEndian>

#include <cstring>

namespace {

// Sets the three fields just as given, without checking them: level_data() passes a rate of 0 and
// a channel count of 0 to get formats that cannot be used.
QAudioFormat audioFormat(QAudioFormat::SampleFormat sampleFormat, int rate = 48000, int channels = 2)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    return format;
}

// Repeats the value's bytes as they lie in memory, so the block has the machine's own byte order.
// samples<qint16>(16384, 96) gives 192 bytes, or 48 stereo frames.
template<typename T>
QByteArray samples(T value, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    return bytes;
}

} // namespace

// The header is checked twice over: header() compares it field by field at fixed offsets, and
// headerReadsBack() passes it through parseHeader(). The first check is needed because an offset
// wrong in both writer and reader would still read back correctly.
class TstRecordingFile : public QObject
{
    Q_OBJECT
private slots:
    void fileName_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("file");
        // A slash left in the name would make a folder of the part before it.
        QTest::newRow("slash") << "In 1/2" << "In 1_2.wav";
        QTest::newRow("plain") << "OTG" << "OTG.wav";
        QTest::newRow("empty") << "" << "unnamed.wav";
        // Each forbidden character gives one underscore, nine for nine; a run of them is not
        // merged.
        QTest::newRow("all forbidden") << "\\/:*?\"<>|" << "_________.wav";
        // Blanks and dots are stripped from the end in any mix: five characters go here before the
        // extension is added.
        QTest::newRow("trailing blanks and dots") << "Mic . . " << "Mic.wav";
        // Stripping leaves nothing of this name, so the fallback for an empty name has to come
        // after the stripping.
        QTest::newRow("only dots and blanks") << " . ." << "unnamed.wav";
        QTest::newRow("leading blank kept") << " In 1" << " In 1.wav";
    }

    void fileName()
    {
        QFETCH(QString, channel);
        QTEST(RecordingFile::fileNameFor(channel), "file");
    }

    void pathMakesTheFolder()
    {
        // Starts without the folder, so that finding it at the end shows that pathFor() made it.
        QDir(RecordingFile::folder()).removeRecursively();
        const QString path = RecordingFile::pathFor("In 1/2");
        QCOMPARE(path, AppDataFolder::path() + "/RecordingFile/In 1_2.wav");
        QVERIFY(QDir(RecordingFile::folder()).exists());
    }

    void header_data()
    {
        QTest::addColumn<QAudioFormat::SampleFormat>("sampleFormat");
        QTest::addColumn<int>("code");
        // The block align is that of the two channels audioFormat() sets by default: Int16 takes 2
        // * 2 = 4 bytes a frame, Float 2 * 4 = 8.
        QTest::addColumn<int>("blockAlign");
        QTest::addColumn<int>("bits");
        QTest::newRow("UInt8") << QAudioFormat::UInt8 << 1 << 2 << 8;
        QTest::newRow("Int16") << QAudioFormat::Int16 << 1 << 4 << 16;
        QTest::newRow("Int32") << QAudioFormat::Int32 << 1 << 8 << 32;
        // Code 3 is IEEE float in a WAVE header and 1 is integer PCM. Int32 and Float agree in all
        // other fields, so the code alone tells them apart.
        QTest::newRow("Float") << QAudioFormat::Float << 3 << 8 << 32;
        // An unknown format has no sample size: block align and bits are 0, and with them the byte
        // rate that header() works out.
        QTest::newRow("Unknown") << QAudioFormat::Unknown << 1 << 0 << 0;
    }

    void header()
    {
        QFETCH(QAudioFormat::SampleFormat, sampleFormat);
        QFETCH(int, code);
        QFETCH(int, blockAlign);
        QFETCH(int, bits);
        const QByteArray h = RecordingFile::header(audioFormat(sampleFormat), 1000);
        QCOMPARE(h.size(), 44);
        const char *p = h.constData();
        QCOMPARE(h.mid(0, 4), QByteArray("RIFF"));
        // The RIFF size counts what follows its own field: the 36 header bytes after offset 8 plus
        // 1000 bytes of samples.
        QCOMPARE(qFromLittleEndian<quint32>(p + 4), 1036u);
        QCOMPARE(h.mid(8, 8), QByteArray("WAVEfmt "));
        // The fmt chunk has 16 bytes for Float too. It starts at offset 20, so the data chunk
        // begins at 36.
        QCOMPARE(qFromLittleEndian<quint32>(p + 16), 16u);
        QCOMPARE(int(qFromLittleEndian<quint16>(p + 20)), code);
        QCOMPARE(int(qFromLittleEndian<quint16>(p + 22)), 2);
        QCOMPARE(qFromLittleEndian<quint32>(p + 24), 48000u);
        // The byte rate is the sample rate times the frame size, for Int16 48000 * 4 = 192000.
        QCOMPARE(qFromLittleEndian<quint32>(p + 28), quint32(48000 * blockAlign));
        QCOMPARE(int(qFromLittleEndian<quint16>(p + 32)), blockAlign);
        QCOMPARE(int(qFromLittleEndian<quint16>(p + 34)), bits);
        QCOMPARE(h.mid(36, 4), QByteArray("data"));
        QCOMPARE(qFromLittleEndian<quint32>(p + 40), 1000u);
        // frameBytes() is given no channel count: what it returns is the size of a two-channel
        // frame.
        QCOMPARE(RecordingFile::frameBytes(sampleFormat), blockAlign);
    }

    void recordingHeaderWhileRecording()
    {
        // 48000 Hz stereo Int16: byte rate 192000; RIFF size 36 and data size 0 until the stop
        const QByteArray h = RecordingFile::header(audioFormat(QAudioFormat::Int16), 0);
        QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 28), 192000u);
        QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 4), 36u);
        QCOMPARE(qFromLittleEndian<quint32>(h.constData() + 40), 0u);
    }

    // What the recorder writes reads back as its format, whatever the data size says.
    void headerReadsBack_data()
    {
        QTest::addColumn<QAudioFormat::SampleFormat>("sampleFormat");
        QTest::addColumn<int>("rate");
        QTest::newRow("UInt8 8000") << QAudioFormat::UInt8 << 8000;
        QTest::newRow("Int16 48000") << QAudioFormat::Int16 << 48000;
        QTest::newRow("Int32 96000") << QAudioFormat::Int32 << 96000;
        QTest::newRow("Float 44100") << QAudioFormat::Float << 44100;
    }

    void headerReadsBack()
    {
        QFETCH(QAudioFormat::SampleFormat, sampleFormat);
        QFETCH(int, rate);
        // 0 is what the header holds until the stop, so a recording that was cut off reads like a
        // finished one.
        for (quint32 dataBytes : {0u, 4000u}) {
            const auto format = RecordingFile::parseHeader(RecordingFile::header(audioFormat(sampleFormat, rate), dataBytes));
            // QVERIFY leaves the test when it fails, so the dereference below never meets an empty
            // optional.
            QVERIFY(format);
            QCOMPARE(*format, audioFormat(sampleFormat, rate));
        }
    }

    // Hand-edited headers: each broken field refuses the file; a mono file of consistent fields reads.
    void headerRefused_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        // The fields are stored low byte first on every machine, so the replacement bytes are
        // built that way too.
        const auto le16 = [](quint16 v) { QByteArray b(2, 0); qToLittleEndian(v, b.data()); return b; };
        const auto le32 = [](quint32 v) { QByteArray b(4, 0); qToLittleEndian(v, b.data()); return b; };
        QTest::newRow("RIFF") << 0 << QByteArray("RIFX") << false;
        QTest::newRow("WAVE") << 8 << QByteArray("AVI ") << false;
        QTest::newRow("fmt") << 12 << QByteArray("junk") << false;
        QTest::newRow("fmt size 18") << 16 << le32(18) << false;
        QTest::newRow("format code 2") << 20 << le16(2) << false;
        QTest::newRow("no channels") << 22 << le16(0) << false;
        QTest::newRow("rate 0") << 24 << le32(0) << false;
        QTest::newRow("rate above 768000") << 24 << le32(1000000) << false;
        // One more than 48000 * 4 = 192000: the byte rate has to agree exactly with the rate and
        // the block align.
        QTest::newRow("byte rate off") << 28 << le32(192001) << false;
        // Two channels of 2 bytes make 4, not 6.
        QTest::newRow("block align off") << 32 << le16(6) << false;
        // QAudioFormat has no 24-bit sample format that could be returned, and the block align of
        // 4 no longer agrees either.
        QTest::newRow("24 bits") << 34 << le16(24) << false;
        QTest::newRow("data") << 36 << QByteArray("LIST") << false;
        QTest::newRow("data size ignored") << 40 << le32(0xffffffff) << true;
        // Replaces the 14 bytes from the channel count to the bits: 1 channel, 48000 Hz, 96000
        // bytes a second, 2 bytes a frame, 16 bits. Changing the channel count alone would
        // contradict the byte rate and the block align.
        QTest::newRow("mono") << 22 << le16(1) + le32(48000) + le32(96000) + le16(2) + le16(16) << true;
    }

    void headerRefused()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        // Starts from a header that is accepted and overwrites as many bytes as the row brings, so
        // the length stays 44 and the row's bytes alone decide the result.
        QByteArray h = RecordingFile::header(audioFormat(QAudioFormat::Int16), 0);
        h.replace(offset, bytes.size(), bytes);
        QCOMPARE(RecordingFile::parseHeader(h).has_value(), accepted);
    }

    void headerTooShort()
    {
        const QByteArray h = RecordingFile::header(audioFormat(QAudioFormat::Int16), 0);
        // 43 bytes are one short of a header. Bytes after the 44th do no harm, so the start of a
        // file can be passed without cutting it to size.
        QVERIFY(!RecordingFile::parseHeader(h.left(43)));
        QVERIFY(!RecordingFile::parseHeader(QByteArray()));
        QVERIFY(RecordingFile::parseHeader(h + QByteArray(4, 0)));
    }

    void level_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QAudioFormat>("format");
        QTest::addColumn<double>("level");
        // Full scale is 32768 for Int16: 16384 / 32768 = 0.5.
        QTest::newRow("Int16 16384") << samples<qint16>(16384, 96) << audioFormat(QAudioFormat::Int16) << 0.5;
        QTest::newRow("Int16 3277") << samples<qint16>(3277, 96) << audioFormat(QAudioFormat::Int16) << 3277 / 32768.0;
        // The magnitude of -32768 does not fit a qint16, so it has to be taken in a wider type to
        // give 1.0.
        QTest::newRow("Int16 -32768") << samples<qint16>(-32768, 4) << audioFormat(QAudioFormat::Int16) << 1.0;
        // UInt8 samples are centred on 128: (192 - 128) / 128 = 0.5.
        QTest::newRow("UInt8 192") << samples<quint8>(192, 10) << audioFormat(QAudioFormat::UInt8) << 0.5;
        QTest::newRow("UInt8 128 is silence") << samples<quint8>(128, 10) << audioFormat(QAudioFormat::UInt8) << 0.0;
        QTest::newRow("Int32 half") << samples<qint32>(1073741824, 8) << audioFormat(QAudioFormat::Int32) << 0.5;
        // Float samples can lie beyond full scale; the magnitude 3.0 is held at 1.0.
        QTest::newRow("Float clamped") << samples<float>(-3.0f, 8) << audioFormat(QAudioFormat::Float) << 1.0;
        QTest::newRow("Float 0.25") << samples<float>(0.25f, 8) << audioFormat(QAudioFormat::Float) << 0.25;
        QTest::newRow("empty") << QByteArray() << audioFormat(QAudioFormat::Int16) << 0.0;
        // One byte is less than an Int16 sample, so there is nothing to measure and the level is
        // 0.
        QTest::newRow("no whole sample") << QByteArray(1, 'x') << audioFormat(QAudioFormat::Int16) << 0.0;
        // The samples here and in the next two rows would give 0.5 in a usable Int16 format; the
        // format alone brings the level to 0.
        QTest::newRow("rate 0") << samples<qint16>(16384, 4) << audioFormat(QAudioFormat::Int16, 0) << 0.0;
        QTest::newRow("no channels") << samples<qint16>(16384, 4) << audioFormat(QAudioFormat::Int16, 48000, 0) << 0.0;
        QTest::newRow("unknown format") << samples<qint16>(16384, 4) << audioFormat(QAudioFormat::Unknown) << 0.0;
    }

    void level()
    {
        QFETCH(QByteArray, data);
        QFETCH(QAudioFormat, format);
        QFETCH(double, level);
        // QCOMPARE allows doubles a small relative difference, but none beside zero: the rows that
        // expect 0.0 need exactly that.
        QCOMPARE(RecordingFile::blockLevel(data, format), level);
    }
};

QTEST_GUILESS_MAIN(TstRecordingFile)
#include "tst_recordingfile.moc"
