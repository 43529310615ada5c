#pragma once

#include "playbackconverter.h"

#include <QByteArray>
#include <QIODevice>
#include <QPointer>

#include <functional>

class QFile;

// What a playback sink pulls from: the recording's sample data, converted to the playback
// format, run through a processing step (the chain and the level history), read-only and
// sequential. At its end when the file is and nothing processed waits.
class PlaybackIODevice : public QIODevice
{
    Q_OBJECT

public:
    using Process = std::function<QByteArray(const QByteArray &)>;

    PlaybackIODevice(QFile *file, Process process, QObject *parent = nullptr);

    // A new playback: the file's format and the one it is played in; what waited is dropped.
    void setFormats(const QAudioFormat &fileFormat, const QAudioFormat &playbackFormat);

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QPointer<QFile> m_file;
    Process m_process;
    PlaybackConverter m_converter;
    QByteArray m_buffer; // processed bytes the sink has not taken yet
};
