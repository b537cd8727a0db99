// HttpRequestParser without sockets: the same bytes must give the same requests however
// the network happens to cut them.
#include "http_server/http_request_parser.h"

#include <QRandomGenerator>
#include <QTest>

using namespace tarvo::http;

namespace {

struct Parsed {
    QList<HttpRequest> requests;
    QList<bool> keepAlive;
    HttpRequestParser::State endState = HttpRequestParser::State::NeedMore;
    int errorStatus = 0;
};

// Feeds `bytes` in pieces of the sizes `nextSize` picks, taking each request when ready.
template <typename SizeFn> Parsed parseInPieces(const QByteArray &bytes, SizeFn nextSize) {
    // The parser is built fresh on every call, so a whole run and a split run of the same bytes
    // start from the same state and limits.
    HttpRequestParser parser(16 * 1024, 1024 * 1024);
    Parsed out;
    qsizetype pos = 0;
    // Stops at the end of the input or once the parser fails. Once the piece is used up it goes on
    // to the next piece, and otherwise it takes a ready request and goes on feeding the same
    // piece. A nextSize of 0 would loop forever, because pos never moves.
    while (pos < bytes.size() && parser.state() != HttpRequestParser::State::Failed) {
        // Clamped to the input, so a piece of 40 at pos 10 of a 30-byte input ends at 30.
        const qsizetype end = qMin(bytes.size(), pos + nextSize());
        // feed returns how many bytes it consumed. Feeding stops as soon as a request is Ready, so
        // the next pipelined request stays in `bytes` until this one is taken.
        while (pos < end && parser.state() == HttpRequestParser::State::NeedMore)
            pos += parser.feed(bytes.constData() + pos, end - pos);
        if (parser.state() == HttpRequestParser::State::Ready) {
            // The loop relies on takeRequest putting the parser back to NeedMore. If the state
            // stayed Ready, the inner loop would never feed again and the outer loop would spin.
            out.requests.append(parser.takeRequest());
            // Read right after each take, so keepAlive[i] belongs to requests[i].
            out.keepAlive.append(parser.keepAlive());
        }
    }
    // After complete input NeedMore means no half request is pending. Failed is what the limit
    // test expects.
    out.endState = parser.state();
    out.errorStatus = parser.errorStatus();
    return out;
}

// Headers are compared as item lists, so order, duplicates and value spelling must match between
// split and whole runs.
void compareRequests(const HttpRequest &a, const HttpRequest &b) {
    QCOMPARE(a.method, b.method);
    QCOMPARE(a.target, b.target);
    QCOMPARE(a.path, b.path);
    QCOMPARE(a.rawQuery, b.rawQuery);
    QCOMPARE(a.headers.items(), b.headers.items());
    QCOMPARE(a.body, b.body);
    QCOMPARE(a.httpMinor, b.httpMinor);
}

// Four requests back to back: a GET with an encoded slash and a padded header value, a POST whose
// 11-byte body is framed by Content-Length, a chunked POST with chunks of 5 and 7 bytes, one chunk
// extension and a trailer, and a closing HTTP/1.0 GET.
const QByteArray kPipeline = "GET /a%2Fb/c?q=1&r=%20 HTTP/1.1\r\nHost: a\r\nX-Folded:  spaced value  \r\n\r\n"
                             "POST /form HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world"
                             "POST /chunks HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "5\r\nfirst\r\n7;ext=1\r\n-second\r\n0\r\nX-Trailer: t\r\n\r\n"
                             "GET /last HTTP/1.0\r\n\r\n";

} // namespace

class HttpRequestParserTest : public QObject {
    Q_OBJECT

private slots:
    void wholeInput() {
        // One piece holding the whole pipeline, which is the reference the split runs are held to.
        const Parsed parsed = parseInPieces(kPipeline, [] { return kPipeline.size(); });
        QCOMPARE(parsed.requests.size(), 4);
        QCOMPARE(parsed.endState, HttpRequestParser::State::NeedMore);
        const HttpRequest &get = parsed.requests[0];
        // %2F is decoded into the path, so /a%2Fb/c becomes /a/b/c, while the query stays raw.
        QCOMPARE(get.path, QStringLiteral("/a/b/c"));
        QCOMPARE(get.rawQuery, QByteArray("q=1&r=%20"));
        // Lookup ignores case, and the spaces around the value are trimmed.
        QCOMPARE(get.header("x-folded"), QByteArray("spaced value"));
        QCOMPARE(parsed.requests[1].body, QByteArray("hello world"));
        QCOMPARE(parsed.requests[2].body, QByteArray("first-second"));
        // Trailers after a chunked body are not taken for headers.
        QVERIFY(!parsed.requests[2].headers.contains("X-Trailer"));
        QCOMPARE(parsed.requests[3].httpMinor, 0);
        // HTTP/1.1 keeps the connection by default, and HTTP/1.0 without a Connection header does
        // not.
        QCOMPARE(parsed.keepAlive, QList<bool>({true, true, true, false}));
    }

    void splitInput_data() {
        QTest::addColumn<int>("seed");
        QTest::newRow("one byte at a time") << 0;
        for (int seed = 1; seed <= 20; ++seed)
            QTest::addRow("random cuts %d", seed) << seed;
    }

    void splitInput() {
        QFETCH(int, seed);
        const Parsed whole = parseInPieces(kPipeline, [] { return kPipeline.size(); });
        // Seeded, so each row cuts the input the same way on every run.
        QRandomGenerator cuts{quint32(seed)};
        const Parsed split = parseInPieces(
            kPipeline, [&] { return seed == 0 ? qsizetype(1) : qsizetype(cuts.bounded(1, 40)); });
        QCOMPARE(split.requests.size(), whole.requests.size());
        for (qsizetype i = 0; i < whole.requests.size(); ++i)
            compareRequests(split.requests[i], whole.requests[i]);
        QCOMPARE(split.keepAlive, whole.keepAlive);
    }

    // The header limit holds however the header is cut, without waiting for its end.
    void headerLimitWithSplitInput() {
        // The header line never ends: 40 KiB of value and no CRLF.
        const QByteArray endless = "GET / HTTP/1.1\r\nX-Long: " + QByteArray(40 * 1024, 'v');
        const Parsed parsed = parseInPieces(endless, [] { return qsizetype(3); });
        QCOMPARE(parsed.endState, HttpRequestParser::State::Failed);
        // 431 is the status for header fields that are too large.
        QCOMPARE(parsed.errorStatus, 431);
    }
};

QTEST_MAIN(HttpRequestParserTest)
#include "http_request_parser_test.moc"
