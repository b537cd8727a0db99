#pragma once

#include "http_server/http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tarvo::test {

// How the origin answers one request.
struct OriginReply {
    int status = 200;
    QByteArray contentType; // none when empty
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Body delivery: whole (0) or in chunks of this size, each after `chunkDelayMs`.
    qsizetype chunkSize = 0;
    int chunkDelayMs = 0;
    bool announceLength = true; // Content-Length, else chunked
    // Misbehaviour.
    bool neverAnswer = false;    // accept the request, send nothing
    qint64 stallAfterBytes = -1; // send this much of the body, then nothing more
    qint64 resetAfterBytes = -1; // send this much of the body, then break the connection
    bool endless = false;        // repeat `body` for ever
    bool honourRange = true;     // answer "Range: bytes=a-b" with 206
};

// A whole answer with this body, content type and status.
inline OriginReply reply(const QByteArray &body, const QByteArray &contentType, int status = 200) {
    OriginReply out;
    out.status = status;
    out.body = body;
    out.contentType = contentType;
    return out;
}

// One request as the origin saw it.
struct OriginRequest {
    QByteArray method;
    QString path;
    QByteArray rawQuery;
    http::HttpHeaders headers;
};

// A real HTTP origin on 127.0.0.1 for the player server's upstream traffic: serves given
// bytes, can stall, break off, lie about content types, and counts requests per path.
class TestOrigin {
public:
    // The reply to the n-th request (from 1) for a path.
    using Route = std::function<OriginReply(const OriginRequest &request, int count)>;

    TestOrigin();
    ~TestOrigin();

    QString url(const QString &path) const;
    quint16 port() const;

    void on(const QString &path, Route route);
    void on(const QString &path, OriginReply reply);
    // Serves a file's bytes with the given content type.
    void serve(const QString &path, const QByteArray &body, const QByteArray &contentType);
    // Answers `failures` times with `status`, then with `reply`.
    void failThenServe(const QString &path, int failures, int status, OriginReply reply);

    int count(const QString &path) const;
    // Body bytes handed to the connection for a path so far.
    qint64 sentBytes(const QString &path) const;
    QList<OriginRequest> requestsTo(const QString &path) const;
    const QList<OriginRequest> &requests() const { return m_requests; }
    // Connections still open (stalled answers keep theirs).
    int openConnections() const;
    // Connections accepted so far.
    int acceptedConnections() const;

private:
    void answer(const OriginRequest &request, const OriginReply &reply,
                std::shared_ptr<http::HttpResponse> response);

    std::unique_ptr<http::HttpServer> m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, int> m_counts;
    QHash<QString, qint64> m_sent;
    QList<QPair<QString, std::shared_ptr<qint64>>> m_counters; // streamed answers
    QList<OriginRequest> m_requests;
    QList<std::shared_ptr<http::HttpResponse>> m_held; // stalled answers stay open
};

} // namespace tarvo::test
