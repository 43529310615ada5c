#include "logfile.h"

#include "logline.h"

#include <QDateTime>
#include <QDir>

#include <sys/stat.h>

namespace {

// The log file that holds its mutex on this thread, if any: anything the file raises meanwhile
// (a warning of QFile's) would come straight back to it and must not wait for that mutex.
thread_local const LogFile *t_writing = nullptr;

class Busy
{
public:
    explicit Busy(const LogFile *log) : m_outer(t_writing) { t_writing = log; }
    ~Busy() { t_writing = m_outer; }

private:
    const LogFile *m_outer;
};

} // namespace

LogFile::LogFile(const QString &folderPath)
    : m_folderPath(folderPath)
    , m_filePath(folderPath + QLatin1Char('/') + QLatin1String(kFileName))
{
}

void LogFile::write(QtMsgType type, const QString &message)
{
    if (t_writing == this)
        return;
    const Busy busy(this);
    QMutexLocker locker(&m_mutex);
    const QString line = LogLine::format(QDateTime::currentDateTime(), type, message);

    if (!m_opened) {
        if (!QDir(m_folderPath).exists())
            QDir().mkpath(m_folderPath);
        m_file.setFileName(m_filePath);
        if (!m_file.open(QIODevice::Append))
            return;
        m_opened = true;
    }
    cutBackWhenTooLarge();

    const QByteArray bytes = line.toUtf8() + "\r\n";
    m_file.write(bytes);

    if (++m_linesSinceFlush >= kFlushEveryLines) {
        m_file.flush();
        m_linesSinceFlush = 0;
    }
}

void LogFile::flush()
{
    if (t_writing == this)
        return;
    const Busy busy(this);
    QMutexLocker locker(&m_mutex);
    if (m_opened)
        m_file.flush();
}

void LogFile::cutBackWhenTooLarge()
{
    // Other processes append to the same file: its size is asked of the descriptor (QFile's
    // size() would flush the buffered lines first), plus what this process still buffers.
    struct stat status;
    if (::fstat(m_file.handle(), &status) != 0)
        return;
    if (qint64(status.st_size) + m_file.bytesToWrite() <= kMaxFileBytes)
        return;
    m_file.resize(0);
    m_file.seek(0);
}
