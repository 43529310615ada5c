/*
 * Serves the sink from a buffer and refills it only when empty: a read from the file goes through
 * the converter and then the optional processing step. A missing or closed file reads as an error.
 */
#include "playbackiodevice.h"

#include <QFile>

#include <cstring>

PlaybackIODevice::PlaybackIODevice(QFile *file, Process process, QObject *parent)
    : QIODevice(parent), m_file(file), m_process(std::move(process))
{
}

void PlaybackIODevice::setFormats(const QAudioFormat &fileFormat, const QAudioFormat &playbackFormat)
{
    // A fresh converter also drops the partial frame and the interpolation place of the playback
    // before.
    m_converter = PlaybackConverter(fileFormat, playbackFormat);
    m_buffer.clear();
}

bool PlaybackIODevice::atEnd() const
{
    return !m_file || (m_file->atEnd() && m_buffer.isEmpty());
}

qint64 PlaybackIODevice::bytesAvailable() const
{
    const qint64 fileBytes = m_file && m_file->isOpen() ? m_file->bytesAvailable() : 0;
    return fileBytes + m_buffer.size() + QIODevice::bytesAvailable();
}

qint64 PlaybackIODevice::readData(char *data, qint64 maxSize)
{
    if (!m_file || !m_file->isOpen())
        return -1;
    if (maxSize <= 0)
        return 0;
    if (m_buffer.isEmpty()) {
        // a few source frames may give no output frame yet when the rate goes down
        QByteArray converted;
        while (converted.isEmpty()) {
            const QByteArray raw = m_file->read(m_converter.sourceBytesFor(maxSize));
            if (raw.isEmpty())
                return 0;
            converted = m_converter.convert(raw);
        }
        m_buffer = m_process ? m_process(converted) : converted;
    }
    // A processed block may be larger than the sink asked for; the rest stays in front and is
    // served before the file is read again.
    const qint64 n = std::min<qint64>(maxSize, m_buffer.size());
    std::memcpy(data, m_buffer.constData(), std::size_t(n));
    m_buffer.remove(0, qsizetype(n));
    return n;
}
