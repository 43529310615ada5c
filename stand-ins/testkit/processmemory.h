#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

// The peak resident memory of this process so far (VmHWM), in bytes; -1 when unknown.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression line(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.read(8192)));
    return match.hasMatch() ? match.captured(1).toLongLong() * 1024 : -1;
}

// Watches a stretch of a test from its construction: the time, the peak memory the stretch
// added, and whether the thread kept running meanwhile (a timer's ticks; a thread blocked in a
// call misses them).
class StretchWatch
{
public:
    explicit StretchWatch(int tickMs = 100) : m_tickMs(tickMs), m_peakBefore(peakResidentBytes())
    {
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { ++m_ticks; });
        m_ticker.start(tickMs);
        m_clock.start();
    }

    // Ends the stretch: later calls report what it was.
    void stop()
    {
        if (m_elapsed >= 0)
            return;
        m_elapsed = m_clock.elapsed();
        m_ticker.stop();
        m_grown = peakResidentBytes() - m_peakBefore;
    }
    qint64 elapsedMs() { stop(); return m_elapsed; }
    qint64 peakGrowthBytes() { stop(); return m_grown; }
    // a tick for every tickMs but the last few
    bool threadKeptRunning() { stop(); return m_ticks >= m_elapsed / m_tickMs - 3; }
    QString summary()
    {
        stop();
        return QStringLiteral("%1 ms, %2 ticks of %3 ms, peak memory grown by %4 KiB")
            .arg(m_elapsed).arg(m_ticks).arg(m_tickMs).arg(m_grown / 1024);
    }

private:
    int m_tickMs;
    int m_ticks = 0;
    qint64 m_peakBefore;
    qint64 m_elapsed = -1;
    qint64 m_grown = 0;
    QTimer m_ticker;
    QElapsedTimer m_clock;
};
