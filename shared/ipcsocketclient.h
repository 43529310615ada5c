#pragma once

#include "ipcenvelope.h"

#include <QString>

#include <functional>
#include <optional>

// A client of a local socket for threads without an event loop: a reader thread of its own,
// requests that wait for the answer with their requestId, and everything else (pushes, and
// answers no one waits for) handed to a handler on the reader thread. Calls from several
// threads may be in flight at once. A lost connection fails the requests waiting and calls
// the lost handler once; the next connect() connects again.
class IpcSocketClient
{
public:
    using MessageHandler = std::function<void(const IpcEnvelope &)>;

    // Both handlers run on the reader thread and must not call back into this client's
    // connect() or disconnect().
    IpcSocketClient(MessageHandler unsolicited, std::function<void()> lost);
    ~IpcSocketClient();

    IpcSocketClient(const IpcSocketClient &) = delete;
    IpcSocketClient &operator=(const IpcSocketClient &) = delete;

    // Connects unless already connected to that path; a broken connection, or one to another
    // path with no request waiting, is dropped first. False when the path cannot be reached.
    bool connect(const QString &path);
    void disconnect();
    bool isConnected() const;

    // A fresh requestId, for messages whose answers come through the unsolicited handler.
    quint64 nextRequestId();
    // Sends without waiting; false when not connected or the write failed.
    bool send(const IpcEnvelope &envelope);
    // Sends with a fresh requestId and waits for the envelope answering it; empty on timeout,
    // on a lost connection, or when not connected.
    std::optional<IpcEnvelope> request(quint32 type, const QByteArray &payload, int timeoutMs);

private:
    struct Private;
    Private *const d;
};
