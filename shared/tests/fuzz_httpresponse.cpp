// Fuzz target: any bytes as an HTTP answer, fed whole and again in pieces whose sizes the first
// byte chooses, with the connection ended after. Both reads agree, the body is never more than
// the bytes fed, and a head is read only within its size limit.
#include "httpresponseparser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

HttpResponseParser read(const QByteArray &input, int piece, QByteArray *body)
{
    HttpResponseParser parser;
    for (qsizetype from = 0; from < input.size(); from += piece)
        parser.feed(input.constData() + from, std::min<qsizetype>(piece, input.size() - from), body);
    parser.connectionClosed();
    return parser;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int piece = 1 + data[0] % 64;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QByteArray wholeBody;
    QByteArray piecesBody;
    const HttpResponseParser whole = read(input, int(input.size()) + 1, &wholeBody);
    const HttpResponseParser pieces = read(input, piece, &piecesBody);
    if (whole.state() != pieces.state() || whole.failure() != pieces.failure() || whole.statusCode() != pieces.statusCode()
        || whole.headers() != pieces.headers() || whole.contentLength() != pieces.contentLength())
        std::abort();
    if (whole.state() != HttpResponseParser::State::Failed && wholeBody != piecesBody)
        std::abort();
    if (wholeBody.size() > input.size() || whole.bodyBytes() != wholeBody.size())
        std::abort();
    // after the connection's end the answer is either whole or failed
    if (whole.state() != HttpResponseParser::State::Done && whole.state() != HttpResponseParser::State::Failed)
        std::abort();
    if (whole.state() == HttpResponseParser::State::Failed && whole.failureText().isEmpty())
        std::abort();
    qsizetype headBytes = 0;
    for (const auto &[name, value] : whole.headers())
        headBytes += name.size() + value.size();
    if (headBytes > HttpResponseParser::kMaxHeadBytes)
        std::abort();
    return 0;
}
