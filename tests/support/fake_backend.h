#pragma once

#include "http_server/http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace tarvo::test {

// One request as the fake backend saw it.
struct SeenRequest {
    QByteArray method;
    QString path;
    QByteArray rawQuery;
    http::HttpHeaders headers;
    QByteArray body;

    // The body as JSON (null when it is not JSON).
    nlohmann::ordered_json json() const;
};

struct FakeReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    // The answer goes out this long after the request arrived (other requests are served
    // meanwhile).
    int delayMs = 0;
    // Further headers of the answer.
    QList<QPair<QByteArray, QByteArray>> headers = {};

    static FakeReply json(const nlohmann::ordered_json &value, int status = 200);
    // {"status": ok, "message": message, "data": data}
    static FakeReply envelope(bool ok, const QString &message, const nlohmann::ordered_json &data = nullptr,
                              int status = 200);
    static FakeReply text(const QByteArray &body, int status, const QByteArray &contentType = "text/html");
};

// A real HTTP server on 127.0.0.1 that answers by path and records every request.
class FakeBackend {
public:
    using Route = std::function<FakeReply(const SeenRequest &)>;

    FakeBackend();
    ~FakeBackend();

    QString baseUrl() const;
    quint16 port() const;

    void on(const QString &path, Route route);
    void on(const QString &path, FakeReply reply);

    const QList<SeenRequest> &requests() const { return m_requests; }
    QList<SeenRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_requests.clear(); }

private:
    std::unique_ptr<http::HttpServer> m_server;
    QHash<QString, Route> m_routes;
    QList<SeenRequest> m_requests;
};

// A port on 127.0.0.1 on which nothing listens.
quint16 closedPort();

} // namespace tarvo::test
