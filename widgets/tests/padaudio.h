// Sound files and level measures for the sound pad's audio tests: a stereo sine as 16-bit PCM,
// written as WAV or as FLAC (verbatim subframes, so no encoder is needed), the RMS level of a
// stretch of recorded PCM, and the private audio server's devices by description.
#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QFile>
#include <QMediaDevices>
#include <QString>

#include <cmath>

namespace PadAudio {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBytesPerFrame = 2 * kChannels;

// Interleaved 16-bit stereo samples of a sine.
inline QByteArray tone(double seconds, double amplitude = 0.5, double hz = 440)
{
    const auto frames = qint64(kRate * seconds);
    QByteArray pcm;
    pcm.reserve(int(frames * kBytesPerFrame));
    for (qint64 i = 0; i < frames; ++i) {
        const auto v = qint16(std::lround(std::sin(2 * M_PI * hz * double(i) / kRate) * amplitude * 32767));
        for (int c = 0; c < kChannels; ++c) {
            pcm.append(char(v & 0xFF));
            pcm.append(char((v >> 8) & 0xFF));
        }
    }
    return pcm;
}

inline QByteArray littleEndian(quint32 v, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(content) == content.size();
}

inline bool writeWav(const QString &path, const QByteArray &pcm)
{
    const QByteArray file = "RIFF" + littleEndian(36 + quint32(pcm.size()), 4) + "WAVEfmt " + littleEndian(16, 4)
                            + littleEndian(1, 2) + littleEndian(kChannels, 2) + littleEndian(kRate, 4)
                            + littleEndian(kRate * kBytesPerFrame, 4) + littleEndian(kBytesPerFrame, 2)
                            + littleEndian(16, 2) + "data" + littleEndian(quint32(pcm.size()), 4) + pcm;
    return writeFile(path, file);
}

inline quint8 crc8(const QByteArray &bytes)
{
    quint8 crc = 0;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = quint8((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

inline quint16 crc16(const QByteArray &bytes)
{
    quint16 crc = 0;
    for (char byte : bytes) {
        crc ^= quint16(quint8(byte) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = quint16((crc & 0x8000) ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// FLAC of 48 kHz 16-bit stereo PCM: STREAMINFO, then frames of 4096 samples with one verbatim
// subframe per channel.
inline bool writeFlac(const QString &path, const QByteArray &pcm)
{
    constexpr int kBlock = 4096;
    const qint64 frames = pcm.size() / kBytesPerFrame;
    QByteArray file = "fLaC";
    file += QByteArray::fromHex("80000022"); // the last metadata block: STREAMINFO, 34 bytes
    file += QByteArray::fromHex("10001000000000000000"); // block sizes 4096..4096, frame sizes unknown
    const quint64 info = (quint64(kRate) << 44) | (quint64(kChannels - 1) << 41) | (quint64(15) << 36) | quint64(frames);
    for (int shift = 56; shift >= 0; shift -= 8)
        file.append(char((info >> shift) & 0xFF));
    file += QByteArray(16, '\0'); // no MD5
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    for (qint64 start = 0, number = 0; start < frames; start += kBlock, ++number) {
        if (number >= 0x80)
            return false; // a frame number of one byte is all this writes
        const int count = int(qMin<qint64>(kBlock, frames - start));
        // fixed block size, size from the header's end (16 bits), 48 kHz, left/right, 16 bits
        QByteArray frame = QByteArray::fromHex("fff87a18");
        frame.append(char(number));
        frame.append(char(((count - 1) >> 8) & 0xFF));
        frame.append(char((count - 1) & 0xFF));
        frame.append(char(crc8(frame)));
        for (int c = 0; c < kChannels; ++c) {
            frame.append(char(0x02)); // verbatim, no wasted bits
            for (int i = 0; i < count; ++i) {
                const qint16 v = samples[(start + i) * kChannels + c];
                frame.append(char((v >> 8) & 0xFF));
                frame.append(char(v & 0xFF));
            }
        }
        const quint16 crc = crc16(frame);
        frame.append(char(crc >> 8));
        frame.append(char(crc & 0xFF));
        file += frame;
    }
    return writeFile(path, file);
}

// RMS of 16-bit samples relative to full scale, in dB (-200 for digital silence).
inline double levelDb(const char *data, qsizetype bytes)
{
    const auto *s = reinterpret_cast<const qint16 *>(data);
    const qsizetype n = bytes / 2;
    double sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += double(s[i]) * s[i];
    const double rms = n ? std::sqrt(sum / double(n)) / 32768.0 : 0;
    return rms > 0 ? 20 * std::log10(rms) : -200;
}

inline QAudioDevice inputByDescription(const QString &text)
{
    for (const QAudioDevice &d : QMediaDevices::audioInputs())
        if (d.description().contains(text))
            return d;
    return {};
}

} // namespace PadAudio
