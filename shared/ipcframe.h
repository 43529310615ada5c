#pragma once

#include "ipcenvelope.h"

#include <QByteArray>

#include <functional>
#include <memory>

class QIODevice;

namespace IpcFrame {

// No peer sends frames anywhere near this; the largest real messages are icon lists.
constexpr quint32 kMaxBodyBytes = 64u * 1024u * 1024u;

// The 4-byte big-endian body length followed by the encoded envelope.
QByteArray frame(const IpcEnvelope &envelope);

// Writes the whole frame with one write, then flushes. Returns false when the device is not
// open for writing or the write failed; the frame is not retried.
bool send(QIODevice *device, const IpcEnvelope &envelope);

} // namespace IpcFrame

// Cuts a byte stream into frames. One reader per connection, living as long as it.
// Every complete frame in the buffer is handed to the handler in one pass, in order; the
// handler runs before the next frame is cut and may reset or destroy the reader (for example
// by closing its connection): the pass then stops without touching it again.
// The buffer is consumed by an offset and compacted once per pass, so cutting many frames
// costs time linear in the bytes received.
class IpcFrameReader
{
public:
    enum class Status {
        Ok,       // every complete frame was handled; a partial one stays buffered
        TooLong,  // a frame announced a body above the cap: drop the connection
        Stopped,  // the handler reset or destroyed the reader during the pass
    };
    using Handler = std::function<void(const IpcEnvelope &)>;

    explicit IpcFrameReader(quint32 maxBodyBytes = IpcFrame::kMaxBodyBytes);
    ~IpcFrameReader();

    IpcFrameReader(const IpcFrameReader &) = delete;
    IpcFrameReader &operator=(const IpcFrameReader &) = delete;

    Status feed(const QByteArray &bytes, const Handler &handler);

    // Discards what is buffered; a pass under way stops after the current handler.
    void reset();

    qsizetype bufferedBytes() const { return m_buffer.size() - m_offset; }

private:
    QByteArray m_buffer;
    qsizetype m_offset = 0;
    quint32 m_maxBodyBytes;
    quint64 m_generation = 0;
    // Expires with the reader, so a pass can tell that its handler destroyed it.
    std::shared_ptr<bool> m_alive;
};
