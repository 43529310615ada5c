#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Every message of the process, kept for the test to read; all but debug messages also go on to
// the handler it replaced.
class LogCapture
{
public:
    // Installed over QtTest's own handler, so after the test run has begun (initTestCase).
    void install() { s_self = this; s_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture()
    {
        if (s_self == this) {
            qInstallMessageHandler(s_previous);
            s_self = nullptr;
        }
    }

    // the lines that contain text
    int count(const QString &text) const
    {
        QMutexLocker locker(&m_mutex);
        int n = 0;
        for (const QString &line : m_lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    QStringList lines() const { QMutexLocker locker(&m_mutex); return m_lines; }
    void clear() { QMutexLocker locker(&m_mutex); m_lines.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_self) {
            QMutexLocker locker(&s_self->m_mutex);
            s_self->m_lines.append(message);
        }
        if (type != QtDebugMsg && s_previous)
            s_previous(type, context, message);
    }
    static inline LogCapture *s_self = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};
