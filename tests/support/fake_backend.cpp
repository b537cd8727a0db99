/*
 * Runs an in-process HTTP server for tests that records every request and answers it from a table
 * of routes keyed by exact path. Each incoming request is copied into a SeenRequest and appended
 * to the log before its route runs, so a route sees the same record a test later reads back. A
 * path with no route gets a plain-text 404. FakeReply carries status, content type, body, extra
 * headers and an optional delay, and its static helpers build JSON, envelope and text replies.
 */
#include "fake_backend.h"

#include <QTcpServer>
#include <QTimer>

namespace tarvo::test {

nlohmann::ordered_json SeenRequest::json() const {
    // With exceptions turned off, an empty or malformed body gives nlohmann's discarded value
    // instead of throwing.
    return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

FakeReply FakeReply::json(const nlohmann::ordered_json &value, int status) {
    return FakeReply{status, "application/json", QByteArray::fromStdString(value.dump())};
}

FakeReply FakeReply::envelope(bool ok, const QString &message, const nlohmann::ordered_json &data,
                              int status) {
    // ordered_json keeps insertion order, so the output always reads status, message, data; with
    // the default data argument the last one is null.
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["status"] = ok;
    body["message"] = message.toStdString();
    body["data"] = data;
    return json(body, status);
}

FakeReply FakeReply::text(const QByteArray &body, int status, const QByteArray &contentType) {
    return FakeReply{status, contentType, body};
}

FakeBackend::FakeBackend() {
    m_server = std::make_unique<http::HttpServer>([this](const http::HttpRequest &request,
                                                         std::shared_ptr<http::HttpResponse> response) {
        // The request is recorded before routing, so paths without a route still show up in
        // requests() and requestsTo().
        SeenRequest seen{request.method, request.path, request.rawQuery, request.headers, request.body};
        m_requests.append(seen);
        // Routes match on the path alone: method and query are ignored, so "/a?x=1" and "/a?x=2"
        // reach the same route.
        const auto route = m_routes.constFind(request.path);
        const FakeReply reply =
            route == m_routes.constEnd() ? FakeReply::text("no route", 404, "text/plain") : (*route)(seen);
        http::HttpHeaders headers;
        // An empty contentType leaves the Content-Type header out entirely.
        if (!reply.contentType.isEmpty()) {
            headers.add("Content-Type", reply.contentType);
        }
        for (const auto &[name, value] : reply.headers) {
            headers.add(name, value);
        }
        if (reply.delayMs > 0) {
            // The timer's context is the server, so a delayed reply is dropped if the backend is
            // destroyed first. The lambda holds the response by value until it fires, and the
            // early return lets other requests be served meanwhile.
            QTimer::singleShot(reply.delayMs, m_server.get(), [response, reply, headers] {
                response->send(reply.status, headers, reply.body);
            });
            return;
        }
        response->send(reply.status, headers, reply.body);
    });
    // A failed listen aborts the whole test process instead of leaving a backend that never
    // answers.
    if (!m_server->listen()) {
        qFatal("fake backend cannot listen: %s", qPrintable(m_server->errorString()));
    }
}

FakeBackend::~FakeBackend() = default;

QString FakeBackend::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

quint16 FakeBackend::port() const {
    return m_server->port();
}

void FakeBackend::on(const QString &path, Route route) {
    // A second route for the same path replaces the first.
    m_routes.insert(path, std::move(route));
}

void FakeBackend::on(const QString &path, FakeReply reply) {
    // The reply is captured by value, so every request to this path gets the same answer.
    m_routes.insert(path, [reply](const SeenRequest &) { return reply; });
}

QList<SeenRequest> FakeBackend::requestsTo(const QString &path) const {
    QList<SeenRequest> out;
    for (const SeenRequest &r : m_requests) {
        if (r.path == path) {
            out.append(r);
        }
    }
    return out;
}

quint16 closedPort() {
    // Bind, note the port, release it: nothing listens there afterwards.
    QTcpServer probe;
    // Port 0 asks the system for any free port.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace tarvo::test
