#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Reads one HTTP/1.x response to a GET as its bytes arrive, in pieces of any size: the head
// (interim 1xx heads skipped), then the body as framed by a length, chunks or the connection's
// end. No socket: whoever reads the connection feeds it and says when the connection ended.
// Each read of the peer's bytes is capped: the head, a chunk's size line and the trailers.
class HttpResponseParser
{
public:
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;      // status line and headers
    static constexpr qsizetype kMaxChunkLineBytes = 4 * 1024;  // a chunk's size and its extensions
    static constexpr qsizetype kMaxTrailerBytes = 64 * 1024;   // the trailers after the last chunk
    static constexpr int kMaxInterimHeads = 8;                 // 1xx heads before the answer
    // larger lengths are refused rather than counted (no body of ours comes near)
    static constexpr qint64 kMaxLength = qint64(1) << 52;

    enum class State { Head, Body, Done, Failed };
    enum class Failure {
        None,
        Malformed,   // a bad status line, header, length or chunk, or a cap passed
        ClosedEarly, // the connection ended before the head or a framed body was whole
    };
    enum class Framing { None, Length, Chunked, UntilClose };

    // Takes bytes of the connection; appends the body bytes among them to body. Bytes after the
    // response's end are ignored.
    void feed(const char *data, qsizetype size, QByteArray *body);
    void feed(const QByteArray &bytes, QByteArray *body) { feed(bytes.constData(), bytes.size(), body); }
    // The connection ended: a body up to the connection's end is whole, anything else unfinished
    // failed.
    void connectionClosed();

    State state() const { return m_state; }
    // the final head was read whole (also when the body failed after it)
    bool headComplete() const { return m_headWhole; }
    Failure failure() const { return m_failure; }
    const QByteArray &failureText() const { return m_failureText; }

    int statusCode() const { return m_status; }
    const QByteArray &reasonPhrase() const { return m_reason; }
    // headers in the order received, names as sent; folded lines joined
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    // the values of every header of that name (any case), joined by ", "; empty when none
    QByteArray header(const QByteArray &name) const;
    Framing framing() const { return m_framing; }
    // the announced body length, -1 without one
    qint64 contentLength() const { return m_framing == Framing::Length ? m_length : -1; }
    // body bytes given out so far
    qint64 bodyBytes() const { return m_bodyBytes; }

private:
    enum class Step { StatusLine, HeaderLines, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Whole, UntilClose };

    bool takeLine(const char *&data, const char *end, qsizetype cap, QByteArray *line);
    bool headLine(const QByteArray &line);
    bool parseStatusLine(const QByteArray &line);
    bool endOfHead();
    bool parseChunkSize(const QByteArray &line);
    void fail(Failure failure, const char *text);
    void done();

    State m_state = State::Head;
    Step m_step = Step::StatusLine;
    Failure m_failure = Failure::None;
    QByteArray m_failureText;
    QByteArray m_line;        // a line not yet whole
    qsizetype m_sectionBytes = 0; // of the head or trailers so far
    int m_interimHeads = 0;
    bool m_headWhole = false;
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    Framing m_framing = Framing::None;
    qint64 m_length = -1;
    qint64 m_left = 0; // of the length or the chunk
    qint64 m_bodyBytes = 0;
};
