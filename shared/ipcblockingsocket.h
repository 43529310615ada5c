#pragma once

#include "ipcenvelope.h"
#include "ipcframe.h"

#include <QString>

#include <optional>

// A local-socket connection without a reader thread: the calling thread writes a frame and
// reads the answer itself (one context switch less per request than IpcSocketClient, whose
// reader thread wakes the caller). For one thread at a time: the owner serialises its use.
// Anything that fails closes the connection; connect() opens a new one.
class IpcBlockingSocket
{
public:
    IpcBlockingSocket() = default;
    ~IpcBlockingSocket();

    IpcBlockingSocket(const IpcBlockingSocket &) = delete;
    IpcBlockingSocket &operator=(const IpcBlockingSocket &) = delete;

    // False when the path cannot be reached.
    bool connect(const QString &path);
    // A blocking stream connection to the local socket at path (close-on-exec): its
    // descriptor, or -1 when the path cannot be reached.
    static int connectTo(const QString &path);
    bool isOpen() const { return m_fd >= 0; }
    void close();

    // The whole frame, or false (and closed).
    bool send(const IpcEnvelope &envelope);
    // Reads until the envelope answering requestId; others are dropped. Empty, and closed, on
    // timeout, end of stream or a frame above the cap (ipcframe.h).
    std::optional<IpcEnvelope> waitFor(quint64 requestId, int timeoutMs);

private:
    int m_fd = -1;
    IpcFrameReader m_frames; // the rest of a frame that came with the one before
};
