/*
 * Runs request and answer on the calling thread over a Unix stream socket: connect opens the
 * descriptor, send writes one frame, and waitFor polls and feeds received bytes to the frame
 * reader until the wanted id turns up. The descriptor and the reader's partial frame belong to the
 * same stream, so close drops both, and a failed send or wait ends with the socket closed.
 */
#include "ipcblockingsocket.h"

#include <QFile>

#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

IpcBlockingSocket::~IpcBlockingSocket()
{
    close();
}

bool IpcBlockingSocket::connect(const QString &path)
{
    close();
    m_fd = connectTo(path);
    return m_fd >= 0;
}

int IpcBlockingSocket::connectTo(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path: the byte left over stays zero from the
    // initialisation and terminates it.
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void IpcBlockingSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Leftover bytes of the old stream would otherwise be taken for the start of the next
    // connection's first frame.
    m_frames.reset();
}

bool IpcBlockingSocket::send(const IpcEnvelope &envelope)
{
    if (m_fd < 0)
        return false;
    const QByteArray bytes = IpcFrame::frame(envelope);
    qsizetype done = 0;
    while (done < bytes.size()) {
        // The kernel may take only part: if 60 of 100 bytes go out, the next call starts at 60
        // with 40 left. MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE.
        const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) {
            close();
            return false;
        }
        done += n;
    }
    return true;
}

std::optional<IpcEnvelope> IpcBlockingSocket::waitFor(quint64 requestId, int timeoutMs)
{
    if (m_fd < 0)
        return std::nullopt;
    // The frame reader's cap bounds what a broken peer can make us buffer; the deadline, how
    // long we wait for it.
    std::optional<IpcEnvelope> answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[16384];
    while (!answer) {
        // Recomputed each round against the fixed deadline, so a stream of unrelated frames cannot
        // prolong the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd readable{m_fd, POLLIN, 0};
        if (left <= 0 || ::poll(&readable, 1, int(left)) <= 0)
            break;
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        const auto status = m_frames.feed(QByteArray(buffer, n), [&](const IpcEnvelope &envelope) {
            if (!answer && envelope.requestId == requestId)
                answer = envelope;
        });
        if (status == IpcFrameReader::Status::TooLong)
            break;
    }
    if (!answer)
        close(); // a late answer must not be taken for the next request's
    return answer;
}
