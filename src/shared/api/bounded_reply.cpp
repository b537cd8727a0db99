/*
 * Enforces ReplyLimits on one QNetworkReply by attaching a QObject child with three single-shot
 * timers. The head timer runs from creation until the head arrives. The idle timer restarts on
 * every body progress and on redirect hops. The total timer runs over the whole exchange. The
 * first timer to fire, or a failed size check, calls stop, which records the cut and aborts the
 * reply. The static helpers find the watcher again among the reply's children and decide whether
 * an answer counts as a transport failure.
 */
#include "shared/api/bounded_reply.h"

#include <algorithm>
#include <limits>

namespace tarvo {

namespace {

int toInterval(std::chrono::milliseconds time) {
    // QTimer takes an int of milliseconds: a zero or negative limit becomes 1 ms, a huge one is
    // capped at the int maximum, and 45000 ms stays 45000.
    return static_cast<int>(std::clamp<qint64>(time.count(), 1, std::numeric_limits<int>::max()));
}

} // namespace

void BoundedReply::prepare(QNetworkRequest &request, const ReplyLimits &limits) {
    // A negative cap means no redirects are followed.
    request.setMaximumRedirectsAllowed(std::max(0, limits.maxRedirects));
}

BoundedReply *BoundedReply::watch(QNetworkReply *reply, const ReplyLimits &limits) {
    // The watcher's parent is the reply, so the caller never deletes it; the returned pointer is
    // valid only while the reply lives.
    return new BoundedReply(reply, limits);
}

ReplyCut BoundedReply::cutOf(const QNetworkReply *reply) {
    if (!reply) {
        return ReplyCut::none;
    }
    // The first BoundedReply child found is the one reported.
    for (const QObject *child : reply->children()) {
        if (const auto *watcher = dynamic_cast<const BoundedReply *>(child)) {
            return watcher->cut();
        }
    }
    return ReplyCut::none;
}

bool BoundedReply::failedInTransport(const QNetworkReply *reply) {
    if (cutOf(reply) != ReplyCut::none) {
        return true;
    }
    // 1–99 are the network layer's errors, 101–199 the proxy's; HTTP statuses (4xx, 5xx)
    // have codes from 201 on and still carry a readable answer.
    const int error = reply->error();
    // For example, ConnectionRefusedError (1) and OperationCanceledError (5) count, while
    // ContentNotFoundError (203) does not.
    return error > 0 && error < 200;
}

QString BoundedReply::describe(ReplyCut cut) {
    switch (cut) {
    case ReplyCut::none:
        return {};
    case ReplyCut::headTimeout:
        return QStringLiteral("the service did not answer in time");
    case ReplyCut::idleTimeout:
        return QStringLiteral("the service stopped sending its answer");
    case ReplyCut::totalTimeout:
        return QStringLiteral("the service's answer took too long");
    case ReplyCut::tooLarge:
        return QStringLiteral("the service's answer was too large");
    }
    return {};
}

BoundedReply::BoundedReply(QNetworkReply *reply, const ReplyLimits &limits)
    : QObject(reply)
    , m_reply(reply)
    , m_limits(limits) {
    // A reply that has already finished gets no timers or connections, so its cut stays none.
    if (reply->isFinished()) {
        return;
    }
    for (QTimer *timer : {&m_head, &m_idle, &m_total}) {
        timer->setSingleShot(true);
    }
    m_head.setInterval(toInterval(limits.headTimeout));
    m_idle.setInterval(toInterval(limits.idleTimeout));
    m_total.setInterval(toInterval(limits.totalTimeout));
    connect(&m_head, &QTimer::timeout, this, [this] { stop(ReplyCut::headTimeout); });
    connect(&m_idle, &QTimer::timeout, this, [this] { stop(ReplyCut::idleTimeout); });
    connect(&m_total, &QTimer::timeout, this, [this] { stop(ReplyCut::totalTimeout); });

    connect(reply, &QNetworkReply::metaDataChanged, this, &BoundedReply::headArrived);
    // Counted in both: progress reports are spaced out by the HTTP stack, while bytes
    // waiting to be read show at once when the reader keeps them until the end.
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { bodyProgress(received); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { bodyProgress(m_reply->bytesAvailable()); });
    // A hop of a redirect chain is progress of the exchange, not of a body.
    connect(reply, &QNetworkReply::redirected, this, [this] {
        // Only a running idle timer is restarted; before the head arrives, the head timer keeps
        // counting across redirect hops.
        if (m_idle.isActive()) {
            m_idle.start();
        }
    });
    // All timers stop on finish, so none of them fires on a completed reply.
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_head.stop();
        m_idle.stop();
        m_total.stop();
    });
    // The idle timer starts only once the head has arrived.
    m_head.start();
    m_total.start();
}

void BoundedReply::headArrived() {
    if (m_cut != ReplyCut::none || m_reply->isFinished()) {
        return;
    }
    m_head.stop();
    // From here on the idle limit guards the body in place of the head limit.
    m_idle.start();
    qint64 headBytes = 0;
    for (const QNetworkReply::RawHeaderPair &header : m_reply->rawHeaderPairs()) {
        // Each header counts as name plus value plus 4 bytes for the separator and line end;
        // "Content-Type: text/html" counts 12 + 9 + 4 = 25.
        headBytes += header.first.size() + header.second.size() + 4;
    }
    if (headBytes > m_limits.maxHeadBytes) {
        stop(ReplyCut::tooLarge);
        return;
    }
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    // A Content-Length above maxBytes is cut before any body arrives; without that header only the
    // counted bytes are checked.
    if (announced.isValid() && announced.toLongLong() > m_limits.maxBytes) {
        stop(ReplyCut::tooLarge);
    }
}

void BoundedReply::bodyProgress(qint64 received) {
    if (m_cut != ReplyCut::none || m_reply->isFinished()) {
        return;
    }
    // Progress that comes while the head timer still runs triggers the head checks first, so their
    // limits still apply.
    if (m_head.isActive()) {
        headArrived();
        if (m_cut != ReplyCut::none) {
            return;
        }
    }
    // Both signals feed this count and the larger value is kept, so a smaller bytesAvailable after
    // a read never lowers it.
    m_received = std::max(m_received, received);
    if (m_received > m_limits.maxBytes) {
        stop(ReplyCut::tooLarge);
        return;
    }
    // Every report restarts the idle window, even when the count did not grow.
    m_idle.start();
}

void BoundedReply::stop(ReplyCut why) {
    // The first cut wins; later timers or checks do not overwrite it, and a finished reply is not
    // aborted.
    if (m_cut != ReplyCut::none || m_reply->isFinished()) {
        return;
    }
    m_cut = why;
    m_head.stop();
    m_idle.stop();
    m_total.stop();
    m_reply->abort();
}

} // namespace tarvo
