#pragma once

#include <QBasicMutex>
#include <QElapsedTimer>
#include <QList>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <limits>

// Every message of the process, from any thread, kept with the time it was written for the test
// to read. Which messages also go on to the handler the capture replaced (QtTest's, which prints
// them) is the test's choice: a component that logs much would bury the test's own output. A fatal
// message always goes on.
class LogCapture
{
public:
    enum class PassOn {
        Nothing,
        Failures, // critical
        InfoAndFailures, // a test's own figures (qInfo) and critical
        AllButDebug,
        Everything,
    };

    struct Line
    {
        double ms; // since the capture was made, on a monotonic clock
        QString text;
    };

    explicit LogCapture(PassOn passOn = PassOn::AllButDebug) : m_passOn(passOn) { m_clock.start(); }
    ~LogCapture() { uninstall(); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Installed over QtTest's own handler, so after the test run has begun (initTestCase). One
    // capture at a time: a second one installed takes the messages over.
    void install()
    {
        QMutexLocker locker(&s_mutex);
        if (!s_self)
            s_previous = qInstallMessageHandler(&LogCapture::handler);
        s_self = this;
    }
    void uninstall()
    {
        QMutexLocker locker(&s_mutex);
        if (s_self != this)
            return;
        qInstallMessageHandler(s_previous);
        s_self = nullptr;
    }

    // the lines that contain text
    int count(const QString &text) const
    {
        QMutexLocker locker(&s_mutex);
        int n = 0;
        for (const Line &line : m_lines)
            n += line.text.contains(text) ? 1 : 0;
        return n;
    }
    bool contains(const QString &text) const { return count(text) > 0; }
    QStringList lines(const QString &text = {}) const
    {
        QStringList found;
        for (const Line &line : entries(text))
            found.append(line.text);
        return found;
    }
    QList<Line> entries(const QString &text = {}) const
    {
        QMutexLocker locker(&s_mutex);
        QList<Line> found;
        for (const Line &line : m_lines) {
            if (line.text.contains(text))
                found.append(line);
        }
        return found;
    }
    // when the lines that contain text were written
    QList<double> times(const QString &text) const
    {
        QList<double> found;
        for (const Line &line : entries(text))
            found.append(line.ms);
        return found;
    }
    // now, on the clock of the lines' times
    double now() const { return m_clock.nsecsElapsed() / 1e6; }

    // the lines so far, which the capture then forgets
    QStringList take()
    {
        QList<Line> taken;
        {
            QMutexLocker locker(&s_mutex);
            taken.swap(m_lines);
        }
        QStringList texts;
        for (const Line &line : std::as_const(taken))
            texts.append(line.text);
        return texts;
    }
    void clear() { QMutexLocker locker(&s_mutex); m_lines.clear(); }

    // The lines with their times, to stderr: what a failed case did before it failed.
    void print() const { printTail(std::numeric_limits<qsizetype>::max()); }
    void printTail(qsizetype count = 80) const
    {
        QMutexLocker locker(&s_mutex);
        for (qsizetype i = qMax<qsizetype>(0, m_lines.size() - count); i < m_lines.size(); ++i)
            fprintf(stderr, "  log %.1f ms: %s\n", m_lines.at(i).ms, qPrintable(m_lines.at(i).text));
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker locker(&s_mutex);
            previous = s_previous;
            if (s_self) {
                s_self->m_lines.append({s_self->now(), message});
                if (!s_self->passes(type))
                    previous = nullptr;
            }
        }
        if (previous)
            previous(type, context, message);
    }

    bool passes(QtMsgType type) const
    {
        if (type == QtFatalMsg)
            return true;
        switch (m_passOn) {
        case PassOn::Nothing:
            return false;
        case PassOn::Failures:
            return type == QtCriticalMsg;
        case PassOn::InfoAndFailures:
            return type == QtCriticalMsg || type == QtInfoMsg;
        case PassOn::AllButDebug:
            return type != QtDebugMsg;
        case PassOn::Everything:
            return true;
        }
        return true;
    }

    // trivially destructible, so that a thread still logging as the process ends finds it whole
    static inline QBasicMutex s_mutex;
    static inline LogCapture *s_self = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    const PassOn m_passOn;
    QElapsedTimer m_clock;
    QList<Line> m_lines;
};
