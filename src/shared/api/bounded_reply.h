#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace tarvo {

// How long one HTTP exchange may take and how much it may bring. Every answer the app reads
// from a server (backend envelopes, pages, pictures) goes through these, so a server that
// stalls, trickles or never stops ends in the caller's ordinary failure path.
//
// Why these defaults: a backend or picture host that is up answers its head within a few
// seconds even on a slow mobile link; 10 s leaves room for a cold TLS handshake over a poor
// connection, and keeps a start-up whose two requests both stall near 20 s of splash and
// loading ring before the error screen. A body that brings no byte for 15 s is gone. The
// whole exchange gets 45 s: a configuration or list of a few MB at a modest 1 Mbit/s takes
// well under that, and a trickling server cannot hold the start longer. Five redirects are
// what a login or CDN hop chain ever needs (browsers stop near 20; Qt's default of 50 lets a
// loop send dozens of requests per attempt).
struct ReplyLimits {
    // Connect, send the request and receive the whole head of the answer.
    std::chrono::milliseconds headTimeout{10000};
    // No byte of the body for this long.
    std::chrono::milliseconds idleTimeout{15000};
    // The whole exchange, redirects included.
    std::chrono::milliseconds totalTimeout{45000};
    // Body bytes; a larger answer (announced or counted) is cut.
    qint64 maxBytes = 8 * 1024 * 1024;
    // The head's header lines together. The HTTP stack reads a head whole before it reports
    // anything, so a head that never ends is stopped by `headTimeout`; this refuses one that
    // did end but is oversized. (Qt 6.4 goes on reading a head that never ends after the
    // reply is aborted, as long as the server keeps sending it: the caller is free at once,
    // the connection is not.)
    qint64 maxHeadBytes = 64 * 1024;
    // Redirects one request follows (the HTTP stack may send one or two requests more than
    // this before it gives up on a loop).
    int maxRedirects = 5;

    ReplyLimits withMaxBytes(qint64 bytes) const {
        ReplyLimits copy = *this;
        copy.maxBytes = bytes;
        return copy;
    }
};

// Why a watched answer was cut short.
enum class ReplyCut { none, headTimeout, idleTimeout, totalTimeout, tooLarge };

// Watches one QNetworkReply and aborts it at the first limit it crosses; the reply then
// finishes with OperationCanceledError and `cut` says why. Made a child of the reply, so it
// lives exactly as long as the reply does. Watch a reply right after creating it, before
// others connect to it, so the checks run before anyone reads the bytes.
class BoundedReply final : public QObject {
public:
    // The limits that belong on the request itself (the redirect cap).
    static void prepare(QNetworkRequest &request, const ReplyLimits &limits);
    static BoundedReply *watch(QNetworkReply *reply, const ReplyLimits &limits);
    // The cut of a watched reply; none for a reply nobody watches.
    static ReplyCut cutOf(const QNetworkReply *reply);
    // True when the answer cannot be read as a whole answer: cut here, or ended by the
    // network (refused, closed mid-body, too many redirects, cancelled) rather than with an
    // HTTP status of its own.
    static bool failedInTransport(const QNetworkReply *reply);
    // A sentence for a person: "the answer did not arrive in time", … ("" for none).
    static QString describe(ReplyCut cut);

    ReplyCut cut() const { return m_cut; }

private:
    BoundedReply(QNetworkReply *reply, const ReplyLimits &limits);
    void headArrived();
    void bodyProgress(qint64 received);
    void stop(ReplyCut why);

    QNetworkReply *m_reply;
    ReplyLimits m_limits;
    QTimer m_head;
    QTimer m_idle;
    QTimer m_total;
    qint64 m_received = 0;
    ReplyCut m_cut = ReplyCut::none;
};

} // namespace tarvo
