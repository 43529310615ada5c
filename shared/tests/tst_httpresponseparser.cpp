/*
 * Checks that HttpResponseParser reads a response the same way however its bytes are cut up on
 * arrival. A data row holds the raw input, whether the connection then ends, and the expected
 * state, failure, status, body, X-Check header and length. parse() builds lists of cut positions
 * from the input's size and passes them one by one to readAnswer(), which runs a fresh parser each
 * time, so no run can affect the next. The values come back as an Outcome and are compared with
 * the row, except that a row expecting Malformed is done after state and failure.
 */
#include "httpresponseparser.h"

#include <QTest>

using State = HttpResponseParser::State;
using Failure = HttpResponseParser::Failure;
// The data table stores this enum in a column and QFETCH reads it back by type, so it has to be
// known to Qt's meta-type system before its first use there.
Q_DECLARE_METATYPE(HttpResponseParser::State)
Q_DECLARE_METATYPE(HttpResponseParser::Failure)

namespace {

// readAnswer() fills this by position, so the order of the members is part of its contract.
// Swapping body and check would still compile, as both are byte arrays, and the comparisons would
// then be mixed up.
struct Outcome
{
    State state;
    Failure failure;
    int status;
    QByteArray body;
    QByteArray check; // the X-Check header
    qint64 length;
};

// feeds input in the pieces that start at cuts (sorted), then ends the connection when asked
Outcome readAnswer(const QByteArray &input, const QList<qsizetype> &cuts, bool closed)
{
    HttpResponseParser parser;
    QByteArray body;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        // With cuts 2 and 5 on nine bytes, the loop feeds bytes 0-1 and 2-4, and the call after it
        // feeds 5-8. One body is passed to all the calls, so feed() has to append to it for the
        // whole body to come out.
        parser.feed(input.constData() + from, cut - from, &body);
        from = cut;
    }
    // Without cuts this is the sole call and carries the entire input. For an empty input it
    // passes a size of 0.
    parser.feed(input.constData() + from, input.size() - from, &body);
    if (closed)
        parser.connectionClosed();
    return {parser.state(), parser.failure(), parser.statusCode(), body, parser.header("X-Check"), parser.contentLength()};
}

// Header lines passed in must carry their own line ends, since only the blank line closing the
// head is added. An empty argument therefore gives a status line followed directly by the end of
// the head.
QByteArray head(const QByteArray &headers, const QByteArray &statusLine = "HTTP/1.1 200 OK")
{
    return statusLine + "\r\n" + headers + "\r\n";
}

} // namespace

class TstHttpResponseParser : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void TstHttpResponseParser::parse_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("closed"); // the connection ends after the input
    QTest::addColumn<State>("state");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("check");
    QTest::addColumn<qint64>("length");

    const Failure none = Failure::None;
    const Failure bad = Failure::Malformed;
    const Failure early = Failure::ClosedEarly;
    const QByteArray chunked = "Transfer-Encoding: chunked\r\n";

    // bodies as framed
    QTest::newRow("a length") << head("Content-Length: 5\r\nX-Check: a\r\n") + "hello" << false << State::Done << none << 200
                              << QByteArray("hello") << QByteArray("a") << qint64(5);
    QTest::newRow("a length, bytes after the answer ignored")
        << head("Content-Length: 5\r\n") + "helloHTTP/1.1 200 OK" << false << State::Done << none << 200 << QByteArray("hello")
        << QByteArray() << qint64(5);
    QTest::newRow("a length of 0") << head("Content-Length: 0\r\n") << false << State::Done << none << 200 << QByteArray()
                                   << QByteArray() << qint64(0);
    // Three mentions in two header lines agree on 3 and count as one length. The row with 5 and 6
    // further down shows that a disagreement is a fault.
    QTest::newRow("the same length twice") << head("Content-Length: 3, 3\r\ncontent-length: 3\r\n") + "abc" << false
                                           << State::Done << none << 200 << QByteArray("abc") << QByteArray() << qint64(3);
    // Without a length or chunks, only the end of the connection marks the body as complete. The
    // next row has the same framing with the connection open and so stays in Body. A length of -1
    // means none applies.
    QTest::newRow("no length: up to the connection's end") << head("") + "all of it" << true << State::Done << none << 200
                                                            << QByteArray("all of it") << QByteArray() << qint64(-1);
    QTest::newRow("no length, connection still open") << head("") + "so far" << false << State::Body << none << 200
                                                      << QByteArray("so far") << QByteArray() << qint64(-1);
    // Sizes are hexadecimal: 5, 6 and A give 5 + 6 + 10 = 21 body bytes. Extensions after the
    // semicolon, the blank before it and the trailer lines must leave no trace in the body.
    QTest::newRow("chunked, with extensions and trailers")
        << head(chunked) + "5;name=\"v;x\"\r\nhello\r\n6 ; x\r\n world\r\nA\r\n0123456789\r\n0;last\r\nX-Trailer: 1\r\nX-More: 2\r\n\r\n"
        << false << State::Done << none << 200 << QByteArray("hello world0123456789") << QByteArray() << qint64(-1);
    // The length of 100 is dropped altogether: the body ends at the zero chunk after two bytes,
    // and the reported length is -1.
    QTest::newRow("chunked wins over a length") << head("Content-Length: 100\r\n" + chunked) + "2\r\nok\r\n0\r\n\r\n" << false
                                                << State::Done << none << 200 << QByteArray("ok") << QByteArray() << qint64(-1);
    QTest::newRow("chunked, not ended yet") << head(chunked) + "2\r\nok\r\n" << false << State::Body << none << 200
                                            << QByteArray("ok") << QByteArray() << qint64(-1);
    QTest::newRow("line feeds alone") << QByteArray("HTTP/1.0 200 OK\nContent-Length: 2\nX-Check: b\n\nok") << false << State::Done
                                      << none << 200 << QByteArray("ok") << QByteArray("b") << qint64(2);
    // The X-Check of the first interim head must not show up in the result, so headers have to be
    // cleared between heads.
    QTest::newRow("interim answers skipped")
        << QByteArray("HTTP/1.1 100 Continue\r\nX-Check: no\r\n\r\nHTTP/1.1 103 Early\r\n\r\n") + head("Content-Length: 2\r\n") + "ok"
        << false << State::Done << none << 200 << QByteArray("ok") << QByteArray() << qint64(2);
    // The status decides here, not the header: the announced 5 is reported as -1 and the bytes
    // behind the head are ignored.
    QTest::newRow("204 has no body") << head("Content-Length: 5\r\n", "HTTP/1.1 204 No Content") + "hello" << false << State::Done
                                     << none << 204 << QByteArray() << QByteArray() << qint64(-1);
    QTest::newRow("an error page is a body") << head("Content-Length: 4\r\n", "HTTP/1.1 404 Not Found") + "gone" << false
                                             << State::Done << none << 404 << QByteArray("gone") << QByteArray() << qint64(4);
    QTest::newRow("no reason phrase") << head("Content-Length: 0\r\n", "HTTP/1.1 302") << false << State::Done << none << 302
                                      << QByteArray() << QByteArray() << qint64(0);
    // The folded line joins its predecessor with a single blank, giving "a b". The second header
    // of that name, matched without regard to case, is then added after a comma: "a b, c".
    QTest::newRow("headers joined, folded lines kept")
        << head("X-Check: a\r\n  b\r\nx-check: c\r\nContent-Length: 0\r\n") << false << State::Done << none << 200 << QByteArray()
        << QByteArray("a b, c") << qint64(0);

    // bad forms
    const auto badRow = [&](const char *name, const QByteArray &input) {
        // The connection stays open in these rows, so the fault has to be found from the bytes
        // alone. The status, body, header and length given here are placeholders that parse()
        // doesn't compare.
        QTest::newRow(name) << input << false << State::Failed << bad << 0 << QByteArray() << QByteArray() << qint64(-1);
    };
    badRow("not HTTP", "ICY 200 OK\r\n\r\n");
    badRow("HTTP/2 status line", "HTTP/2 200 OK\r\n\r\n");
    badRow("status of two digits", "HTTP/1.1 20 OK\r\n\r\n");
    badRow("status with a letter", "HTTP/1.1 2x0 OK\r\n\r\n");
    badRow("status under 100", "HTTP/1.1 099 OK\r\n\r\n");
    badRow("no blank after the status", "HTTP/1.1 200OK\r\n\r\n");
    badRow("blank line before the status", "\r\nHTTP/1.1 200 OK\r\n\r\n");
    // Unlike 100 and 103, which are skipped, this interim status ends the parse.
    badRow("an unasked protocol switch", "HTTP/1.1 101 Switching\r\n\r\n");
    // Nine interim heads are too many even with a proper answer behind them, while the two in the
    // row further up are accepted.
    badRow("too many interim answers", QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(9) + head(""));
    badRow("a blank in a header name", head("Bad Name: x\r\n"));
    badRow("a header without a colon", head("NoColon\r\n"));
    badRow("a folded line first", head(" folded\r\n"));
    badRow("a negative length", head("Content-Length: -1\r\n"));
    badRow("an empty length", head("Content-Length:\r\n"));
    badRow("differing lengths", head("Content-Length: 5\r\nContent-Length: 6\r\n") + "hello");
    badRow("an overflowing length", head("Content-Length: 99999999999999999999999\r\n"));
    // This is 2^52 + 1, which still fits in a qint64, so a limit has to catch it rather than the
    // overflow check the row above needs.
    badRow("a length over the largest", head("Content-Length: 4503599627370497\r\n"));
    badRow("an unsupported coding", head("Transfer-Encoding: gzip, chunked\r\n"));
    badRow("a bad chunk size", head(chunked) + "zz\r\n");
    badRow("an empty chunk size", head(chunked) + "\r\n");
    badRow("a chunk size with a sign", head(chunked) + "-5\r\nhello\r\n");
    badRow("an overflowing chunk size", head(chunked) + "fffffffffffffffffff\r\n");
    // After "ab" the chunk is full, and "c" stands where its line end must be.
    badRow("a chunk longer than its size", head(chunked) + "2\r\nabc\r\n0\r\n\r\n");
    badRow("a head over its size limit", head("X-Big: " + QByteArray(HttpResponseParser::kMaxHeadBytes, 'x') + "\r\n"));
    // One line is 11 bytes, so dividing by 11 and adding one line passes the limit with lines that
    // are short in themselves. The trailer row does the same with 15-byte lines.
    badRow("a head of many lines over its size limit", head(QByteArray("X-Line: y\r\n").repeated(HttpResponseParser::kMaxHeadBytes / 11 + 1)));
    badRow("a chunk line over its size limit", head(chunked) + "1;" + QByteArray(HttpResponseParser::kMaxChunkLineBytes, 'e') + "\r\n");
    badRow("trailers over their size limit", head(chunked) + "0\r\n" + QByteArray("X-T: zzzzzzzz\r\n").repeated(HttpResponseParser::kMaxTrailerBytes / 15 + 1));

    // the connection ends first
    const auto earlyRow = [&](const char *name, const QByteArray &input, int status, const QByteArray &body, qint64 length) {
        QTest::newRow(name) << input << true << State::Failed << early << status << body << QByteArray() << length;
    };
    earlyRow("nothing at all", QByteArray(), 0, {}, -1);
    // The status is already known because its line was complete, although the head never ended.
    earlyRow("half a head", "HTTP/1.1 200 OK\r\nContent-Le", 200, {}, -1);
    earlyRow("a body short of its length", head("Content-Length: 10\r\n") + "hello", 200, "hello", 10);
    earlyRow("a chunk cut off", head(chunked) + "5\r\nhel", 200, "hel", -1);
    earlyRow("no last chunk", head(chunked) + "2\r\nok\r\n", 200, "ok", -1);
    // The zero chunk alone doesn't finish the answer; the blank line after the trailers is needed
    // too.
    earlyRow("trailers not ended", head(chunked) + "0\r\nX-T: 1\r\n", 200, {}, -1);
}

// Fed whole, at every split in two and byte by byte, the answer reads the same.
void TstHttpResponseParser::parse()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, closed);
    QFETCH(State, state);
    QFETCH(Failure, failure);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, check);
    QFETCH(qint64, length);

    // Starts with one empty list of cuts, which is the input fed whole. A three-byte input ends up
    // with {}, {1}, {2} and {1, 2}.
    QList<QList<qsizetype>> splits{{}};
    // long inputs (over a cap) are split at fewer places
    const qsizetype step = input.size() > 4096 ? 997 : 1;
    // Above 4096 bytes the single cuts fall at 1, 998, 1995 and so on, which keeps the number of
    // full parses low. The byte-by-byte run below still covers all positions.
    for (qsizetype cut = 1; cut < input.size(); cut += step)
        splits.append(QList<qsizetype>{cut});
    QList<qsizetype> everyByte;
    for (qsizetype cut = 1; cut < input.size(); ++cut)
        everyByte.append(cut);
    splits.append(everyByte);

    for (const QList<qsizetype> &cuts : splits) {
        const Outcome outcome = readAnswer(input, cuts, closed);
        const QByteArray where = cuts.size() == 1 ? "split at " + QByteArray::number(cuts.first())
                                                  : QByteArray::number(cuts.size() + 1) + " pieces";
        QVERIFY2(outcome.state == state, where.constData());
        QVERIFY2(outcome.failure == failure, where.constData());
        if (state == State::Failed && failure == Failure::Malformed)
            continue; // what was read before the fault is of no use
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.body, body);
        QCOMPARE(outcome.check, check);
        QCOMPARE(outcome.length, length);
    }
}

// The parser is driven by direct calls, so no application object or event loop is needed.
QTEST_APPLESS_MAIN(TstHttpResponseParser)
#include "tst_httpresponseparser.moc"
