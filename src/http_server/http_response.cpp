/*
 * Writes one answer for an HttpConnection, either whole with send() or streamed with begin(),
 * write() and end(). Headers come from wire::head, and the framing is chosen here: Content-Length,
 * chunked coding, or, for HTTP/1.0, the end of the body marked by closing the connection. Every
 * ending path goes through finishWith(), which tells the connection through finishAnswer() whether
 * to keep the link alive, close it or reset it. It then calls detach(), which emits cancelled()
 * and finished() and runs waiting callbacks. For back-pressure, write() marks the answer paused
 * above the high-water mark, and notifyDrained() resumes producers once the pending bytes fall to
 * the low-water mark.
 */
#include "http_server/http_connection.h"
#include "http_server/http_server.h"
#include "http_server/http_wire.h"

namespace tarvo::http {

HttpResponse::HttpResponse(HttpConnection *connection, bool head, bool http10, bool keepAlive)
    : m_connection(connection)
    , m_head(head)
    , m_http10(http10)
    , m_keepAlive(keepAlive) {}

HttpResponse::~HttpResponse() {
    // The handler let go without ending the answer. No signals from here: the object is
    // going away, and nobody holds it any more.
    if (!m_connection || m_finished)
        return;
    m_finished = true;
    const QPointer<HttpConnection> connection = m_connection;
    Ending ending = abortEnding();
    // Nothing was sent, so a complete 500 answer can still go out; because it carries its own
    // length, the connection may stay alive.
    if (!m_started) {
        qWarning("http: a handler dropped its response without answering; answering 500");
        connection->write(wire::simpleAnswer(500, m_head, m_keepAlive, m_http10));
        ending = m_keepAlive ? Ending::KeepAlive : Ending::Close;
    }
    if (connection)
        connection->finishAnswer(this, ending);
}

bool HttpResponse::canStart(const char *what) const {
    if (m_finished || !m_connection)
        return false;
    if (m_started) {
        qWarning("http: %s() on an answer that has already begun", what);
        return false;
    }
    return true;
}

void HttpResponse::writeHead(int status, const HttpHeaders &headers, HttpHeaders framing) {
    // An HTTP/1.1 client assumes keep-alive, but an HTTP/1.0 client needs it stated.
    if (!m_keepAlive)
        framing.add("Connection", "close");
    else if (m_http10)
        framing.add("Connection", "keep-alive");
    m_started = true;
    m_connection->write(wire::head(status, headers, framing));
}

void HttpResponse::send(int status, const HttpHeaders &headers, const QByteArray &body) {
    if (!canStart("send"))
        return;
    // For 1xx, 204 and 304 no Content-Length is sent, and any body is dropped.
    const bool hasBody = wire::statusHasBody(status);
    HttpHeaders framing;
    if (hasBody)
        framing.add("Content-Length", QByteArray::number(body.size()));
    writeHead(status, headers, std::move(framing));
    // A HEAD answer announces the length of the body it would carry but sends no body bytes.
    if (hasBody && !m_head && !body.isEmpty() && m_connection)
        m_connection->write(body);
    finishWith(m_keepAlive ? Ending::KeepAlive : Ending::Close);
}

void HttpResponse::begin(int status, const HttpHeaders &headers, std::optional<qint64> contentLength) {
    if (!canStart("begin"))
        return;
    const bool hasBody = wire::statusHasBody(status);
    m_bodyless = m_head || !hasBody;
    HttpHeaders framing;
    if (!hasBody) {
        // no framing at all
    } else if (contentLength && *contentLength >= 0) {
        framing.add("Content-Length", QByteArray::number(*contentLength));
        m_remaining = *contentLength;
    } else if (!m_http10) {
        framing.add("Transfer-Encoding", "chunked");
        // A HEAD answer still announces chunked coding but writes no chunks and no last chunk.
        m_chunked = !m_head;
    } else if (!m_head) {
        m_keepAlive = false; // an HTTP/1.0 client learns the end of the body from the close
    }
    writeHead(status, headers, std::move(framing));
}

bool HttpResponse::write(const QByteArray &chunk) {
    if (m_finished || !m_connection)
        return false;
    if (!m_started) {
        qWarning("http: write() before begin()");
        return false;
    }
    if (chunk.isEmpty() || m_bodyless)
        return true; // an empty chunk must not go out: in chunked coding it would end the body
    QByteArray bytes = chunk;
    bool whole = true;
    // For example, with 10 bytes remaining, a 15-byte chunk sends 10 and returns false; any later
    // write is cut to nothing and returns false.
    if (m_remaining) {
        if (chunk.size() > *m_remaining) {
            qWarning("http: write() beyond the announced Content-Length; the excess is dropped");
            bytes.truncate(*m_remaining);
            whole = false;
        }
        *m_remaining -= bytes.size();
        if (bytes.isEmpty())
            return false;
    }
    bool ok = true;
    if (m_chunked) {
        // The chunk size is written in hex: 300 bytes gives "12c\r\n".
        ok = m_connection->write(QByteArray::number(bytes.size(), 16) + "\r\n") &&
             m_connection->write(bytes) && m_connection->write("\r\n");
    } else {
        ok = m_connection->write(bytes);
    }
    // m_paused lets notifyDrained() know that writable() is owed.
    if (shouldPause())
        m_paused = true;
    return ok && whole;
}

void HttpResponse::flush() {
    if (!m_finished && m_connection)
        m_connection->flush();
}

void HttpResponse::end() {
    if (m_finished || !m_connection)
        return;
    if (!m_started) {
        qWarning("http: end() before begin(); answering 500");
        send(500, {}, reasonPhrase(500) + '\n');
        return;
    }
    // Closing leaves the body short, so the client sees the transfer as cut off.
    if (!m_bodyless && m_remaining && *m_remaining > 0) {
        qWarning("http: end() short of the announced Content-Length; closing the connection");
        finishWith(Ending::Close);
        return;
    }
    if (m_chunked)
        m_connection->write("0\r\n\r\n");
    finishWith(m_keepAlive ? Ending::KeepAlive : Ending::Close);
}

void HttpResponse::abort() {
    if (m_finished || !m_connection)
        return;
    if (!m_started) {
        send(502, {{"Content-Type", "text/plain; charset=utf-8"}}, reasonPhrase(502) + '\n');
        return;
    }
    finishWith(abortEnding());
}

HttpResponse::Ending HttpResponse::abortEnding() const {
    // A missing last chunk or a short length tells the client; a close-delimited body, or
    // one whose announced length is already out, can only be failed by a reset.
    if (m_bodyless || m_chunked || (m_remaining && *m_remaining > 0))
        return Ending::Close;
    return Ending::Reset;
}

void HttpResponse::finishWith(Ending ending) {
    // Because m_finished is set first, detach(false) never marks the answer cancelled.
    m_finished = true;
    if (const QPointer<HttpConnection> connection = m_connection)
        connection->finishAnswer(this, ending);
    detach(false);
}

qint64 HttpResponse::pendingBytes() const {
    return m_connection ? m_connection->pendingBytes() : 0;
}

bool HttpResponse::shouldPause() const {
    return m_connection && pendingBytes() > m_connection->options().highWaterBytes;
}

void HttpResponse::whenWritable(std::function<void()> callback) {
    if (!callback)
        return;
    // A finished or detached answer runs the callback at once, so the producer learns that it is
    // over.
    if (m_finished || !m_connection || pendingBytes() <= m_connection->options().lowWaterBytes) {
        callback();
        return;
    }
    m_paused = true;
    m_writableCallbacks.append(std::move(callback));
}

void HttpResponse::notifyDrained() {
    if (!m_paused || m_finished || !m_connection)
        return;
    if (pendingBytes() > m_connection->options().lowWaterBytes)
        return;
    m_paused = false;
    // A slot may destroy this object, so every step after a signal or callback checks the guard
    // before touching members.
    const QPointer<HttpResponse> self(this);
    emit writable();
    if (!self)
        return;
    // Taking the list first means a callback queued during the loop waits for the next drain.
    const auto callbacks = std::exchange(m_writableCallbacks, {});
    for (const auto &callback : callbacks) {
        callback();
        if (!self)
            return;
    }
}

void HttpResponse::detach(bool cancelled) {
    // m_notified ensures the signals are emitted at most once, even when both the connection and
    // finishWith() call this.
    if (m_notified)
        return;
    m_notified = true;
    m_connection = nullptr;
    // An answer that already ended is never reported as cancelled.
    m_cancelled = cancelled && !m_finished;
    m_finished = true;
    const QPointer<HttpResponse> self(this);
    if (m_cancelled) {
        emit this->cancelled();
        if (!self)
            return;
    }
    emit finished();
    if (!self)
        return;
    // Producers waiting for room learn that the answer is over (and write no more).
    const auto callbacks = std::exchange(m_writableCallbacks, {});
    for (const auto &callback : callbacks) {
        callback();
        if (!self)
            return;
    }
}

} // namespace tarvo::http
