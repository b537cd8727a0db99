#pragma once

#include "http_server/http_server.h"
#include "reference_backend/api_reply.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <memory>
#include <optional>

namespace tarvo::backend {

// One request and its answer, as the routes see them. Every answer goes through here so
// that exactly one access-log line is written per request, when the answer is over.
class HttpExchange {
public:
    HttpExchange(const http::HttpRequest &request, std::shared_ptr<http::HttpResponse> response);

    const http::HttpRequest &request() const { return m_request; }
    const std::shared_ptr<http::HttpResponse> &response() const { return m_response; }

    void send(int status, http::HttpHeaders headers, const QByteArray &body);
    void sendReply(const ApiReply &reply, http::HttpHeaders headers = {});
    void sendText(int status, const QByteArray &contentType, const QByteArray &body);

    void begin(int status, const http::HttpHeaders &headers, std::optional<qint64> length);
    bool write(const QByteArray &chunk);
    void end();
    void abort();
    bool isStarted() const { return m_response->isStarted(); }
    bool isOver() const { return m_response->isFinished() || m_response->isCancelled(); }

    // The access-log text of one finished request (exposed for tests): the time, method,
    // target with control characters masked, status, body bytes and duration.
    static QByteArray logLine(const QByteArray &method, const QByteArray &target, int status, qint64 bytes,
                              qint64 elapsedMs, bool cancelled);

private:
    struct LogState {
        QByteArray method;
        QByteArray target;
        int status = 0;
        qint64 bytes = 0;
        QElapsedTimer timer;
        bool written = false;
    };

    http::HttpRequest m_request;
    std::shared_ptr<http::HttpResponse> m_response;
    std::shared_ptr<LogState> m_log;
};

using ExchangePtr = std::shared_ptr<HttpExchange>;

} // namespace tarvo::backend
