#pragma once

#include "desktop/features/player/header_map.h"
#include "desktop/features/player/rivex_player/rivex_player_server_policy.h"
#include "desktop/features/player/rivex_player/upstream_error.h"
#include "desktop/features/player/rivex_player/wakeup.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

namespace tarvo {

// The kept-alive connections of one player server to its origins. Its requests stay
// independent of each other: no cookies are stored or sent, no credentials are reused, no
// answer is cached; only the connections (and TLS sessions) are shared.
class UpstreamPool {
public:
    UpstreamPool();
    ~UpstreamPool();
    UpstreamPool(const UpstreamPool &) = delete;
    UpstreamPool &operator=(const UpstreamPool &) = delete;

    QNetworkAccessManager *network() const { return m_network; }
    // Drops every idle connection (running requests keep theirs until they end).
    void clear();

private:
    QPointer<QNetworkAccessManager> m_network;
};

// One upstream operation of the player server. With a pool, its requests go over the pool's
// kept-alive connections, and a body read to its end leaves its connection to the next
// request; without one, it has its own HTTP client, closed forcibly when this object goes
// away. A request ended early (failed, cancelled, or read only in part) closes its
// connection either way. Requests are GETs with the given headers; bodies are read chunk by
// chunk, and Qt stops reading from the network while the caller does not take the bytes, so
// memory per transfer stays bounded. Every failure is thrown as UpstreamError.
class UpstreamClient {
public:
    // `wakeup` is notified on every upstream event; a caller waiting for other things too
    // (the player's socket, a deadline) can share it.
    explicit UpstreamClient(const RivexPlayerServerPolicy &policy, Wakeup wakeup = {},
                            UpstreamPool *pool = nullptr);
    ~UpstreamClient();
    UpstreamClient(const UpstreamClient &) = delete;
    UpstreamClient &operator=(const UpstreamClient &) = delete;

    // One request, done once its response head is in: connectTimeout to get the request on
    // the wire, then headTimeout for the head. Time-outs and network errors throw.
    QCoro::Task<> open(QUrl url, HeaderMap headers);
    // Requests until a 2xx answer. A refused status 408, 425, 429 or 5xx is tried again
    // after attempt × retryStep; any other, or the last, throws "<prefix> <status>".
    QCoro::Task<> openWithRetry(QUrl url, HeaderMap headers, int attempts, QString failurePrefix);

    int status() const;
    QByteArray rawHeader(const QByteArray &name) const;
    // The media type (type/subtype, lower case) of the Content-Type, else the raw header, else "".
    QString contentType() const;
    // The body length when the upstream announced it and the bytes arrive as announced.
    std::optional<qint64> contentLength() const;

    // The body bytes that are there: an empty array while none are, none at the end (which is
    // as soon as every announced byte has been taken).
    std::optional<QByteArray> takeAvailable(qint64 maxBytes);
    // Waits for the next body bytes; none at the end.
    QCoro::Task<std::optional<QByteArray>> read();
    // The rest of the body; throws when it grows beyond maxBytes.
    QCoro::Task<QByteArray> readAll(qint64 maxBytes, QString tooLargeMessage);
    // Reads up to maxBytes of the body, then drops the request.
    QCoro::Task<QByteArray> readPrefix(qint64 maxBytes);

    // From now on the body must be read within `timeout`, else reading throws `message` (a
    // time-out).
    void startDeadline(std::chrono::milliseconds timeout, QString message);
    // Ends the operation: the request is dropped and every wait throws `message`.
    void fail(const QString &message, UpstreamError::Kind kind = UpstreamError::Kind::other);
    bool hasFailed() const { return m_failure.has_value(); }

    const Wakeup &wakeup() const { return m_wakeup; }

private:
    void dropReply();
    // The caller has taken every byte the reply announced.
    bool wholeBodyTaken(QNetworkReply *reply) const;
    bool headArrived() const;
    void throwIfFailed() const;
    void throwIfTransportError() const;
    QCoro::Task<> discardBody();
    QCoro::Task<> sleep(std::chrono::milliseconds duration);

    RivexPlayerServerPolicy m_policy;
    Wakeup m_wakeup;
    QObject m_context; // receiver of the reply's and timers' signals
    // The pool's manager, or this operation's own.
    QPointer<QNetworkAccessManager> m_network;
    bool m_ownsNetwork = false;
    QPointer<QNetworkReply> m_reply;
    QUrl m_url;
    QTimer m_phaseTimer;
    QTimer m_deadlineTimer;
    QTimer m_sleepTimer;
    bool m_phaseExpired = false;
    bool m_sleepDone = false;
    bool m_headSeen = false;
    bool m_requestSent = false;
    qint64 m_received = 0; // body bytes taken from the current reply
    std::optional<QString> m_failure;
    UpstreamError::Kind m_failureKind = UpstreamError::Kind::other;
};

} // namespace tarvo
