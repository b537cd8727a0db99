/*
 * Wraps a response so that every way of answering records its status and body size into a shared
 * log state, and writes one access-log line to stderr when the response emits finished. The
 * exchange and the finished handler both hold that log state through a shared pointer, so the line
 * can still be written after the exchange is gone. send covers whole bodies, while begin, write
 * and end or abort cover streamed ones and count bytes chunk by chunk.
 */
#include "reference_backend/http_exchange.h"

#include <QDateTime>

#include <cstdio>

namespace tarvo::backend {

HttpExchange::HttpExchange(const http::HttpRequest &request, std::shared_ptr<http::HttpResponse> response)
    : m_request(request)
    , m_response(std::move(response))
    , m_log(std::make_shared<LogState>()) {
    m_log->method = request.method;
    m_log->target = request.target;
    m_log->timer.start();
    // The response outlives every route that holds it; its finished() closes the log line,
    // also when the client went away in the middle of a streamed body.
    QObject::connect(m_response.get(), &http::HttpResponse::finished, m_response.get(),
                     [log = m_log, response = m_response.get()] {
                         // The written flag keeps a second finished signal from adding a second
                         // line.
                         if (log->written) {
                             return;
                         }
                         log->written = true;
                         const QByteArray line = logLine(log->method, log->target, log->status, log->bytes,
                                                         log->timer.elapsed(), response->isCancelled());
                         std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
                         std::fflush(stderr);
                     });
}

void HttpExchange::send(int status, http::HttpHeaders headers, const QByteArray &body) {
    m_log->status = status;
    // A HEAD answer carries no body, so it logs 0 bytes even though the body is handed on.
    m_log->bytes = m_response->isHeadRequest() ? 0 : body.size();
    m_response->send(status, headers, body);
}

void HttpExchange::sendReply(const ApiReply &reply, http::HttpHeaders headers) {
    headers.set("Content-Type", "application/json; charset=utf-8");
    headers.set("Cache-Control", "no-store");
    // JSON replies are marked no-store, so clients do not keep a copy of content that is read
    // afresh for each request.
    send(reply.httpStatus, std::move(headers), json::dump(reply.body));
}

void HttpExchange::sendText(int status, const QByteArray &contentType, const QByteArray &body) {
    send(status, http::HttpHeaders{{"Content-Type", contentType}}, body);
}

void HttpExchange::begin(int status, const http::HttpHeaders &headers, std::optional<qint64> length) {
    m_log->status = status;
    m_response->begin(status, headers, length);
}

bool HttpExchange::write(const QByteArray &chunk) {
    const bool accepted = m_response->write(chunk);
    if (accepted && !m_response->isHeadRequest()) {
        // Only chunks the response accepted are counted, and none at all for HEAD.
        m_log->bytes += chunk.size();
    }
    return accepted;
}

void HttpExchange::end() {
    m_response->end();
}

void HttpExchange::abort() {
    if (!m_response->isStarted()) {
        // An abort before any header went out is logged as 502; after that, the status already
        // recorded stays.
        m_log->status = 502;
    }
    m_response->abort();
}

QByteArray HttpExchange::logLine(const QByteArray &method, const QByteArray &target, int status, qint64 bytes,
                                 qint64 elapsedMs, bool cancelled) {
    // The target is the client's text: cap it and mask anything that could forge a line.
    QByteArray shown = target.left(300);
    // Bytes below 0x20 and 0x7f become "?", so a target holding "\n" cannot start a line of its
    // own; bytes from 0x80 up are kept.
    for (char &c : shown) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            c = '?';
        }
    }
    if (target.size() > 300) {
        // The cut keeps the first 300 bytes, so a 400-byte target shows 300 bytes followed by
        // "...".
        shown += "...";
    }
    QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
    // The method is capped at 16 bytes; a line reads like "<time> GET /v1/channel/get 200 512B
    // 3ms".
    line += ' ' + method.left(16) + ' ' + shown + ' ' + QByteArray::number(status) + ' ' +
            QByteArray::number(bytes) + "B " + QByteArray::number(elapsedMs) + "ms";
    if (cancelled) {
        line += " (client went away)";
    }
    line += '\n';
    return line;
}

} // namespace tarvo::backend
