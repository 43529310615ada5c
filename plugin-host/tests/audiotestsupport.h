#pragma once

// Audio on the private audio server for tests: a device by a part of its description and a
// tone to play (what was recorded is measured with audiowindows.h).
#include <QAudioDevice>
#include <QAudioFormat>
#include <QIODevice>
#include <QList>

#include <cmath>

inline QAudioDevice findDescription(const QList<QAudioDevice> &devices, const QString &text)
{
    for (const QAudioDevice &device : devices)
        if (device.description().contains(text))
            return device;
    return {};
}

// An endless 1 kHz sine, 16-bit, of its own amplitude on each channel.
class SineSource : public QIODevice
{
public:
    SineSource(const QAudioFormat &format, QList<double> amplitudes) : m_format(format), m_amplitudes(std::move(amplitudes))
    {
        open(QIODevice::ReadOnly);
    }
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 frames = maxSize / m_format.bytesPerFrame();
        auto *out = reinterpret_cast<qint16 *>(data);
        for (qint64 f = 0; f < frames; ++f, ++m_frame) {
            const double v = std::sin(2 * M_PI * 1000.0 * double(m_frame) / m_format.sampleRate());
            for (int c = 0; c < m_format.channelCount(); ++c)
                *out++ = qint16(std::lround(v * m_amplitudes.value(c) * 32767));
        }
        return frames * m_format.bytesPerFrame();
    }
    qint64 writeData(const char *, qint64) override { return -1; }
    qint64 bytesAvailable() const override { return 1 << 20; }
    bool isSequential() const override { return true; }

private:
    QAudioFormat m_format;
    QList<double> m_amplitudes;
    qint64 m_frame = 0;
};
