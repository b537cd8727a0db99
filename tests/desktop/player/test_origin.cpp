/*
 * Runs a local HTTP server that answers each request from a route registered for its path,
 * recording every request and counting hits per path. The server callback asks the route for an
 * OriginReply, given the request and its 1-based count, and hands it to answer. answer either
 * sends the whole body at once or begins a response and streams the body through the stream
 * coroutine. Whole answers add to m_sent and streamed ones to shared counters in m_counters;
 * sentBytes sums both. Responses deliberately left open are kept alive in m_held.
 */
#include "test_origin.h"

#include "http_server/http_awaitables.h"

#include <QCoroTimer>
#include <QPointer>
#include <QRegularExpression>

namespace tarvo::test {

namespace {

QCoro::Task<> stream(OriginReply reply, QByteArray body, std::shared_ptr<http::HttpResponse> response,
                     QList<std::shared_ptr<http::HttpResponse>> *held, std::shared_ptr<qint64> counter) {
    // A non-positive chunkSize sends the body as one chunk; the floor of 1 keeps the chunk size
    // positive when the body is empty.
    const qsizetype chunkSize = reply.chunkSize > 0 ? reply.chunkSize : qMax<qsizetype>(body.size(), 1);
    qint64 sent = 0;
    qsizetype position = 0;
    for (;;) {
        if (!reply.endless && position >= body.size())
            break;
        // Endless replies wrap to the start: a 10-byte body in 4-byte chunks goes out as 4, 4, 2,
        // 4, 4, 2, and so on.
        if (reply.endless && position >= body.size())
            position = 0;
        if (reply.chunkDelayMs > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(reply.chunkDelayMs));
        // Checked after the delay, since the response may have finished while the coroutine slept.
        if (response->isFinished())
            co_return;
        // Waits for the connection to drain before writing more, and gives up if it never becomes
        // writable.
        if (response->shouldPause() && !co_await http::waitWritable(response))
            co_return;
        QByteArray chunk = body.mid(position, chunkSize);
        position += chunk.size();
        // With stallAfterBytes 5 and 4-byte chunks, the first chunk goes out whole (sent 4), then
        // the second writes only 1 byte and the answer stops. The partial write is not added to
        // the counter.
        if (reply.stallAfterBytes >= 0 && sent + chunk.size() >= reply.stallAfterBytes) {
            response->write(chunk.left(reply.stallAfterBytes - sent));
            // Holding the response in m_held keeps it, and its connection, open with no further
            // data.
            held->append(response);
            co_return;
        }
        if (reply.resetAfterBytes >= 0 && sent + chunk.size() >= reply.resetAfterBytes) {
            response->write(chunk.left(reply.resetAfterBytes - sent));
            response->abort();
            co_return;
        }
        if (!response->write(chunk))
            co_return;
        sent += chunk.size();
        *counter += chunk.size();
    }
    // Reached only by finite bodies sent in full.
    response->end();
}

} // namespace

TestOrigin::TestOrigin() {
    m_server = std::make_unique<http::HttpServer>(
        [this](const http::HttpRequest &request, std::shared_ptr<http::HttpResponse> response) {
            const OriginRequest seen{request.method, request.path, request.rawQuery, request.headers};
            m_requests.append(seen);
            // Counted before the route lookup, so unknown paths are counted too; n is 1 for the
            // first request.
            const int n = ++m_counts[request.path];
            const auto route = m_routes.constFind(request.path);
            if (route == m_routes.constEnd()) {
                response->send(404, {{"Content-Type", "text/plain"}}, "no such file");
                return;
            }
            answer(seen, (*route)(seen, n), std::move(response));
        });
    // The test process aborts here rather than running against no server.
    if (!m_server->listen())
        qFatal("test origin cannot listen: %s", qPrintable(m_server->errorString()));
}

TestOrigin::~TestOrigin() {
    m_server->close();
}

QString TestOrigin::url(const QString &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

quint16 TestOrigin::port() const {
    return m_server->port();
}

void TestOrigin::on(const QString &path, Route route) {
    m_routes.insert(path, std::move(route));
}

void TestOrigin::on(const QString &path, OriginReply reply) {
    // Every request to the path gets a copy of the same captured reply.
    on(path, [reply](const OriginRequest &, int) { return reply; });
}

void TestOrigin::serve(const QString &path, const QByteArray &body, const QByteArray &contentType) {
    OriginReply reply;
    reply.body = body;
    reply.contentType = contentType;
    on(path, reply);
}

void TestOrigin::failThenServe(const QString &path, int failures, int status, OriginReply reply) {
    on(path, [=](const OriginRequest &, int n) {
        // With failures 2, requests 1 and 2 get the failure status and request 3 onward gets
        // reply.
        if (n <= failures) {
            OriginReply failure;
            failure.status = status;
            failure.contentType = "text/plain";
            failure.body = "try again later";
            return failure;
        }
        return reply;
    });
}

qint64 TestOrigin::sentBytes(const QString &path) const {
    // Adds whole sends to the bytes reported so far by every streamed answer on the path.
    qint64 total = m_sent.value(path);
    for (const auto &[counted, counter] : m_counters) {
        if (counted == path)
            total += *counter;
    }
    return total;
}

int TestOrigin::count(const QString &path) const {
    return m_counts.value(path);
}

QList<OriginRequest> TestOrigin::requestsTo(const QString &path) const {
    QList<OriginRequest> out;
    for (const OriginRequest &request : m_requests) {
        if (request.path == path)
            out.append(request);
    }
    return out;
}

int TestOrigin::openConnections() const {
    return m_server->connectionCount();
}

int TestOrigin::acceptedConnections() const {
    return m_server->acceptedConnectionCount();
}

void TestOrigin::answer(const OriginRequest &request, const OriginReply &reply,
                        std::shared_ptr<http::HttpResponse> response) {
    if (reply.neverAnswer) {
        m_held.append(response);
        return;
    }
    int status = reply.status;
    QByteArray body = reply.body;
    http::HttpHeaders headers;
    if (!reply.contentType.isEmpty())
        headers.add("Content-Type", reply.contentType);
    for (const auto &[name, value] : reply.headers)
        headers.add(name, value);

    // Matches a single range with a start and an optional end, such as "bytes=10-" or
    // "bytes=10-19".
    static const QRegularExpression rangePattern(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const QRegularExpressionMatch range =
        rangePattern.match(QString::fromLatin1(request.headers.value("Range")));
    // For a 100-byte body and "bytes=10-", last is 99, Content-Range is "bytes 10-99/100" and 90
    // bytes go out with 206. A start past the end, such as "bytes=200-", leaves the full 200
    // answer.
    if (reply.honourRange && status == 200 && range.hasMatch() && !reply.endless) {
        const qint64 first = range.captured(1).toLongLong();
        const qint64 last = range.captured(2).isEmpty()
                                ? body.size() - 1
                                : qMin<qint64>(range.captured(2).toLongLong(), body.size() - 1);
        if (first <= last) {
            headers.add("Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                             QByteArray::number(last) + '/' +
                                             QByteArray::number(body.size()));
            body = body.mid(first, last - first + 1);
            status = 206;
        }
    }
    // The one-shot send is used only when no chunking, stall, reset, endless body or missing
    // length was asked for.
    const bool plain = reply.chunkSize <= 0 && reply.stallAfterBytes < 0 && reply.resetAfterBytes < 0 &&
                       !reply.endless && reply.announceLength;
    if (plain) {
        m_sent[request.path] += body.size();
        response->send(status, headers, body);
        return;
    }
    std::optional<qint64> length;
    if (reply.announceLength && !reply.endless)
        length = body.size();
    response->begin(status, headers, length);
    auto counter = std::make_shared<qint64>(0);
    m_counters.append({request.path, counter});
    // The coroutine is not awaited; it runs on alone, and the shared counter lets sentBytes see
    // its progress.
    stream(reply, body, std::move(response), &m_held, counter);
}

} // namespace tarvo::test
