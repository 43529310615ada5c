#pragma once

// The worker's live path on a private audio server, as the host runs it: the worker on a
// thread of its own, a signal played into an input's feed by the server's own player, outputs
// recorded by its own recorder, and the recordings cut into short windows.
#include "audiotestsupport.h"
#include "audiowindows.h"
#include "childprocess.h"
#include "vstworkerisolated.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QTest>
#include <QThread>

#include <cmath>
#include <functional>
#include <memory>

namespace LivePath {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFrameBytes = 4; // 16-bit stereo
constexpr int kWindowFrames = kRate * 5 / 1000; // 5 ms

// What the server's player and recorder take for 16-bit stereo at 48000 Hz, raw.
inline QStringList rawFormat()
{
    return {"--raw", "--format=s16le", QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--channels=%1").arg(kChannels)};
}

// The worker on a thread of its own at the host's priority; calls reach it queued, as the
// host's own calls do.
class WorkerThread
{
public:
    WorkerThread() : m_worker(new VstWorkerIsolated)
    {
        m_worker->moveToThread(&m_thread);
        m_thread.start(QThread::HighestPriority);
    }
    ~WorkerThread()
    {
        call([this] {
            m_worker->resetSessionState();
            delete m_worker;
        });
        m_thread.quit();
        m_thread.wait(5000);
    }
    void call(const std::function<void()> &function)
    {
        QMetaObject::invokeMethod(m_worker, function, Qt::BlockingQueuedConnection);
    }
    VstWorkerIsolated *worker() const { return m_worker; }
    bool audioRunning()
    {
        bool running = false;
        call([&] { running = m_worker->isAudioRunning(); });
        return running;
    }

private:
    QThread m_thread;
    VstWorkerIsolated *m_worker;
};

// A file of seconds of a 1 kHz sine at an amplitude of its own on each channel, 16-bit stereo
// raw; with clickEveryMs > 0 instead silence with a 1 ms burst of the sine at that interval.
inline bool writeSignal(const QString &path, double seconds, double left, double right, int clickEveryMs = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 frames = qint64(seconds * kRate);
    QByteArray bytes(frames * kFrameBytes, Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(bytes.data());
    const qint64 clickFrames = clickEveryMs > 0 ? qint64(clickEveryMs) * kRate / 1000 : 0;
    for (qint64 f = 0; f < frames; ++f) {
        const bool on = clickFrames == 0 || f % clickFrames < kRate / 1000;
        const double v = on ? std::sin(2 * M_PI * 1000.0 * double(f) / kRate) : 0.0;
        out[2 * f] = qint16(std::lround(v * left * 32767));
        out[2 * f + 1] = qint16(std::lround(v * right * 32767));
    }
    return file.write(bytes) == bytes.size();
}

inline bool writeSignal(const QString &path, double seconds, double amplitude, int clickEveryMs = 0)
{
    return writeSignal(path, seconds, amplitude, amplitude, clickEveryMs);
}

// The server's recorder on a source (by its server name), 16-bit stereo, kept in memory up to
// a cap (a minute of audio); it records from its start until stop().
class Recorder
{
public:
    static constexpr qint64 kMaxBytes = qint64(kRate) * kFrameBytes * 60;

    bool start(const QString &source)
    {
        m_child.setChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_child.process(), &QProcess::readyReadStandardOutput, &m_child.process(), [this] {
            const QByteArray data = m_child.process().readAllStandardOutput();
            if (m_data.size() < kMaxBytes)
                m_data += data.left(kMaxBytes - m_data.size());
        });
        return m_child.start("parec", QStringList{"--device=" + source, "--latency-msec=10"} + rawFormat());
    }
    void stop()
    {
        m_child.process().waitForReadyRead(0);
        m_data += m_child.process().readAllStandardOutput().left(std::max<qint64>(0, kMaxBytes - m_data.size()));
        m_child.stop();
    }
    const QByteArray &data() const { return m_data; }
    qint64 frames() const { return m_data.size() / kFrameBytes; }

private:
    ChildProcess m_child;
    QByteArray m_data;
};

// The RMS of one channel in each 5 ms window of 16-bit stereo from frame `from` on.
inline QList<double> windowLevels(const QByteArray &pcm, int channel, qint64 from = 0)
{
    return AudioWindows::levels(pcm, kChannels, channel, kWindowFrames, from);
}

// The first frame of the first window of either channel above level; -1 when none.
inline qint64 firstSounding(const QByteArray &pcm, double level)
{
    for (int c = 0; c < kChannels; ++c) {
        const QList<double> levels = windowLevels(pcm, c);
        for (qsizetype i = 0; i < levels.size(); ++i)
            if (levels.at(i) > level)
                return qint64(i) * kWindowFrames;
    }
    return -1;
}

using AudioWindows::decibels;

// Frames where the channel's samples rise above level after 100 ms below it.
inline QList<qint64> onsets(const QByteArray &pcm, int channel, double level)
{
    constexpr qint64 kQuietFrames = kRate / 10;
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qint64 frames = pcm.size() / kFrameBytes;
    QList<qint64> found;
    qint64 lastLoud = -kQuietFrames;
    for (qint64 f = 0; f < frames; ++f) {
        if (std::abs(samples[f * kChannels + channel] / 32768.0) <= level)
            continue;
        if (f - lastLoud >= kQuietFrames)
            found.append(f);
        lastLoud = f;
    }
    return found;
}

// For each onset of the first list, the time in ms to the nearest onset of the second within
// half of maxApartMs either side (those without one are left out): the first path's delay
// minus the second's.
inline QList<double> delaysBetween(const QList<qint64> &first, const QList<qint64> &second, int maxApartMs)
{
    QList<double> delays;
    for (qint64 a : first) {
        qint64 nearest = -1;
        for (qint64 b : second)
            if (nearest < 0 || std::abs(b - a) < std::abs(nearest - a))
                nearest = b;
        if (nearest >= 0 && std::abs(nearest - a) < qint64(maxApartMs) * kRate / 2000)
            delays.append(double(a - nearest) * 1000.0 / kRate);
    }
    return delays;
}

// Waits up to timeoutMs + ms until each recording has sounded (a window above level) for at
// least ms; the frame where each first sounded.
inline bool waitForSound(const QList<const Recorder *> &recorders, double level, int ms, int timeoutMs,
                         QList<qint64> *firsts)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs + ms) {
        QTest::qWait(20);
        firsts->clear();
        bool all = true;
        for (const Recorder *recorder : recorders) {
            const qint64 first = firstSounding(recorder->data(), level);
            firsts->append(first);
            all = all && first >= 0 && recorder->frames() - first >= qint64(ms) * kRate / 1000;
        }
        if (all)
            return true;
    }
    return false;
}

// A process spinning on the processor for as long as it runs.
inline std::unique_ptr<ChildProcess> startSpinner()
{
    auto spinner = std::make_unique<ChildProcess>();
    if (!spinner->start("sh", {"-c", "while :; do :; done"}))
        return nullptr;
    return spinner;
}

// The plain loop beside the host: the server's recorder piped into its player, with the host's
// own stream buffers (the capture's period, the output's buffer).
inline bool startPlainLoop(ChildProcess &loop, const QString &source, const QString &sink)
{
    const QString format = rawFormat().join(' ');
    const QString command = QStringLiteral("parec --device=%1 --latency-msec=%2 %3 | pacat --device=%4 --latency-msec=%5 %3")
                                .arg(source)
                                .arg(VstWorkerIsolated::kInputPeriodMs)
                                .arg(format, sink)
                                .arg(VstWorkerIsolated::kStreamBufferMs);
    return loop.start("sh", {"-c", command});
}

} // namespace LivePath
