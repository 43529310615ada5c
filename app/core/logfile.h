#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// One text log file: a line per message, "<local time> <level word> <message>" and CR LF.
// Writers may call from any thread; one mutex serialises the whole write, so lines never
// interleave. The file is opened on the first line and stays open; it is flushed every
// kFlushEveryLines lines, not per line.
class LogFile
{
public:
    static constexpr qint64 kMaxFileBytes = 0x500000; // larger files are cut back to empty
    static constexpr int kFlushEveryLines = 20;
    static constexpr char kFileName[] = "KavroVelmorixLog.txt";

    // The file is <folderPath>/KavroVelmorixLog.txt; the folder is made on the first line.
    explicit LogFile(const QString &folderPath);

    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    QString filePath() const { return m_filePath; }

    // A message that cannot be written (no folder, no file) is lost; the next one retries.
    // A message raised on the same thread while a line is being written (a warning of the
    // file's own) is dropped, since the mutex is held.
    void write(QtMsgType type, const QString &message);
    // Hands buffered lines to the system.
    void flush();

private:
    void cutBackWhenTooLarge();

    QString m_folderPath;
    QString m_filePath;
    QMutex m_mutex;
    QFile m_file;
    bool m_opened = false;
    qint64 m_linesSinceFlush = 0;
};
