// Requests, connection handling and refusals of HttpServer, against real sockets.
#include "raw_http_client.h"

#include "http_server/http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace tarvo::http;
using tarvo::http::test::kEventuallyMs;
using tarvo::http::test::RawHttpClient;

namespace {

// Waits up to kEventuallyMs and returns the reply finished or not. A timeout then shows up in the
// caller's checks on the reply.
QNetworkReply *waitFor(QNetworkReply *reply) {
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, kEventuallyMs); // callers check the reply
    return reply;
}

// Each line in extraHeaders must end in CRLF. The trailing CRLF is the empty line that ends the
// header.
QByteArray get(const QByteArray &path, const QByteArray &extraHeaders = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

// A request whose line and headers, final empty line included, are exactly `size` bytes.
QByteArray requestWithHeaderSize(qsizetype size) {
    // Sizes the filler to what is left: for size 100, start is 24 bytes and end 4, so 72 'f's. Any
    // size below 28 leaves no room for the frame.
    const QByteArray start = "GET / HTTP/1.1\r\nX-Fill: ";
    const QByteArray end = "\r\n\r\n";
    return start + QByteArray(size - start.size() - end.size(), 'f') + end;
}

// Splits the body into 64 KiB chunks with hex sizes. For 65537 bytes that is a 10000 chunk, a 1
// chunk, then the terminating 0 chunk. The limit counts only the data bytes, not this framing.
QByteArray chunkedBody(qsizetype total) {
    QByteArray out;
    constexpr qsizetype kPiece = 64 * 1024;
    for (qsizetype sent = 0; sent < total; sent += kPiece) {
        const qsizetype n = qMin(kPiece, total - sent);
        out += QByteArray::number(n, 16) + "\r\n" + QByteArray(n, 'b') + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

class HttpServerTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and data row, so counts and requests from one row never
    // reach the next.
    void init() {
        m_calls = 0;
        m_requests.clear();
    }

    void requestReachesHandler();
    void keepAliveReusesConnection();
    void connectionPersistence_data();
    void connectionPersistence();
    void pipelinedRequestsAreAnsweredInOrder();
    void inputWaitsWhileAnswerRuns();
    void headAnswersCarryNoBody_data();
    void headAnswersCarryNoBody();
    void malformedRequestsAreRefused_data();
    void malformedRequestsAreRefused();
    void sizeLimits_data();
    void sizeLimits();
    void expectContinueGetsInterimAnswer();
    void unansweredRequestsGetAnError_data();
    void unansweredRequestsGetAnError();
    void idleConnectionsAreClosed_data();
    void idleConnectionsAreClosed();
    void runningAnswerOutlivesIdleTimeout();

private:
    // Handler that records each request and answers 200 with the path as body.
    HttpHandler echoPath() {
        // Calls and requests are counted by every test using this handler. Tests with their own
        // handler update only what they need.
        return [this](const HttpRequest &request, std::shared_ptr<HttpResponse> response) {
            ++m_calls;
            m_requests.append(request);
            response->send(200, {{"Content-Type", "text/plain"}}, request.path.toUtf8());
        };
    }

    int m_calls = 0;
    QList<HttpRequest> m_requests;
};

void HttpServerTest::requestReachesHandler() {
    // Reads the header under a different spelling than the client sends, so the echo only matches
    // if lookup ignores case.
    HttpServer server([this](const HttpRequest &request, std::shared_ptr<HttpResponse> response) {
        m_requests.append(request);
        response->send(201, {{"X-Echo", request.header("x-TOKEN")}}, "got " + request.body);
    });
    QVERIFY(server.listen());

    QNetworkAccessManager nam;
    // Without a proxy the request goes straight to the local listener.
    nam.setProxy(QNetworkProxy::NoProxy);
    // Holds an encoded space, a UTF-8 umlaut in path and query, and a repeated key, to check which
    // parts are decoded and which kept raw.
    const QByteArray target = "/a%20b/%C3%A4?x=1&y=%C3%A4%20z&x=2";
    QNetworkRequest request(
        QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(server.port()) + target));
    request.setRawHeader("X-Token", "Abc");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    std::unique_ptr<QNetworkReply> reply(waitFor(nam.post(request, QByteArray("hello body"))));

    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    QCOMPARE(reply->rawHeader("X-Echo"), QByteArray("Abc"));
    QCOMPARE(reply->readAll(), QByteArray("got hello body"));

    QCOMPARE(m_requests.size(), 1);
    const HttpRequest &seen = m_requests.first();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.target, target);
    // The target stays as sent, while path is fully decoded from percent-encoded UTF-8.
    QCOMPARE(seen.path, QStringLiteral("/a b/\u00e4"));
    QCOMPARE(seen.rawQuery, QByteArray("x=1&y=%C3%A4%20z&x=2"));
    // Repeated query keys keep all their values in order.
    QCOMPARE(seen.query.allQueryItemValues("x"), QStringList({"1", "2"}));
    QCOMPARE(seen.query.queryItemValue("y", QUrl::FullyDecoded), QStringLiteral("\u00e4 z"));
    QCOMPARE(seen.header("x-token"), QByteArray("Abc"));
    QCOMPARE(seen.headers.values("X-TOKEN"), QList<QByteArray>({"Abc"}));
    QCOMPARE(seen.body, QByteArray("hello body"));
    QCOMPARE(seen.httpMajor, 1);
    QCOMPARE(seen.httpMinor, 1);
    QCOMPARE(seen.peerAddress, QHostAddress(QHostAddress::LocalHost));
    // peerPort is the client's own port, so it is neither zero nor the listening port.
    QVERIFY(seen.peerPort != 0);
    QVERIFY(seen.peerPort != server.port());
    QCOMPARE(seen.localPort, server.port());
}

void HttpServerTest::keepAliveReusesConnection() {
    HttpServer server(echoPath());
    QVERIFY(server.listen());
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    const QString base = "http://127.0.0.1:" + QString::number(server.port());

    // Requests go one after another on one manager, which may reuse its connection when the server
    // keeps it.
    for (const char *path : {"/first", "/second", "/third"}) {
        std::unique_ptr<QNetworkReply> reply(waitFor(nam.get(QNetworkRequest(QUrl(base + path)))));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray(path));
    }
    QCOMPARE(m_requests.size(), 3);
    // One TCP connection served all three: the client's port never changed.
    QCOMPARE(m_requests[1].peerPort, m_requests[0].peerPort);
    QCOMPARE(m_requests[2].peerPort, m_requests[0].peerPort);
    // The one kept connection is still counted while idle.
    QCOMPARE(server.connectionCount(), 1);
}

void HttpServerTest::connectionPersistence_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("staysOpen");
    QTest::addColumn<QByteArray>("connectionHeader");

    // Columns are the request, whether the connection outlives the answer, and the Connection
    // header the answer must carry, empty where it must have none.
    QTest::newRow("HTTP/1.1 default") << get("/") << true << QByteArray();
    QTest::newRow("HTTP/1.1 Connection: close")
        << get("/", "Connection: close\r\n") << false << QByteArray("close");
    QTest::newRow("HTTP/1.1 Connection: Close, mixed case")
        << get("/", "connection: Close\r\n") << false << QByteArray("close");
    QTest::newRow("HTTP/1.0 default") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false << QByteArray("close");
    QTest::newRow("HTTP/1.0 keep-alive")
        << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << true << QByteArray("keep-alive");
}

void HttpServerTest::connectionPersistence() {
    QFETCH(QByteArray, request);
    QFETCH(bool, staysOpen);
    QFETCH(QByteArray, connectionHeader);

    HttpServer server(echoPath());
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());

    client.send(request);
    QVERIFY(client.waitForResponses(1));
    // value gives an empty array when the header is absent, which the HTTP/1.1 default row
    // expects.
    QCOMPARE(client.responses().first().headers.value("Connection"), connectionHeader);

    // A kept connection must serve a second request, and a closing one must end after exactly one
    // complete answer.
    if (staysOpen) {
        client.send(request);
        QVERIFY(client.waitForResponses(2));
        QCOMPARE(client.responses().at(1).status, 200);
        QVERIFY(!client.closed());
        QCOMPARE(m_calls, 2);
    } else {
        QVERIFY(client.waitForClose());
        QCOMPARE(client.responses().size(), 1);
        QVERIFY(client.responses().first().complete);
        // The server drops its side of the connection shortly after closing, so this polls.
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 0, kEventuallyMs);
    }
}

void HttpServerTest::pipelinedRequestsAreAnsweredInOrder() {
    QStringList log;
    // The log records handler calls and the end of /slow, to show when each request reached the
    // handler.
    HttpServer server([&](const HttpRequest &request, std::shared_ptr<HttpResponse> response) {
        log << "call " + request.path;
        if (request.path == "/slow") {
            // Streamed over several turns of the event loop, so later requests would overtake
            // it if the server did not hold them back.
            response->begin(200, {});
            response->write("sl");
            QTimer::singleShot(50, response.get(), [response, &log] {
                response->write("ow");
                QTimer::singleShot(50, response.get(), [response, &log] {
                    log << "answer /slow";
                    response->end();
                });
            });
        } else if (request.path == "/echo") {
            response->send(200, {}, request.body);
        } else {
            response->send(200, {}, "fast");
        }
    });
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());

    // All three requests go in one write, and the POST carries a 7-byte body, so the server holds
    // the whole pipeline at once.
    client.send(get("/slow") + "POST /echo HTTP/1.1\r\nContent-Length: 7\r\n\r\npayload" + get("/fast"));
    QVERIFY(client.waitForResponses(3));

    QCOMPARE(client.responses().size(), 3);
    QCOMPARE(client.responses()[0].body, QByteArray("slow"));
    QCOMPARE(client.responses()[1].body, QByteArray("payload"));
    QCOMPARE(client.responses()[2].body, QByteArray("fast"));
    // /echo is handled only after /slow ended. The server holds later requests back from the
    // handler, not just their answers on the wire.
    QCOMPARE(log, QStringList({"call /slow", "answer /slow", "call /echo", "call /fast"}));
    QVERIFY(!client.closed());
}

void HttpServerTest::inputWaitsWhileAnswerRuns() {
    // Keeping the response outside the handler keeps its answer running after the handler returns.
    std::shared_ptr<HttpResponse> held;
    HttpServer server([&](const HttpRequest &request, std::shared_ptr<HttpResponse> response) {
        ++m_calls;
        if (request.path == "/hold") {
            response->begin(200, {});
            held = std::move(response);
            return;
        }
        response->send(200, {}, QByteArray::number(request.body.size()));
    });
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());
    client.send(get("/hold"));
    // Waits for /hold to reach the handler before uploading, so every upload queues behind a
    // running answer.
    QTRY_VERIFY_WITH_TIMEOUT(held, kEventuallyMs);

    constexpr int kUploads = 32;
    constexpr qsizetype kUploadSize = 1024 * 1024;
    // Each upload is one request with a 1 MiB body, 32 MiB in all.
    const QByteArray upload = "POST /up HTTP/1.1\r\nContent-Length: " + QByteArray::number(kUploadSize) +
                              "\r\n\r\n" + QByteArray(kUploadSize, 'u');
    for (int i = 0; i < kUploads; ++i)
        client.send(upload);
    // Give the server every chance to take in what it must leave waiting.
    QTest::qWait(500);
    // Only /hold has reached the handler, and none of the uploads has.
    QCOMPARE(m_calls, 1);
    // The server reads no further while /hold runs, so TCP holds the client back: most of
    // the 32 MiB is still on the client's side (the system buffers hold a few MiB at most).
    QVERIFY2(client.unsentBytes() > kUploads * kUploadSize / 2,
             qPrintable(QString::number(client.unsentBytes())));

    // Ending the answer lets the server read on. Each upload is answered with its body size, in
    // order after /hold.
    held->end();
    QVERIFY(client.waitForResponses(1 + kUploads));
    for (int i = 1; i <= kUploads; ++i)
        QCOMPARE(client.responses().at(i).body, QByteArray::number(kUploadSize));
}

void HttpServerTest::headAnswersCarryNoBody_data() {
    QTest::addColumn<QString>("mode");
    // Covers the three ways to answer: all at once, streamed with a length, and streamed with no
    // length given.
    QTest::newRow("whole answer") << "send";
    QTest::newRow("streamed with length") << "length";
    QTest::newRow("streamed chunked") << "chunked";
}

void HttpServerTest::headAnswersCarryNoBody() {
    QFETCH(QString, mode);
    const QByteArray body = "0123456789";
    QList<bool> headFlags;
    HttpServer server([&](const HttpRequest &, std::shared_ptr<HttpResponse> response) {
        // Records what the response reports for each request, HEAD first and then GET.
        headFlags << response->isHeadRequest();
        if (mode == "send") {
            response->send(200, {{"X-Mode", mode.toUtf8()}}, body);
            return;
        }
        // In length mode the answer announces 10 bytes up front. In chunked mode no length is
        // given.
        response->begin(200, {{"X-Mode", mode.toUtf8()}},
                        mode == "length" ? std::optional<qint64>(body.size()) : std::nullopt);
        // Whatever the handler writes for HEAD is dropped, yet the writes do not fail.
        QVERIFY(response->write(body.left(4)));
        QVERIFY(response->write(body.mid(4)));
        response->end();
    });
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());

    // The reader is told the HEAD answer has no body: a body sent anyway would be read as
    // the start of the GET answer and break it.
    client.sendHead("HEAD /x HTTP/1.1\r\nHost: a\r\n\r\n");
    client.send(get("/x"));
    QVERIFY(client.waitForResponses(2));
    // A parse failure here would mean body bytes leaked after the HEAD answer.
    QVERIFY(!client.reader().failed());

    const auto &headAnswer = client.responses()[0];
    const auto &getAnswer = client.responses()[1];
    QCOMPARE(headFlags, QList<bool>({true, false}));
    QCOMPARE(headAnswer.status, 200);
    // No body bytes, yet the framing headers match what GET got, so HEAD describes the same
    // answer.
    QCOMPARE(headAnswer.bodyBytes, 0);
    QCOMPARE(headAnswer.headers.value("X-Mode"), mode.toUtf8());
    QCOMPARE(headAnswer.headers.value("Content-Length"), getAnswer.headers.value("Content-Length"));
    QCOMPARE(headAnswer.headers.value("Transfer-Encoding"), getAnswer.headers.value("Transfer-Encoding"));
    QCOMPARE(getAnswer.body, body);
    QVERIFY(!client.closed());
}

void HttpServerTest::malformedRequestsAreRefused_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("answeredFirst");
    QTest::addColumn<int>("status");

    // Columns are the raw bytes, how many answers come before the refusal, and the refusal's
    // status. Version 2.0 gets 505 rather than 400.
    QTest::newRow("garbage request line") << QByteArray("HELLO THERE\r\n\r\n") << 0 << 400;
    QTest::newRow("unknown method") << QByteArray("BREW /pot HTTP/1.1\r\nHost: a\r\n\r\n") << 0 << 400;
    QTest::newRow("space inside target") << QByteArray("GET /a b HTTP/1.1\r\n\r\n") << 0 << 400;
    QTest::newRow("broken version") << QByteArray("GET / HTTP/x.1\r\n\r\n") << 0 << 400;
    QTest::newRow("HTTP/2 version") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 0 << 505;
    QTest::newRow("header line without colon")
        << QByteArray("GET / HTTP/1.1\r\nNo colon here\r\n\r\n") << 0 << 400;
    QTest::newRow("non-numeric Content-Length")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 12a\r\n\r\n") << 0 << 400;
    QTest::newRow("two different Content-Lengths")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab") << 0 << 400;
    QTest::newRow("Content-Length with chunked")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: "
                      "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
        << 0 << 400;
    QTest::newRow("bad chunk size") << QByteArray(
                                           "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                    << 0 << 400;
    // The good request is answered first, then the garbage after it is refused.
    QTest::newRow("good request, then garbage") << get("/ok") + "HELLO\r\n\r\n" << 1 << 400;
}

void HttpServerTest::malformedRequestsAreRefused() {
    QFETCH(QByteArray, request);
    QFETCH(int, answeredFirst);
    QFETCH(int, status);

    HttpServer server(echoPath());
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());
    client.send(request);

    // Every refusal closes the connection after one complete answer.
    QVERIFY(client.waitForClose());
    QCOMPARE(client.responses().size(), answeredFirst + 1);
    const auto &refusal = client.responses().last();
    QVERIFY(refusal.complete);
    QCOMPARE(refusal.status, status);
    QCOMPARE(refusal.headers.value("Connection"), QByteArray("close"));
    // The handler sees only the good requests, never the refused one.
    QCOMPARE(m_calls, answeredFirst);
}

void HttpServerTest::sizeLimits_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<qsizetype>("bodySize");

    // Limits come from the default options, so the rows follow them.
    const qsizetype maxHeader = HttpServerOptions{}.maxHeaderBytes;
    const qsizetype maxBody = HttpServerOptions{}.maxBodyBytes;
    const QByteArray post = "POST /upload HTTP/1.1\r\nHost: a\r\n";

    // A header of exactly the limit is accepted and one byte more is refused, which pins down what
    // the limit counts.
    QTest::newRow("header at the limit") << requestWithHeaderSize(maxHeader) << 200 << qsizetype(0);
    QTest::newRow("header one byte over") << requestWithHeaderSize(maxHeader + 1) << 431 << qsizetype(0);
    QTest::newRow("17 KiB header value")
        << get("/", "X-Big: " + QByteArray(17 * 1024, 'a') + "\r\n") << 431 << qsizetype(0);
    // About 17 KiB in short lines: 10 of 8 bytes, 90 of 9, 900 of 10 and 700 of 11 make 17590
    // bytes.
    QByteArray manyHeaders;
    for (int i = 0; i < 1700; ++i)
        manyHeaders += "X-" + QByteArray::number(i) + ": v\r\n";
    QTest::newRow("17 KiB of short headers") << get("/", manyHeaders) << 431 << qsizetype(0);
    QTest::newRow("17 KiB target") << get("/" + QByteArray(17 * 1024, 'p')) << 431 << qsizetype(0);
    // The header arrives without its end: the limit must not wait for it.
    QTest::newRow("endless header") << "GET / HTTP/1.1\r\nX-Big: " + QByteArray(20 * 1024, 'a') << 431
                                    << qsizetype(0);

    QTest::newRow("body at the limit")
        << post + "Content-Length: " + QByteArray::number(maxBody) + "\r\n\r\n" + QByteArray(maxBody, 'b')
        << 200 << maxBody;
    // Only the announcement is sent, so the 413 comes from Content-Length alone, without reading
    // any body.
    QTest::newRow("announced body one byte over")
        << post + "Content-Length: " + QByteArray::number(maxBody + 1) + "\r\n\r\n"
        << 413 << qsizetype(0);
    // The chunk-size lines push the bytes on the wire over maxBody, but only data bytes count, so
    // this is accepted.
    QTest::newRow("chunked body at the limit")
        << post + "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody(maxBody) << 200 << maxBody;
    QTest::newRow("chunked body one byte over")
        << post + "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody(maxBody + 1) << 413 << qsizetype(0);
}

void HttpServerTest::sizeLimits() {
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(qsizetype, bodySize);

    HttpServer server(echoPath());
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());
    client.send(request);

    QVERIFY(client.waitForResponses(1));
    QCOMPARE(client.responses().first().status, status);
    // An accepted request gets its full body and keeps the connection. A refused one never reaches
    // the handler, and its answer says close before the server closes.
    if (status == 200) {
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().body.size(), bodySize);
        QVERIFY(!client.closed());
    } else {
        QCOMPARE(m_calls, 0);
        QCOMPARE(client.responses().first().headers.value("Connection"), QByteArray("close"));
        QVERIFY(client.waitForClose());
    }
}

void HttpServerTest::expectContinueGetsInterimAnswer() {
    HttpServer server([](const HttpRequest &request, std::shared_ptr<HttpResponse> response) {
        response->send(200, {}, request.body);
    });
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());

    // Only the header goes out. The server must send its 100 interim answer before any body
    // arrives.
    client.send("POST / HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(client.reader().interimCount(), 1, kEventuallyMs);
    // No final answer can come yet, since the 5 body bytes are still unsent.
    QCOMPARE(client.reader().completeCount(), 0);
    client.send("hello");
    QVERIFY(client.waitForResponses(1));
    QCOMPARE(client.responses().first().body, QByteArray("hello"));
}

void HttpServerTest::unansweredRequestsGetAnError_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    // /drop matches no branch, so the handler returns without answering. /drop-later drops the
    // response after 20 ms, /throw raises an exception, and /abort gives 502.
    QTest::newRow("response dropped at once") << "/drop" << 500;
    QTest::newRow("response dropped later") << "/drop-later" << 500;
    QTest::newRow("handler throws") << "/throw" << 500;
    QTest::newRow("abort before begin") << "/abort" << 502;
}

void HttpServerTest::unansweredRequestsGetAnError() {
    QFETCH(QString, path);
    QFETCH(int, status);

    HttpServer server([](const HttpRequest &request, std::shared_ptr<HttpResponse> response) {
        if (request.path == "/ok")
            response->send(200, {}, "fine");
        else if (request.path == "/drop-later")
            QTimer::singleShot(20, [kept = std::move(response)]() mutable { kept.reset(); });
        else if (request.path == "/throw")
            throw std::runtime_error("handler failure");
        else if (request.path == "/abort")
            response->abort();
    });
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());

    client.send(get(path.toUtf8()));
    QVERIFY(client.waitForResponses(1));
    QCOMPARE(client.responses().first().status, status);
    // The error is a well-formed answer: the connection goes on serving.
    client.send(get("/ok"));
    QVERIFY(client.waitForResponses(2));
    QCOMPARE(client.responses().at(1).body, QByteArray("fine"));
}

void HttpServerTest::idleConnectionsAreClosed_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("trickle");
    QTest::addColumn<int>("answers");

    // Columns are the bytes sent at once, bytes resent every 100 ms, and how many answers come
    // before the close.
    QTest::newRow("after an answer") << get("/") << QByteArray() << 1;
    QTest::newRow("no request at all") << QByteArray() << QByteArray() << 0;
    QTest::newRow("half-sent header") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << QByteArray() << 0;
    QTest::newRow("header trickling in") << QByteArray("GET / HTTP/1.1\r\n") << QByteArray("X-A: b\r\n") << 0;
}

void HttpServerTest::idleConnectionsAreClosed() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, trickle);
    QFETCH(int, answers);

    HttpServerOptions options;
    // Short idle timeout so each row closes within a fraction of a second.
    options.idleTimeoutMs = 300;
    HttpServer server(echoPath(), options);
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());
    client.send(start);
    // A slow client that keeps sending bits of header must not keep the connection alive.
    QTimer trickler;
    if (!trickle.isEmpty()) {
        connect(&trickler, &QTimer::timeout, &client, [&] { client.send(trickle); });
        trickler.start(100);
    }

    // Every row ends with the server closing, including the trickling one.
    QVERIFY(client.waitForClose());
    QCOMPARE(client.reader().completeCount(), answers);
    QCOMPARE(m_calls, answers);
    // The server's connection count drops to 0 shortly after the close, so this polls.
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 0, kEventuallyMs);
}

void HttpServerTest::runningAnswerOutlivesIdleTimeout() {
    HttpServerOptions options;
    // Short enough that the wait below spans five idle periods.
    options.idleTimeoutMs = 100;
    std::shared_ptr<HttpResponse> running;
    HttpServer server(
        [&](const HttpRequest &, std::shared_ptr<HttpResponse> response) {
            response->begin(200, {});
            response->write("first ");
            // Keeping the response alive with its header and first write sent leaves the answer
            // running.
            running = std::move(response);
        },
        options);
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());
    client.send(get("/"));

    QTRY_VERIFY_WITH_TIMEOUT(running, kEventuallyMs);
    // Several idle periods pass while the answer is still running.
    QTest::qWait(5 * options.idleTimeoutMs);
    QVERIFY(!client.closed());
    // A running answer is neither closed nor cancelled by the idle timer, and further writes still
    // succeed.
    QVERIFY(!running->isCancelled());
    QVERIFY(running->write("second"));
    running->end();

    QVERIFY(client.waitForResponses(1));
    // Both writes reach the client as one body, across the idle periods.
    QCOMPARE(client.responses().first().body, QByteArray("first second"));
    // Once the answer is over, the idle connection is closed.
    QVERIFY(client.waitForClose());
}

QTEST_MAIN(HttpServerTest)
#include "http_server_test.moc"
