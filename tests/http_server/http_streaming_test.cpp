// Streamed answers of HttpServer: framing, back-pressure, cancellation and abort.
#include "raw_http_client.h"

#include "http_server/http_awaitables.h"
#include "http_server/http_server.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

using namespace tarvo::http;
using tarvo::http::test::kEventuallyMs;
using tarvo::http::test::RawHttpClient;

namespace {

// Each block is 64 KiB, so block counts map directly to byte totals: 160 blocks are 10 MiB and
// 3200 blocks are 200 MiB.
constexpr qsizetype kBlockSize = 64 * 1024;

QByteArray get(const QByteArray &path, const QByteArray &version = "HTTP/1.1", const QByteArray &extra = {}) {
    return "GET " + path + " " + version + "\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// Distinct, reproducible blocks: one random block with the block's index stamped in front,
// so a lost, doubled or reordered block changes the checksum.
class BlockSource {
public:
    // The base block is filled once from a fixed seed, so every BlockSource gives the same bytes
    // and a producer's hash can be compared with a client's.
    BlockSource()
        : m_base(kBlockSize, Qt::Uninitialized) {
        QRandomGenerator generator(20240611);
        // fillRange writes 32-bit words, so 65536 / 4 = 16384 words cover the block exactly.
        generator.fillRange(reinterpret_cast<quint32 *>(m_base.data()), m_base.size() / 4);
    }
    QByteArray block(qint64 index) const {
        // Copies the base and overwrites its first 8 bytes with the index in host byte order, so
        // block(0) and block(1) differ only there.
        QByteArray out = m_base;
        std::memcpy(out.data(), &index, sizeof index);
        return out;
    }

private:
    QByteArray m_base;
};

// Filled by a producer and read by the test once the answer is over; the hash covers exactly the
// blocks write() accepted, in order.
struct ProducerStats {
    qint64 written = 0;
    // The largest pendingBytes() seen right after any write.
    qint64 maxPending = 0;
    int pauses = 0;
    bool ended = false;
    bool stopped = false; // learnt that the answer was over
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

// A producer that honours back-pressure through the coroutine helper.
QCoro::Task<> produceBlocks(std::shared_ptr<HttpResponse> response, qint64 blocks, const BlockSource &source,
                            ProducerStats &stats) {
    // shouldPause() is checked before each write, so at most one block goes past the high-water
    // point; a false from waitWritable() or write() means the answer ended without us, which sets
    // stopped rather than ended.
    for (qint64 i = 0; i < blocks; ++i) {
        if (response->shouldPause()) {
            ++stats.pauses;
            if (!co_await waitWritable(response)) {
                stats.stopped = true;
                co_return;
            }
        }
        const QByteArray block = source.block(i);
        if (!response->write(block)) {
            stats.stopped = true;
            co_return;
        }
        // Hashing only after write() succeeds keeps this checksum equal to what can reach the
        // client.
        stats.hash.addData(block);
        stats.written += block.size();
        stats.maxPending = std::max(stats.maxPending, response->pendingBytes());
    }
    response->end();
    stats.ended = true;
}

// The same through whenWritable() callbacks.
struct CallbackProducer : std::enable_shared_from_this<CallbackProducer> {
    // Keeps references to source and stats, so both must outlive every pending whenWritable()
    // callback; the tests keep them on the test body's stack until the answer is over.
    CallbackProducer(std::shared_ptr<HttpResponse> response, qint64 blocks, const BlockSource &source,
                     ProducerStats &stats)
        : response(std::move(response))
        , blocks(blocks)
        , source(source)
        , stats(stats) {}

    // Writes until shouldPause(), then registers itself with whenWritable() and returns; the
    // callback re-enters pump(), which resumes at `next`, so no block is sent twice.
    void pump() {
        while (next < blocks) {
            if (response->shouldPause()) {
                ++stats.pauses;
                // The shared_from_this() capture keeps the producer alive between pumps, since the
                // handler's make_shared temporary is gone once pump() returns; it also requires
                // the object to be owned by a shared_ptr.
                response->whenWritable([self = shared_from_this()] { self->pump(); });
                return;
            }
            const QByteArray block = source.block(next++);
            if (!response->write(block)) {
                stats.stopped = true;
                return;
            }
            stats.hash.addData(block);
            stats.written += block.size();
            stats.maxPending = std::max(stats.maxPending, response->pendingBytes());
        }
        response->end();
        stats.ended = true;
    }

    std::shared_ptr<HttpResponse> response;
    qint64 blocks;
    qint64 next = 0;
    const BlockSource &source;
    ProducerStats &stats;
};

// A blocking POSIX client on its own thread: unlike QTcpSocket it tells a reset (recv < 0,
// ECONNRESET) from a clean end of stream (recv == 0).
class PosixClient {
public:
    // m_thread is the last member, so the buffer and flags exist before the thread starts run().
    PosixClient(quint16 port, QByteArray request, QByteArray marker)
        : m_thread([this, port, request = std::move(request), marker = std::move(marker)] {
            run(port, request, marker);
        }) {}
    // Joining blocks until run() returns, at the latest one receive timeout after the server goes
    // silent.
    ~PosixClient() { m_thread.join(); }

    // These are atomic because the test thread polls them while run() sets them.
    bool sawMarker() const { return m_sawMarker; }
    bool done() const { return m_done; }
    // Valid once done().
    ssize_t lastRecv() const { return m_lastRecv; }
    int lastErrno() const { return m_lastErrno; }
    const QByteArray &data() const { return m_data; }

private:
    void run(quint16 port, const QByteArray &request, const QByteArray &marker) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // kEventuallyMs / 1000 gives 60 seconds; a recv that times out returns -1 with EAGAIN or
        // EWOULDBLOCK, which differs from ECONNRESET.
        const timeval timeout{kEventuallyMs / 1000, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Anything short of a full send of the request counts as failure.
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            ::send(fd, request.constData(), size_t(request.size()), 0) == request.size()) {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                // recv returns 0 on an orderly close and -1 on a reset or timeout; either ends the
                // loop with n and errno recorded.
                if (n <= 0) {
                    m_lastRecv = n;
                    m_lastErrno = n < 0 ? errno : 0;
                    break;
                }
                m_data.append(buffer, n);
                // The search runs over all data so far, so a marker split across two recv calls is
                // still found.
                if (m_data.contains(marker))
                    m_sawMarker = true;
            }
        } else {
            // -2 marks a failed connect or send, a value recv never returns.
            m_lastRecv = -2;
        }
        ::close(fd);
        // Set last, so a caller that sees done() also sees the final data and results.
        m_done = true;
    }

    QByteArray m_data;
    ssize_t m_lastRecv = 0;
    int m_lastErrno = 0;
    std::atomic<bool> m_sawMarker{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

class HttpStreamingTest : public QObject {
    Q_OBJECT

private slots:
    void streamedBodyFraming_data();
    void streamedBodyFraming();
    void chunkedBodyReadBackByQNetworkAccessManager();
    void slowReaderKeepsUnsentBytesBounded();
    void clientGoneCancelsAnswer_data();
    void clientGoneCancelsAnswer();
    void releasedInsideCancelledSignal_data();
    void releasedInsideCancelledSignal();
    void abortTruncatesBody_data();
    void abortTruncatesBody();
    void abortOfCloseDelimitedBodyResets_data();
    void abortOfCloseDelimitedBodyResets();
    void serverShutdownCancelsAnswers_data();
    void serverShutdownCancelsAnswers();
};

// Each row gives the framing the server must pick: chunked only for HTTP/1.1 with no known length,
// Content-Length whenever the length is known, and for HTTP/1.0 without a length a body ended by
// closing the connection.
void HttpStreamingTest::streamedBodyFraming_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("knownLength");
    QTest::addColumn<QByteArray>("transferEncoding");
    QTest::addColumn<bool>("staysOpen");

    QTest::newRow("HTTP/1.1, length unknown: chunked") << get("/") << false << QByteArray("chunked") << true;
    QTest::newRow("HTTP/1.1, length known") << get("/") << true << QByteArray() << true;
    QTest::newRow("HTTP/1.0, length unknown: ends with the close")
        << get("/", "HTTP/1.0") << false << QByteArray() << false;
    // HTTP/1.0 keeps the connection only because it asks for keep-alive and the length is known.
    QTest::newRow("HTTP/1.0 keep-alive, length known")
        << get("/", "HTTP/1.0", "Connection: keep-alive\r\n") << true << QByteArray() << true;
}

void HttpStreamingTest::streamedBodyFraming() {
    QFETCH(QByteArray, request);
    QFETCH(bool, knownLength);
    QFETCH(QByteArray, transferEncoding);
    QFETCH(bool, staysOpen);

    // Odd sizes, a multi-byte character and empty writes, which must not end a chunked body.
    const QList<QByteArray> pieces = {"alpha", "", "\xce\xb2-bytes", QByteArray(1000, 'z'), "", "end"};
    // join() with no separator concatenates: 5 + 0 + 8 + 1000 + 0 + 3 = 1016 bytes.
    const QByteArray body = pieces.join();
    HttpServer server([&](const HttpRequest &, std::shared_ptr<HttpResponse> response) {
        // Framing headers from the handler are wrong on purpose: the server sets its own.
        response->begin(200,
                        {{"Content-Length", "5"},
                         {"Transfer-Encoding", "gzip"},
                         {"Connection", "close"},
                         {"X-Kept", "yes"}},
                        knownLength ? std::optional<qint64>(body.size()) : std::nullopt);
        for (const QByteArray &piece : pieces)
            QVERIFY(response->write(piece));
        response->end();
    });
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());
    client.send(request);

    QVERIFY(client.waitForResponses(1));
    const auto &answer = client.responses().first();
    QCOMPARE(answer.body, body);
    QCOMPARE(answer.headers.value("X-Kept"), QByteArray("yes"));
    // Exactly one Transfer-Encoding value when chunked, and the handler's "gzip" never appears.
    QCOMPARE(answer.headers.values("Transfer-Encoding"),
             transferEncoding.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{transferEncoding});
    // Content-Length must be 1016 from begin(), never the handler's "5", and absent when the
    // length is unknown.
    QCOMPARE(answer.headers.values("Content-Length"),
             knownLength ? QList<QByteArray>{QByteArray::number(body.size())} : QList<QByteArray>());
    // A second request on the same socket shows the first body ended exactly where its framing
    // said.
    if (staysOpen) {
        client.send(request);
        QVERIFY(client.waitForResponses(2));
        QCOMPARE(client.responses().at(1).body, body);
        QVERIFY(!client.closed());
    } else {
        QCOMPARE(answer.headers.value("Connection"), QByteArray("close"));
        QVERIFY(client.waitForClose());
        // A close-delimited body is complete at EOF, so the parser reports no failure.
        QVERIFY(!client.reader().failed());
    }
}

void HttpStreamingTest::chunkedBodyReadBackByQNetworkAccessManager() {
    const BlockSource source;
    ProducerStats stats;
    constexpr qint64 kBlocks = 160; // 10 MiB
    HttpServer server([&](const HttpRequest &, std::shared_ptr<HttpResponse> response) {
        response->begin(200, {{"Content-Type", "application/octet-stream"}});
        std::make_shared<CallbackProducer>(std::move(response), kBlocks, source, stats)->pump();
    });
    QVERIFY(server.listen());

    QNetworkAccessManager nam;
    // Bypasses any proxy from the environment so the request reaches the loopback listener
    // directly.
    nam.setProxy(QNetworkProxy::NoProxy);
    QCryptographicHash received(QCryptographicHash::Sha256);
    qint64 receivedBytes = 0;
    std::unique_ptr<QNetworkReply> reply(
        nam.get(QNetworkRequest(QUrl("http://127.0.0.1:" + QString::number(server.port()) + "/file"))));
    // Draining on every readyRead keeps the reply's buffer small, and the count and hash build up
    // in arrival order.
    connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
        const QByteArray bytes = reply->readAll();
        receivedBytes += bytes.size();
        received.addData(bytes);
    });
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kEventuallyMs);
    // Bytes still buffered when the reply finished are added here so the totals cover the whole
    // body.
    const QByteArray rest = reply->readAll();
    receivedBytes += rest.size();
    received.addData(rest);

    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->rawHeader("Transfer-Encoding"), QByteArray("chunked"));
    QVERIFY(stats.ended);
    // 160 * 65536 = 10485760 bytes.
    QCOMPARE(receivedBytes, kBlocks * kBlockSize);
    // Equal hashes show the decoded chunks carry the blocks in the producer's order with none lost
    // or doubled.
    QCOMPARE(received.result(), stats.hash.result());
}

void HttpStreamingTest::slowReaderKeepsUnsentBytesBounded() {
    const BlockSource source;
    ProducerStats stats;
    constexpr qint64 kBlocks = 3200; // 200 MiB
    HttpServer server([&](const HttpRequest &, std::shared_ptr<HttpResponse> response) {
        response->begin(200, {}, kBlocks * kBlockSize);
        // produceBlocks holds its own shared_ptr to the response, so the answer stays alive while
        // the coroutine waits after the handler has returned.
        produceBlocks(std::move(response), kBlocks, source, stats);
    });
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());
    // Neither raw bytes nor bodies are stored, so the 200 MiB is only counted and hashed by the
    // reader.
    client.keepRawBytes(false);
    client.reader().setKeepBodies(false);
    // At most one 64 KiB block per 1 ms tick.
    client.readSlowly(64 * 1024, 1);
    client.send(get("/big"));

    QVERIFY(client.waitForResponses(1));
    const auto &answer = client.responses().first();
    QVERIFY(stats.ended);
    QCOMPARE(answer.bodyBytes, kBlocks * kBlockSize);
    QCOMPARE(answer.bodySha256, stats.hash.result());
    // The reader was slower than the producer, so the producer had to wait ...
    QVERIFY(stats.pauses > 0);
    // ... and what the server held for the client never grew past one block over high water.
    QVERIFY2(stats.maxPending <= server.options().highWaterBytes + kBlockSize,
             qPrintable(QString::number(stats.maxPending)));
}

void HttpStreamingTest::clientGoneCancelsAnswer_data() {
    // false: the handler writes once and leaves the answer idle; true: the producer is stuck in
    // waitWritable() because the client stopped reading.
    QTest::addColumn<bool>("producerWaiting");
    QTest::newRow("producer between writes") << false;
    QTest::newRow("producer waiting for room") << true;
}

void HttpStreamingTest::clientGoneCancelsAnswer() {
    QFETCH(bool, producerWaiting);

    const BlockSource source;
    ProducerStats stats;
    std::shared_ptr<HttpResponse> kept;
    HttpServer server([&](const HttpRequest &request, std::shared_ptr<HttpResponse> response) {
        if (request.path == "/ok") {
            response->send(200, {}, "still serving");
            return;
        }
        // kept holds the answer past the handler so it can be checked after the cancellation.
        kept = response;
        response->begin(200, {});
        if (producerWaiting)
            produceBlocks(std::move(response), 4096, source, stats); // far more than any buffer holds
        else
            response->write("first bytes");
    });
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());
    if (producerWaiting)
        client.stopReading();
    client.send(get("/stream"));

    // The handler has run once kept is set; the spies attach after that and before the disconnect.
    QTRY_VERIFY_WITH_TIMEOUT(kept, kEventuallyMs);
    QSignalSpy cancelled(kept.get(), &HttpResponse::cancelled);
    QSignalSpy finished(kept.get(), &HttpResponse::finished);
    if (producerWaiting)
        QTRY_VERIFY_WITH_TIMEOUT(stats.pauses > 0, kEventuallyMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(!client.responses().isEmpty() && client.responses().first().bodyBytes > 0,
                                 kEventuallyMs);
    // Aborting the socket drops the connection at once, without waiting for the writes still
    // pending.
    client.disconnectNow();

    QTRY_COMPARE_WITH_TIMEOUT(cancelled.count(), 1, kEventuallyMs);
    QCOMPARE(finished.count(), 1);
    QVERIFY(kept->isCancelled());
    QVERIFY(kept->isFinished());
    if (producerWaiting) {
        QVERIFY(stats.stopped); // its waitWritable() came back false
        QVERIFY(!stats.ended);
    }
    // On a cancelled answer, write() fails, nothing is pending, shouldPause() is false and
    // whenWritable() calls back at once, before it returns.
    QVERIFY(!kept->write("more"));
    QCOMPARE(kept->pendingBytes(), 0);
    QVERIFY(!kept->shouldPause());
    bool calledBack = false;
    kept->whenWritable([&] { calledBack = true; });
    QVERIFY(calledBack);
    kept->end(); // no effect and no crash on a cancelled answer
    kept->abort();
    // end() and abort() after cancellation emit no second finished().
    QCOMPARE(finished.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 0, kEventuallyMs);

    // A fresh client proves the server still serves after dropping the gone connection.
    RawHttpClient next(server.port());
    QVERIFY(next.isConnected());
    next.send(get("/ok"));
    QVERIFY(next.waitForResponses(1));
    QCOMPARE(next.responses().first().body, QByteArray("still serving"));
}

void HttpStreamingTest::releasedInsideCancelledSignal_data() {
    QTest::addColumn<bool>("destroyServer");
    QTest::newRow("response released") << false;
    QTest::newRow("server destroyed") << true;
}

void HttpStreamingTest::releasedInsideCancelledSignal() {
    QFETCH(bool, destroyServer);

    // Common patterns: the producer drops its last reference, or the application shuts the
    // server down, from a slot of the cancelled() signal emitted by the connection.
    std::shared_ptr<HttpResponse> kept;
    // Declared before it is assigned so the handler can capture it by reference and reset it from
    // the slot.
    std::unique_ptr<HttpServer> server;
    bool slotRan = false;
    server =
        std::make_unique<HttpServer>([&](const HttpRequest &request, std::shared_ptr<HttpResponse> response) {
            if (request.path == "/ok") {
                response->send(200, {}, "ok");
                return;
            }
            connect(response.get(), &HttpResponse::cancelled, this, [&] {
                slotRan = true;
                if (destroyServer)
                    server.reset();
                else
                    kept.reset();
            });
            response->begin(200, {});
            response->write("x");
            // After the move, kept is the test's only reference, and the slot drops it while
            // cancelled() is being emitted.
            kept = std::move(response);
        });
    QVERIFY(server->listen());
    const quint16 port = server->port();
    {
        RawHttpClient client(port);
        QVERIFY(client.isConnected());
        client.send(get("/stream"));
        QTRY_VERIFY_WITH_TIMEOUT(!client.responses().isEmpty() && client.responses().first().bodyBytes == 1,
                                 kEventuallyMs);
        client.disconnectNow();
    }
    QTRY_VERIFY_WITH_TIMEOUT(slotRan, kEventuallyMs);
    if (destroyServer) {
        QVERIFY(!server);
        // With the server gone, the answer still exists through kept and refuses writes.
        QVERIFY(!kept->write("y"));
        // Let the connection's deferred deletion run.
        QTest::qWait(10);
        return;
    }
    QVERIFY(!kept);
    RawHttpClient next(port);
    QVERIFY(next.isConnected());
    next.send(get("/ok"));
    QVERIFY(next.waitForResponses(1));
    QCOMPARE(next.responses().first().body, QByteArray("ok"));
}

void HttpStreamingTest::abortTruncatesBody_data() {
    QTest::addColumn<bool>("knownLength");
    QTest::newRow("chunked") << false;
    QTest::newRow("with Content-Length") << true;
}

void HttpStreamingTest::abortTruncatesBody() {
    QFETCH(bool, knownLength);

    // 6 + 5 + 5000 = 5011 bytes are written; when the length is known, 100000 is declared, so the
    // body stops 94989 bytes short.
    const QList<QByteArray> pieces = {"alpha-", "beta-", QByteArray(5000, 'c')};
    std::shared_ptr<HttpResponse> kept;
    HttpServer server([&](const HttpRequest &, std::shared_ptr<HttpResponse> response) {
        kept = response;
        response->begin(200, {}, knownLength ? std::optional<qint64>(100000) : std::nullopt);
        for (const QByteArray &piece : pieces)
            response->write(piece);
        response->abort();
    });
    QVERIFY(server.listen());
    RawHttpClient client(server.port());
    QVERIFY(client.isConnected());
    client.send(get("/"));

    QVERIFY(client.waitForClose());
    QCOMPARE(client.responses().size(), 1);
    const auto &answer = client.responses().first();
    QCOMPARE(answer.status, 200);
    // Everything written before the abort arrives, and then the stream stops short.
    QCOMPARE(answer.body, pieces.join());
    // The parser hit EOF inside a body whose length or last chunk never came, so the answer stays
    // incomplete and the reader failed.
    QVERIFY(!answer.complete);
    QVERIFY(client.reader().failed());
    if (!knownLength)
        QVERIFY(!client.received().endsWith("0\r\n\r\n"));
    QVERIFY(kept->isFinished());
    // An abort from the application finishes the answer without counting as cancelled.
    QVERIFY(!kept->isCancelled());
    QVERIFY(!kept->write("late"));
}

void HttpStreamingTest::abortOfCloseDelimitedBodyResets_data() {
    QTest::addColumn<bool>("abort");
    QTest::newRow("ended: clean close") << false;
    QTest::newRow("aborted: reset") << true;
}

void HttpStreamingTest::abortOfCloseDelimitedBodyResets() {
    QFETCH(bool, abort);

    std::shared_ptr<HttpResponse> kept;
    HttpServer server([&](const HttpRequest &, std::shared_ptr<HttpResponse> response) {
        response->begin(200, {});
        response->write("part one;");
        kept = std::move(response);
    });
    QVERIFY(server.listen());
    // HTTP/1.0 without keep-alive and without a length, so the body ends only at the close; the
    // marker is the first write.
    PosixClient client(server.port(), "GET / HTTP/1.0\r\n\r\n", "part one;");
    // Waiting for the marker puts the head and first piece at the client before the abort or end.
    QTRY_VERIFY_WITH_TIMEOUT(client.sawMarker(), kEventuallyMs);

    if (abort) {
        kept->abort();
    } else {
        kept->write("part two");
        kept->end();
    }
    QTRY_VERIFY_WITH_TIMEOUT(client.done(), kEventuallyMs);
    if (abort) {
        // An HTTP/1.0 body delimited by the close can only be failed by a reset.
        QCOMPARE(client.lastRecv(), ssize_t(-1));
        QCOMPARE(client.lastErrno(), ECONNRESET);
    } else {
        // recv returned 0: an orderly close ended the body.
        QCOMPARE(client.lastRecv(), ssize_t(0));
        // The head's blank line is followed directly by the body, with no chunk framing.
        QVERIFY(client.data().endsWith("\r\n\r\npart one;part two"));
    }
}

void HttpStreamingTest::serverShutdownCancelsAnswers_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("close()") << false;
    QTest::newRow("destructor") << true;
}

void HttpStreamingTest::serverShutdownCancelsAnswers() {
    QFETCH(bool, destroy);

    std::shared_ptr<HttpResponse> kept;
    auto server =
        std::make_unique<HttpServer>([&](const HttpRequest &, std::shared_ptr<HttpResponse> response) {
            response->begin(200, {});
            response->write("x");
            kept = std::move(response);
        });
    QVERIFY(server->listen());
    const quint16 port = server->port();
    RawHttpClient client(port);
    QVERIFY(client.isConnected());
    client.send(get("/"));
    QTRY_VERIFY_WITH_TIMEOUT(!client.responses().isEmpty() && client.responses().first().bodyBytes == 1,
                             kEventuallyMs);
    // The spy is attached after the handler has stored the answer, and before the shutdown.
    QSignalSpy cancelled(kept.get(), &HttpResponse::cancelled);

    if (destroy) {
        server.reset();
    } else {
        server->close();
        QVERIFY(!server->isListening());
        QCOMPARE(server->connectionCount(), 0);
    }
    // Checked without waiting, so close() and the destructor emit cancelled() before they return.
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(!kept->write("y"));
    QVERIFY(client.waitForClose());
    // The chunked body never gets its last chunk, so the client's answer stays incomplete.
    QVERIFY(!client.responses().first().complete);

    RawHttpClient late(port);
    // No one listens on the port any more, so a new connection fails.
    QVERIFY(!late.isConnected());
}

QTEST_MAIN(HttpStreamingTest)
#include "http_streaming_test.moc"
