/*
 * Parses an HTTP/1.x response fed in pieces of any size, appending the decoded body to the
 * caller's buffer. The step picks how the next bytes are read: lines are gathered by takeLine
 * across calls, and body data is copied straight through. The blank line after the headers leads
 * to endOfHead, which picks the body's framing and so the next step. A response without a stated
 * length completes only through connectionClosed, so the caller must report the close.
 */
#include "httpresponseparser.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the zero that ends its string, so a zero byte needs the second test to be
    // refused.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Repeated headers are joined in order of arrival, so two values 5 give "5, 5". A missing header
// and one with an empty value both give an empty result.
QByteArray HttpResponseParser::header(const QByteArray &name) const
{
    QByteArray joined;
    for (const auto &[key, value] : m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!joined.isEmpty())
            joined += ", ";
        joined += value;
    }
    return joined;
}

// The loop stops as soon as the response is done or failed; bytes after that point are ignored, as
// are later calls. The bool results of headLine and parseChunkSize are not needed here because a
// failure already shows in m_state.
void HttpResponseParser::feed(const char *data, qsizetype size, QByteArray *body)
{
    const char *end = data + size;
    while (data < end && (m_state == State::Head || m_state == State::Body)) {
        QByteArray line;
        switch (m_step) {
        case Step::StatusLine:
        case Step::HeaderLines:
            // The cap is what the lines before it left of the head's budget, so the limit holds
            // for the head as a whole.
            if (takeLine(data, end, kMaxHeadBytes - m_sectionBytes, &line))
                headLine(line);
            break;
        case Step::ChunkSize:
            if (takeLine(data, end, kMaxChunkLineBytes, &line))
                parseChunkSize(line);
            break;
        case Step::ChunkDataEnd:
            // only the line end after the chunk's data
            if (takeLine(data, end, 2, &line)) {
                // The cap of 2 admits CR LF or a bare LF. One stray byte before the LF arrives
                // here as a non-empty line; more than that already fails in takeLine.
                if (line.isEmpty())
                    m_step = Step::ChunkSize;
                else
                    fail(Failure::Malformed, "chunk longer than its size");
            }
            break;
        case Step::Trailers:
            // Trailer lines are dropped, though they count against the budget; the empty line ends
            // the response.
            if (takeLine(data, end, kMaxTrailerBytes - m_sectionBytes, &line) && line.isEmpty())
                done();
            break;
        case Step::ChunkData:
        case Step::Whole: {
            // m_left is above 0 in both steps, because lengths and chunk sizes of 0 take other
            // paths, so each pass consumes at least one byte.
            const qsizetype take = qsizetype(std::min<qint64>(m_left, end - data));
            body->append(data, take);
            data += take;
            m_left -= take;
            m_bodyBytes += take;
            if (m_left == 0) {
                if (m_step == Step::Whole)
                    done();
                else
                    m_step = Step::ChunkDataEnd;
            }
            break;
        }
        case Step::UntilClose:
            body->append(data, end - data);
            m_bodyBytes += end - data;
            data = end;
            break;
        }
    }
}

// Closing is the normal end only for a body without a stated length. After Done or Failed it
// changes nothing.
void HttpResponseParser::connectionClosed()
{
    if (m_state == State::Body && m_step == Step::UntilClose)
        done();
    else if (m_state == State::Head || m_state == State::Body)
        fail(Failure::ClosedEarly, m_state == State::Head ? "connection closed before the whole head"
                                                          : "connection closed before the whole body");
}

// Moves data past what it took. True with a whole line (without its line end) in line; false
// when more bytes are needed, or when the line passed cap (then the parse failed).
bool HttpResponseParser::takeLine(const char *&data, const char *end, qsizetype cap, QByteArray *line)
{
    const auto *newline = static_cast<const char *>(std::memchr(data, '\n', size_t(end - data)));
    const qsizetype piece = (newline ? newline + 1 : end) - data;
    // Counts the part kept from earlier calls and the LF too, and runs before the append, so
    // m_line cannot grow past cap.
    if (m_line.size() + piece > cap) {
        fail(Failure::Malformed, "line over its size limit");
        return false;
    }
    m_line.append(data, newline ? piece - 1 : piece);
    data += piece;
    if (!newline)
        return false;
    m_sectionBytes += m_line.size() + 1;
    // Tested on the assembled line, since the CR may have come in an earlier call than its LF.
    // Only one CR is removed.
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    *line = std::exchange(m_line, QByteArray());
    return true;
}

bool HttpResponseParser::headLine(const QByteArray &line)
{
    if (m_step == Step::StatusLine) {
        if (!parseStatusLine(line))
            return false;
        m_step = Step::HeaderLines;
        return true;
    }
    if (line.isEmpty())
        return endOfHead();
    if (isBlank(line.front())) {
        // a folded line goes on the header before it
        if (m_headers.isEmpty()) {
            fail(Failure::Malformed, "folded line before any header");
            return false;
        }
        // A header "X: a" followed by a line "\tb" ends up with the value "a b"; a continuation of
        // blanks alone adds nothing.
        QByteArray &value = m_headers.last().second;
        const QByteArray more = line.trimmed();
        if (!more.isEmpty())
            value += (value.isEmpty() ? "" : " ") + more;
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    // Covers both a missing colon (-1) and an empty name (0).
    if (colon <= 0) {
        fail(Failure::Malformed, "header line without a name");
        return false;
    }
    // The name is not trimmed, so a blank before the colon is refused as a bad name character.
    const QByteArray name = line.left(colon);
    for (const char c : name) {
        if (!isTokenChar(c)) {
            fail(Failure::Malformed, "bad header name");
            return false;
        }
    }
    m_headers.append({name, line.mid(colon + 1).trimmed()});
    return true;
}

// The length test comes first and makes the fixed indexes valid: "HTTP/1.1 200" is exactly 12
// characters, the shortest line accepted. The reason may be missing or empty.
bool HttpResponseParser::parseStatusLine(const QByteArray &line)
{
    // HTTP/1.x SP 3DIGIT [SP reason]
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[7] < '0' || line[7] > '9' || line[8] != ' '
        || (line.size() > 12 && line[12] != ' ')) {
        fail(Failure::Malformed, "bad status line");
        return false;
    }
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            fail(Failure::Malformed, "bad status code");
            return false;
        }
        status = status * 10 + (line[i] - '0');
    }
    if (status < 100) {
        fail(Failure::Malformed, "bad status code");
        return false;
    }
    m_status = status;
    m_reason = line.mid(13);
    return true;
}

// The order of the tests decides the framing: statuses 204 and 304 end here whatever their headers
// say, and a transfer coding is looked at before Content-Length, which is then not read.
bool HttpResponseParser::endOfHead()
{
    if (m_status < 200) {
        // an interim answer: the real one follows (an upgrade was never asked for)
        if (m_status == 101 || ++m_interimHeads > kMaxInterimHeads) {
            fail(Failure::Malformed, m_status == 101 ? "unasked protocol switch" : "too many interim answers");
            return false;
        }
        // Clears what the interim head left, so its headers don't mix with the real ones and the
        // next head gets a full size budget. m_interimHeads is kept, as it limits the whole run.
        m_headers.clear();
        m_status = 0;
        m_reason.clear();
        m_sectionBytes = 0;
        m_step = Step::StatusLine;
        return true;
    }
    // Set before the framing is chosen, because done and fail below must be able to replace it.
    m_state = State::Body;
    m_headWhole = true;
    if (m_status == 204 || m_status == 304) {
        done();
        return true;
    }
    const QByteArray codings = header("Transfer-Encoding");
    if (!codings.isEmpty()) {
        // no content coding was asked for: chunks are the only transfer coding read
        if (codings.trimmed().compare("chunked", Qt::CaseInsensitive) != 0) {
            fail(Failure::Malformed, "unsupported transfer coding");
            return false;
        }
        m_framing = Framing::Chunked;
        m_step = Step::ChunkSize;
        return true;
    }
    const QByteArray lengths = header("Content-Length");
    // Tells a missing header from an empty one. An empty Content-Length goes on to the loop, where
    // its single empty part is refused.
    if (lengths.isEmpty() && !std::any_of(m_headers.cbegin(), m_headers.cend(), [](const auto &header) {
            return header.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        })) {
        m_framing = Framing::UntilClose;
        m_step = Step::UntilClose;
        return true;
    }
    // the same length may come more than once; differing ones, signs or blanks are refused
    qint64 length = -1;
    for (const QByteArray &part : lengths.split(',')) {
        const QByteArray digits = part.trimmed();
        // At most 16 digits keeps the value below 10^16, so the sum cannot overflow before it is
        // compared with kMaxLength.
        if (digits.isEmpty() || digits.size() > 16) {
            fail(Failure::Malformed, "bad Content-Length");
            return false;
        }
        qint64 value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') {
                fail(Failure::Malformed, "bad Content-Length");
                return false;
            }
            value = value * 10 + (c - '0');
        }
        // "5, 5" gives 5, while "5, 6" fails at the second part.
        if (value > kMaxLength || (length >= 0 && value != length)) {
            fail(Failure::Malformed, "bad Content-Length");
            return false;
        }
        length = value;
    }
    m_framing = Framing::Length;
    m_length = length;
    m_left = length;
    m_step = Step::Whole;
    // An empty body ends here, as feed would otherwise wait for a byte that need not come.
    if (length == 0)
        done();
    return true;
}

bool HttpResponseParser::parseChunkSize(const QByteArray &line)
{
    // hex size, blanks, then extensions after ';' (not read)
    qint64 size = 0;
    qsizetype i = 0;
    for (; i < line.size() && hexValue(line[i]) >= 0; ++i) {
        // Runs before a fourteenth digit is added, leading zeros included, so size stays below
        // 2^52 and cannot overflow. "1a;x" gives 1 * 16 + 10 = 26.
        if (i >= 13) { // 13 hex digits pass kMaxLength
            fail(Failure::Malformed, "chunk size too large");
            return false;
        }
        size = size * 16 + hexValue(line[i]);
    }
    if (i == 0) {
        fail(Failure::Malformed, "bad chunk size");
        return false;
    }
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i < line.size() && line[i] != ';') {
        fail(Failure::Malformed, "bad chunk size");
        return false;
    }
    if (size > kMaxLength) {
        fail(Failure::Malformed, "chunk size too large");
        return false;
    }
    if (size == 0) {
        // takeLine added the chunk lines to this count as well; the reset gives the trailers their
        // full budget.
        m_sectionBytes = 0;
        m_step = Step::Trailers;
    } else {
        m_left = size;
        m_step = Step::ChunkData;
    }
    return true;
}

// Ends the parse for good, since feed no longer enters its loop. Body bytes already appended stay
// in the caller's buffer.
void HttpResponseParser::fail(Failure failure, const char *text)
{
    m_state = State::Failed;
    m_failure = failure;
    m_failureText = text;
    m_line.clear();
}

void HttpResponseParser::done()
{
    m_state = State::Done;
    m_line.clear();
}
