#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::http {

// Header list in arrival order; names compare case-insensitively.
class HttpHeaders {
public:
    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<QPair<QByteArray, QByteArray>> list)
        : m_items(list) {}

    void add(QByteArray name, QByteArray value) { m_items.append({std::move(name), std::move(value)}); }
    // Replaces every header of that name with one entry.
    void set(const QByteArray &name, QByteArray value);
    void remove(const QByteArray &name);
    bool contains(const QByteArray &name) const;
    // First value of that name, or an empty array.
    QByteArray value(const QByteArray &name) const;
    QList<QByteArray> values(const QByteArray &name) const;
    const QList<QPair<QByteArray, QByteArray>> &items() const { return m_items; }
    qsizetype size() const { return m_items.size(); }

private:
    QList<QPair<QByteArray, QByteArray>> m_items;
};

struct HttpRequest {
    QByteArray method;   // upper case, as sent: "GET", "HEAD", ...
    QByteArray target;   // the raw request target: "/a/b?x=1"
    QString path;        // percent-decoded path part of the target
    QByteArray rawQuery; // undecoded query part, without "?"
    QUrlQuery query;     // decoded query parameters
    HttpHeaders headers;
    QByteArray body;
    int httpMajor = 1;
    int httpMinor = 1;
    QHostAddress peerAddress;
    quint16 peerPort = 0;
    quint16 localPort = 0;

    QByteArray header(const QByteArray &name) const { return headers.value(name); }
};

class HttpConnection;

// One answer to one request. Handed to the handler as a shared pointer; it stays valid
// (as an object) however long the handler keeps it, even after the client went away:
// writes then do nothing and return false.
class HttpResponse : public QObject {
    Q_OBJECT
public:
    ~HttpResponse() override;

    // Whole answer in one call. Content-Length is set by the server.
    void send(int status, const HttpHeaders &headers, const QByteArray &body);
    // Streamed answer. With a known length the body must be exactly that long; without one
    // the body is sent with chunked transfer coding (HTTP/1.1) or delimited by closing the
    // connection (HTTP/1.0 clients).
    void begin(int status, const HttpHeaders &headers, std::optional<qint64> contentLength = std::nullopt);
    // Queues body bytes. False when the client is gone or the answer is already over.
    bool write(const QByteArray &chunk);
    // Hands what is queued to the system now, as far as it takes it without waiting, instead
    // of when the event loop next runs: for a producer that goes on working before it
    // returns there, so that the client reads while it works.
    void flush();
    // Ends the body cleanly.
    void end();
    // Ends the answer as failed: the connection is closed without a clean end of body
    // (no last chunk; a known length stays short), so the client sees a truncated transfer.
    // Before begin() it answers 502 instead.
    void abort();

    bool isStarted() const { return m_started; }
    bool isFinished() const { return m_finished; }
    bool isCancelled() const { return m_cancelled; }
    bool isHeadRequest() const { return m_head; }
    // Bytes queued for the client and not yet handed to the system.
    qint64 pendingBytes() const;
    // True while pendingBytes() is above the high-water mark: the producer should wait for
    // writable() (or cancelled()) before writing more.
    bool shouldPause() const;

    // Invokes `callback` once, as soon as the producer may write again: immediately when
    // nothing is pending above the low-water mark, otherwise on the next writable() or
    // cancelled(). Suits coroutines: see waitWritable() in http_awaitables.h.
    void whenWritable(std::function<void()> callback);

signals:
    // Unsent bytes dropped to the low-water mark after shouldPause() was true.
    void writable();
    // The client went away (or the server closed) before the answer ended.
    void cancelled();
    // The answer ended (cleanly or not) or was cancelled.
    void finished();

private:
    friend class HttpConnection;
    // How the connection goes on once an answer is over.
    enum class Ending { KeepAlive, Close, Reset };

    explicit HttpResponse(HttpConnection *connection, bool head, bool http10, bool keepAlive);
    void detach(bool cancelled);
    void notifyDrained();
    bool canStart(const char *what) const;
    void writeHead(int status, const HttpHeaders &headers, HttpHeaders framing);
    void finishWith(Ending ending);
    Ending abortEnding() const;

    QPointer<HttpConnection> m_connection;
    bool m_head = false;
    bool m_http10 = false;
    bool m_keepAlive = true;
    bool m_started = false;
    bool m_finished = false;
    bool m_cancelled = false;
    bool m_chunked = false;
    bool m_paused = false;
    bool m_bodyless = false; // HEAD, 204 or 304: body bytes are dropped
    bool m_notified = false; // finished() (and maybe cancelled()) was emitted
    std::optional<qint64> m_remaining;
    QList<std::function<void()>> m_writableCallbacks;
};

using HttpHandler = std::function<void(const HttpRequest &, std::shared_ptr<HttpResponse>)>;

struct HttpServerOptions {
    qint64 maxHeaderBytes = 16 * 1024;  // request line + headers
    qint64 maxBodyBytes = 1024 * 1024;  // request body
    qint64 highWaterBytes = 256 * 1024; // pause the producer above this many unsent bytes
    qint64 lowWaterBytes = 64 * 1024;   // resume it at or below this many
    int idleTimeoutMs = 60 * 1000;      // idle keep-alive connections are closed after this
};

// A small HTTP/1.1 server bound to 127.0.0.1. Requests of one connection are answered in
// order, one at a time.
class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(HttpHandler handler, HttpServerOptions options = {}, QObject *parent = nullptr);
    ~HttpServer() override;

    // Binds 127.0.0.1 on `port` (0: a free port chosen by the system).
    bool listen(quint16 port = 0);
    quint16 port() const;
    bool isListening() const;
    QString errorString() const;
    // Stops listening and drops every connection; running answers are cancelled.
    void close();
    int connectionCount() const;
    // Connections accepted since the server started.
    int acceptedConnectionCount() const { return m_accepted; }
    const HttpServerOptions &options() const { return m_options; }

private:
    friend class HttpConnection;
    void onNewConnection();
    void dispatch(const HttpRequest &request, std::shared_ptr<HttpResponse> response);

    QTcpServer m_server;
    HttpHandler m_handler;
    HttpServerOptions m_options;
    QList<QPointer<HttpConnection>> m_connections;
    int m_accepted = 0;
};

// Reason phrase for common status codes ("OK", "Not Found", ...).
QByteArray reasonPhrase(int status);

} // namespace tarvo::http
