/*
 * Puts a length prefix before each encoded envelope and cuts a received stream back into
 * envelopes. Bytes gather in the reader's buffer across feeds, and an offset marks how far they
 * are consumed; the generation count and the shared flag tell a running pass that its handler
 * reset or destroyed the reader.
 */
#include "ipcframe.h"

#include <QDataStream>
#include <QIODevice>
#include <QLocalSocket>
#include <QtEndian>

namespace IpcFrame {

QByteArray frame(const IpcEnvelope &envelope)
{
    const QByteArray body = envelope.encode();
    QByteArray out;
    out.reserve(4 + body.size());
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << quint32(body.size());
    out.append(body);
    return out;
}

bool send(QIODevice *device, const IpcEnvelope &envelope)
{
    if (!device || !device->isWritable())
        return false;
    const QByteArray bytes = frame(envelope);
    if (device->write(bytes) != bytes.size())
        return false;
    if (auto *socket = qobject_cast<QLocalSocket *>(device))
        socket->flush();
    return true;
}

} // namespace IpcFrame

IpcFrameReader::IpcFrameReader(quint32 maxBodyBytes)
    : m_maxBodyBytes(maxBodyBytes)
    , m_alive(std::make_shared<bool>(true))
{
}

IpcFrameReader::~IpcFrameReader() = default;

void IpcFrameReader::reset()
{
    m_buffer.clear();
    m_offset = 0;
    // Tells a pass further up the call stack that its offset and buffer are no longer the ones it
    // was cutting.
    ++m_generation;
}

IpcFrameReader::Status IpcFrameReader::feed(const QByteArray &bytes, const Handler &handler)
{
    m_buffer.append(bytes);

    const std::weak_ptr<bool> alive = m_alive;
    const quint64 generation = m_generation;

    while (m_buffer.size() - m_offset >= 4) {
        const auto *start = reinterpret_cast<const uchar *>(m_buffer.constData() + m_offset);
        const quint32 length = qFromBigEndian<quint32>(start);
        // Checked as soon as the prefix is in, before waiting for the body, so an oversized frame
        // is not collected first.
        if (length > m_maxBodyBytes) {
            reset();
            return Status::TooLong;
        }
        // A length of 10 needs 14 bytes with its prefix; with 13 the frame stays buffered for the
        // next feed.
        if (m_buffer.size() - m_offset < qsizetype(length) + 4)
            break;
        const QByteArray body = m_buffer.mid(m_offset + 4, length);
        m_offset += qsizetype(length) + 4;

        handler(IpcEnvelope::decode(body));

        // Must precede the generation check, which reads a member and so needs the reader alive;
        // alive itself is a local.
        if (alive.expired())
            return Status::Stopped;
        if (generation != m_generation)
            return Status::Stopped;
    }

    // Compact once per pass rather than once per frame.
    if (m_offset > 0) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    return Status::Ok;
}
