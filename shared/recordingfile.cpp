/*
 * Maps a channel name to its WAV path, builds and checks the 44-byte header, and measures the
 * level of raw samples. frameBytes is the shared base: header derives the block align, byte rate
 * and bit depth from it, and blockLevel its sample step. The header writer is stricter than the
 * parser, since it writes stereo while the parser takes 1 to 8 channels. No state is kept between
 * calls.
 */
#include "recordingfile.h"

#include "appdatafolder.h"

#include <QDir>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace RecordingFile {

namespace {

void putLe32(char *at, quint32 value) { qToLittleEndian(value, at); }
void putLe16(char *at, quint16 value) { qToLittleEndian(value, at); }

} // namespace

QString folder()
{
    return AppDataFolder::path() + QLatin1Char('/') + QLatin1String(kFolderName);
}

QString fileNameFor(const QString &channelName)
{
    QString name = channelName;
    for (QChar &c : name) {
        if (QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    // Runs after the replacement, so blanks and dots in any mix go from the end only: "Mic 1. ."
    // becomes "Mic 1", while "a.b" keeps its dot.
    while (!name.isEmpty() && (name.back() == QLatin1Char(' ') || name.back() == QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        name = QStringLiteral("unnamed");
    return name + QLatin1String(".wav");
}

QString pathFor(const QString &channelName)
{
    const QDir dir(folder());
    // Creates the folder and any missing parents; the result is not checked, so a failure shows
    // only when the caller opens the file.
    dir.mkpath(QStringLiteral("."));
    return dir.filePath(fileNameFor(channelName));
}

int frameBytes(QAudioFormat::SampleFormat sampleFormat)
{
    switch (sampleFormat) {
    case QAudioFormat::UInt8:
        return 2;
    case QAudioFormat::Int16:
        return 4;
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
        return 8;
    default:
        return 0;
    }
}

QByteArray header(const QAudioFormat &format, quint32 dataBytes)
{
    QByteArray bytes(kHeaderBytes, '\0');
    char *h = bytes.data();
    const int blockAlign = frameBytes(format.sampleFormat());
    const quint32 rate = quint32(std::max(format.sampleRate(), 0));
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the samples.
    putLe32(h + 4, dataBytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    putLe32(h + 16, 16);
    putLe16(h + 20, format.sampleFormat() == QAudioFormat::Float ? 3 : 1);
    putLe16(h + 22, kChannels);
    putLe32(h + 24, rate);
    putLe32(h + 28, rate * quint32(blockAlign));
    putLe16(h + 32, quint16(blockAlign));
    // Bits of one sample, not of the frame: Int16 has 4-byte frames, so 4 * 8 / 2 = 16. At 48000
    // Hz its byte rate above is 192000.
    putLe16(h + 34, quint16(blockAlign * 8 / kChannels));
    std::memcpy(h + 36, "data", 4);
    putLe32(h + 40, dataBytes);
    return bytes;
}

std::optional<QAudioFormat> parseHeader(const QByteArray &bytes)
{
    constexpr quint32 kMaxRate = 768000;
    constexpr quint16 kMaxChannels = 8;
    // Must come first, as the fixed offsets below reach up to byte 43.
    if (bytes.size() < kHeaderBytes)
        return std::nullopt;
    const char *h = bytes.constData();
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0 || std::memcmp(h + 36, "data", 4) != 0
        || qFromLittleEndian<quint32>(h + 16) != 16)
        return std::nullopt;
    const quint16 code = qFromLittleEndian<quint16>(h + 20);
    const quint16 channels = qFromLittleEndian<quint16>(h + 22);
    const quint32 rate = qFromLittleEndian<quint32>(h + 24);
    const quint32 byteRate = qFromLittleEndian<quint32>(h + 28);
    const quint16 blockAlign = qFromLittleEndian<quint16>(h + 32);
    const quint16 bits = qFromLittleEndian<quint16>(h + 34);
    QAudioFormat::SampleFormat sampleFormat = QAudioFormat::Unknown;
    if (code == 1 && bits == 8)
        sampleFormat = QAudioFormat::UInt8;
    else if (code == 1 && bits == 16)
        sampleFormat = QAudioFormat::Int16;
    else if (code == 1 && bits == 32)
        sampleFormat = QAudioFormat::Int32;
    else if (code == 3 && bits == 32)
        sampleFormat = QAudioFormat::Float;
    // For 16-bit stereo at 48000 Hz this demands block align 2 * 16 / 8 = 4 and byte rate 192000.
    // The rate limit also keeps the later cast to int in range.
    if (sampleFormat == QAudioFormat::Unknown || channels < 1 || channels > kMaxChannels || rate < 1 || rate > kMaxRate
        || blockAlign != channels * bits / 8 || quint64(byteRate) != quint64(rate) * blockAlign)
        return std::nullopt;
    QAudioFormat format;
    format.setSampleFormat(sampleFormat);
    format.setChannelCount(channels);
    format.setSampleRate(int(rate));
    return format;
}

double blockLevel(const QByteArray &data, const QAudioFormat &format)
{
    // The stereo frame size halved gives the bytes of one sample. Samples of all channels are
    // pooled, so the channel count does not enter the sum.
    const int sampleBytes = frameBytes(format.sampleFormat()) / kChannels;
    if (data.isEmpty() || format.sampleRate() <= 0 || format.channelCount() <= 0 || sampleBytes <= 0)
        return 0;
    // Rounds down: 7 bytes of Int16 give 3 samples and the last byte is ignored.
    const qsizetype samples = data.size() / sampleBytes;
    if (samples == 0)
        return 0;
    const char *p = data.constData();
    double sum = 0;
    for (qsizetype i = 0; i < samples; ++i, p += sampleBytes) {
        double v = 0;
        switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
            // Unsigned samples rest at 128, so 0 gives -1 and 128 gives 0.
            v = (double(quint8(*p)) - 128.0) / 128.0;
            break;
        case QAudioFormat::Int16:
            v = qFromLittleEndian<qint16>(p) / 32768.0;
            break;
        case QAudioFormat::Int32:
            v = qFromLittleEndian<qint32>(p) / 2147483648.0;
            break;
        default: {
            float f;
            std::memcpy(&f, p, sizeof f);
            // A single NaN would turn the whole sum into NaN, so it counts as silence.
            v = std::isnan(f) ? 0.0 : std::clamp(double(f), -1.0, 1.0);
            break;
        }
        }
        sum += v * v;
    }
    return std::sqrt(sum / double(samples));
}

} // namespace RecordingFile
