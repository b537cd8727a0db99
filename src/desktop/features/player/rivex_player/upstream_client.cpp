#include "desktop/features/player/rivex_player/upstream_client.h"

#include "desktop/features/player/rivex_player/upstream_error.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkRequest>

namespace tarvo {

namespace {

// The label-worthy part of a transfer error without an HTTP answer.
UpstreamError::Kind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return UpstreamError::Kind::badAddress;
    case QNetworkReply::TimeoutError:
        return UpstreamError::Kind::timeout;
    default:
        return UpstreamError::Kind::other;
    }
}

constexpr int kMaxRedirects = 5;
// How long a reply whose body is all in may take to report its end before it is aborted.
constexpr std::chrono::milliseconds kFinishGrace{5000};

// A cookie jar that keeps nothing: a pooled manager must not carry one origin's cookies
// into the requests of another stream.
class RefusingCookieJar : public QNetworkCookieJar {
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Only well-formed header lines go out: a name that is not an HTTP token, or a value with a
// line break or NUL, would let a stream's header text write extra lines into the request.
bool isSendableHeader(const QByteArray &name, const QByteArray &value) {
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        if (!isTokenChar(c))
            return false;
    }
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString millis(std::chrono::milliseconds duration) {
    return QString::number(duration.count()) + QStringLiteral(" ms");
}

} // namespace

namespace {

RivexPlayerServerPolicy usable(RivexPlayerServerPolicy policy) {
    // Reading needs a positive chunk size (and Qt would take 0 as "no limit").
    policy.upstreamReadBufferBytes = qMax<qint64>(policy.upstreamReadBufferBytes, 4096);
    return policy;
}

} // namespace

UpstreamPool::UpstreamPool()
    : m_network(new QNetworkAccessManager) {
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Nothing of one request's answer reaches another request.
    m_network->setCookieJar(new RefusingCookieJar);
}

UpstreamPool::~UpstreamPool() {
    // Later: this may run inside a signal of the manager's own machinery.
    if (m_network)
        m_network->deleteLater();
}

void UpstreamPool::clear() {
    if (m_network)
        m_network->clearConnectionCache();
}

UpstreamClient::UpstreamClient(const RivexPlayerServerPolicy &policy, Wakeup wakeup, UpstreamPool *pool)
    : m_policy(usable(policy))
    , m_wakeup(std::move(wakeup)) {
    if (pool) {
        m_network = pool->network();
    } else {
        m_network = new QNetworkAccessManager;
        m_ownsNetwork = true;
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    for (QTimer *timer : {&m_phaseTimer, &m_deadlineTimer, &m_sleepTimer})
        timer->setSingleShot(true);
    QObject::connect(&m_phaseTimer, &QTimer::timeout, &m_context, [this] {
        m_phaseExpired = true;
        m_wakeup.notify();
    });
    QObject::connect(&m_sleepTimer, &QTimer::timeout, &m_context, [this] {
        m_sleepDone = true;
        m_wakeup.notify();
    });
}

UpstreamClient::~UpstreamClient() {
    dropReply();
    // Later: this may run inside a signal of the manager's own machinery.
    if (m_ownsNetwork && m_network)
        m_network->deleteLater();
}

void UpstreamClient::dropReply() {
    QNetworkReply *reply = m_reply.data();
    if (!reply)
        return;
    const bool letFinish = !m_ownsNetwork && reply->error() == QNetworkReply::NoError &&
                           !reply->isFinished() && wholeBodyTaken(reply);
    m_reply = nullptr;
    reply->disconnect(&m_context);
    if (letFinish) {
        // Every byte of the body is in and Qt reports the end with a later event: let it
        // finish, so its connection goes back to the pool instead of being closed. A reply
        // that does not finish soon is aborted after all.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        QTimer::singleShot(kFinishGrace, reply, [reply] { reply->abort(); });
        return;
    }
    // A reply that already carries an error (an error status whose end is still on its
    // way) must not be aborted: Qt would try to set a second error and warn about it.
    // Deleting it stops its transfer just the same.
    if (reply->error() == QNetworkReply::NoError && !reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

bool UpstreamClient::wholeBodyTaken(QNetworkReply *reply) const {
    if (reply->bytesAvailable() > 0)
        return false;
    const std::optional<qint64> length = contentLength();
    return length && m_received >= *length;
}

QCoro::Task<> UpstreamClient::open(QUrl url, HeaderMap headers) {
    throwIfFailed();
    // Addresses come from outside playlists: never a local file, resource or data address.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        throw UpstreamError(QStringLiteral("Only http and https addresses are fetched"), url, 0,
                            UpstreamError::Kind::badAddress);
    dropReply();
    m_url = url;
    if (!m_network)
        throw UpstreamError(QStringLiteral("Rivex Player server closed"), url);
    QNetworkRequest request(url);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // Credentials given for one request (in its address) are not kept for the next.
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto &[name, value] : headers.entries()) {
        const QByteArray rawName = name.trimmed().toUtf8();
        const QByteArray rawValue = value.toUtf8();
        if (isSendableHeader(rawName, rawValue))
            request.setRawHeader(rawName, rawValue);
    }
    QNetworkReply *reply = m_network->get(request);
    reply->setReadBufferSize(m_policy.upstreamReadBufferBytes);
    m_reply = reply;
    m_headSeen = false;
    m_phaseExpired = false;
    m_received = 0;

    // The pool going away (its server closed) takes its replies along: the transfer failed.
    QObject::connect(reply, &QObject::destroyed, &m_context,
                     [this] { fail(QStringLiteral("Rivex Player server closed")); });
    const auto notify = [this] { m_wakeup.notify(); };
    QObject::connect(reply, &QNetworkReply::readyRead, &m_context, [this] {
        m_headSeen = true;
        m_wakeup.notify();
    });
    QObject::connect(reply, &QNetworkReply::finished, &m_context, notify);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_context, [this, reply] {
        // A redirect that Qt is about to follow is not the answer yet.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !(isRedirectStatus(status.toInt()) && reply->hasRawHeader("Location")))
            m_headSeen = true;
        m_wakeup.notify();
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &m_context, [this] {
        // On the wire: the head time-out starts now.
        if (!m_requestSent)
            m_phaseTimer.start(m_policy.headTimeout);
        m_requestSent = true;
    });

    m_requestSent = false;
    m_phaseTimer.start(m_policy.connectTimeout);
    for (;;) {
        throwIfFailed();
        if (m_headSeen)
            break;
        if (reply->isFinished()) {
            throwIfTransportError();
            if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                throw UpstreamError(QStringLiteral("No HTTP answer"), m_url);
            break;
        }
        if (m_phaseExpired) {
            const QString message =
                m_requestSent ? QStringLiteral("No response head within ") + millis(m_policy.headTimeout)
                              : QStringLiteral("No connection within ") + millis(m_policy.connectTimeout);
            dropReply();
            throw UpstreamError(message, m_url, 0, UpstreamError::Kind::timeout);
        }
        co_await m_wakeup.wait();
    }
    m_phaseTimer.stop();
}

QCoro::Task<> UpstreamClient::openWithRetry(QUrl url, HeaderMap headers, int attempts,
                                            QString failurePrefix) {
    for (int attempt = 1;; ++attempt) {
        co_await open(url, headers);
        const int code = status();
        if (code >= 200 && code <= 299)
            co_return;
        co_await discardBody();
        const bool retryable = code == 408 || code == 425 || code == 429 || (code >= 500 && code <= 599);
        if (!retryable || attempt >= attempts)
            throw UpstreamError(failurePrefix + u' ' + QString::number(code), url, code);
        co_await sleep(m_policy.retryStep * attempt);
    }
}

int UpstreamClient::status() const {
    return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

QByteArray UpstreamClient::rawHeader(const QByteArray &name) const {
    return m_reply ? m_reply->rawHeader(name) : QByteArray();
}

QString UpstreamClient::contentType() const {
    const QString raw = QString::fromLatin1(rawHeader("Content-Type"));
    const QString mediaType = raw.section(u';', 0, 0).trimmed();
    const qsizetype slash = mediaType.indexOf(u'/');
    if (slash > 0 && slash < mediaType.size() - 1)
        return mediaType.left(slash).trimmed().toLower() + u'/' +
               mediaType.mid(slash + 1).trimmed().toLower();
    return raw;
}

std::optional<qint64> UpstreamClient::contentLength() const {
    if (!m_reply)
        return std::nullopt;
    // Qt unpacks compressed bodies, so their announced length is not what arrives.
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return std::nullopt;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid() || length.toLongLong() < 0)
        return std::nullopt;
    return length.toLongLong();
}

void UpstreamClient::throwIfFailed() const {
    if (m_failure)
        throw UpstreamError(*m_failure, m_url, 0, m_failureKind);
}

void UpstreamClient::throwIfTransportError() const {
    if (!m_reply)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    if (error == QNetworkReply::NoError) {
        // Qt now and then finishes a reply whose connection closed early without an error;
        // a body shorter than announced is a broken transfer all the same.
        const int code = status();
        if (const std::optional<qint64> length = contentLength();
            length && code >= 200 && code <= 299 && m_received < *length)
            throw UpstreamError(
                QStringLiteral("Connection closed after %1 of %2 bytes").arg(m_received).arg(*length), m_url);
        return;
    }
    // Refused statuses show up as errors too; those are the caller's to judge. A transfer
    // error on a 2xx answer, or any error without an answer, is a failure.
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.toInt();
    if (!status.isValid() || (code >= 200 && code <= 299) || (error >= 1 && error <= 99))
        throw UpstreamError(m_reply->errorString(), m_url, 0, kindOf(error));
}

std::optional<QByteArray> UpstreamClient::takeAvailable(qint64 maxBytes) {
    throwIfFailed();
    if (!m_reply)
        return std::nullopt;
    if (const qint64 available = m_reply->bytesAvailable(); available > 0) {
        QByteArray chunk = m_reply->read(qMin(available, maxBytes));
        m_received += chunk.size();
        return chunk;
    }
    if (m_reply->isFinished()) {
        throwIfTransportError();
        return std::nullopt;
    }
    // Every announced byte is in: the body is whole, even though Qt reports the reply's end
    // only with a later event. Ending now lets a caller finish its own answer together with
    // the last bytes (one packet, not a separate one for the end).
    if (const std::optional<qint64> length = contentLength(); length && m_received >= *length)
        return std::nullopt;
    return QByteArray();
}

QCoro::Task<std::optional<QByteArray>> UpstreamClient::read() {
    for (;;) {
        std::optional<QByteArray> chunk = takeAvailable(m_policy.upstreamReadBufferBytes);
        if (!chunk || !chunk->isEmpty())
            co_return chunk;
        co_await m_wakeup.wait();
    }
}

QCoro::Task<QByteArray> UpstreamClient::readAll(qint64 maxBytes, QString tooLargeMessage) {
    QByteArray body;
    for (;;) {
        std::optional<QByteArray> chunk = co_await read();
        if (!chunk)
            co_return body;
        if (body.size() + chunk->size() > maxBytes) {
            dropReply();
            throw UpstreamError(tooLargeMessage, m_url, 0, UpstreamError::Kind::tooLarge);
        }
        body.append(*chunk);
    }
}

QCoro::Task<QByteArray> UpstreamClient::readPrefix(qint64 maxBytes) {
    QByteArray prefix;
    while (prefix.size() < maxBytes) {
        std::optional<QByteArray> chunk = co_await read();
        if (!chunk)
            break;
        prefix.append(chunk->first(qMin<qsizetype>(chunk->size(), maxBytes - prefix.size())));
    }
    dropReply();
    co_return prefix;
}

QCoro::Task<> UpstreamClient::discardBody() {
    // Read to the end so the connection may serve the next attempt; a body too large or too
    // slow for that is not worth waiting for, and the request is dropped instead.
    m_phaseExpired = false;
    m_phaseTimer.start(m_policy.headTimeout);
    qint64 dropped = 0;
    while (dropped <= m_policy.maxDiscardBytes && !m_phaseExpired) {
        std::optional<QByteArray> chunk;
        try {
            chunk = takeAvailable(m_policy.upstreamReadBufferBytes);
        } catch (const UpstreamError &) {
            if (m_failure)
                throw;
            break; // a broken error body changes nothing
        }
        if (!chunk) {
            // Every byte is in; Qt reports the reply's end with a later event, and only a
            // finished reply leaves its connection free for the next request.
            if (!m_reply || m_reply->isFinished())
                break;
            co_await m_wakeup.wait();
            continue;
        }
        if (chunk->isEmpty())
            co_await m_wakeup.wait();
        dropped += chunk->size();
    }
    m_phaseTimer.stop();
    if (m_reply && !m_reply->isFinished())
        dropReply();
}

QCoro::Task<> UpstreamClient::sleep(std::chrono::milliseconds duration) {
    m_sleepDone = false;
    m_sleepTimer.start(duration);
    while (!m_sleepDone) {
        throwIfFailed();
        co_await m_wakeup.wait();
    }
}

void UpstreamClient::startDeadline(std::chrono::milliseconds timeout, QString message) {
    QObject::disconnect(&m_deadlineTimer, nullptr, &m_context, nullptr);
    QObject::connect(&m_deadlineTimer, &QTimer::timeout, &m_context,
                     [this, message = std::move(message)] { fail(message, UpstreamError::Kind::timeout); });
    m_deadlineTimer.start(timeout);
}

void UpstreamClient::fail(const QString &message, UpstreamError::Kind kind) {
    if (m_failure)
        return;
    m_failure = message;
    m_failureKind = kind;
    m_deadlineTimer.stop();
    m_sleepTimer.stop();
    dropReply();
    m_wakeup.notify();
}

} // namespace tarvo
