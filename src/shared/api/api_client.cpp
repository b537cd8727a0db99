/*
 * Sends every backend call and turns its answer into a ResponseModel. request wraps send so that
 * any exception other than ApiSessionExpiredException becomes the transport-failure model. send
 * adds the access code, the JSON headers and the stored bearer token, and bounds the exchange
 * through BoundedReply with the byte limit of the ReplyKind. A 401 clears the session store and
 * then throws. Every other answer goes through envelopeFrom, which reads the backend's status,
 * message and data.
 */
#include "shared/api/api_client.h"

#include "shared/api/api_session_expired_exception.h"
#include "shared/util/errors.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace tarvo {

namespace {

// The message of every transport failure. HTTP-level failures carry statusMessage instead, e.g.
// "Error -> 404".
const QString kTransportFailure = QStringLiteral("Error -> Error");

QString statusMessage(int httpStatus)
{
    return QStringLiteral("Error -> ") + QString::number(httpStatus);
}

bool isJsonContentType(const QByteArray &contentType)
{
    // Parameters after ';' and letter case are dropped: "Application/JSON; charset=utf-8" reads as
    // application/json, and "application/problem+json" counts through its +json suffix.
    const QByteArray type = contentType.split(';').first().trimmed().toLower();
    return type == "application/json" || type == "text/json" || type.endsWith("+json");
}

// The body as read: JSON for JSON content types (an empty body is null), text otherwise.
// Throws when a body declared as JSON does not parse.
json::Json readBody(const QByteArray &contentType, const QByteArray &body)
{
    if (!isJsonContentType(contentType)) {
        // A body that is not JSON becomes a JSON string, so an HTML error page still reaches
        // envelopeFrom, as a non-object.
        return json::fromQString(QString::fromUtf8(body));
    }
    // A body of only white space counts as empty.
    if (body.trimmed().isEmpty()) {
        return json::Json(nullptr);
    }
    std::optional<json::Json> parsed = json::parse(body);
    if (!parsed) {
        throw FormatException(QStringLiteral("Malformed JSON reply"));
    }
    return std::move(*parsed);
}

QString messageFrom(const json::Json &body)
{
    if (body.is_object()) {
        const auto it = body.find("message");
        if (it != body.end() && it->is_string()) {
            return json::toQString(*it);
        }
    }
    // Also the text when the body is not an object or its message is not text.
    return QStringLiteral("Sessions expired");
}

ResponseModel transportFailure()
{
    return ResponseModel{std::monostate{}, kTransportFailure, false};
}

} // namespace

qint64 BackendReplyPolicy::bytesFor(ReplyKind kind) const
{
    switch (kind) {
    case ReplyKind::account:
        return accountBytes;
    case ReplyKind::configuration:
        return configurationBytes;
    case ReplyKind::list:
        return listBytes;
    }
    // Reached only for a value outside the enum, which falls back to the list limit.
    return listBytes;
}

TarvoApiClient::TarvoApiClient(QNetworkAccessManager *http, std::shared_ptr<SessionStore> sessionStore,
                               TarvoEndpoints endpoints, QByteArray accessCode, BackendReplyPolicy policy)
    : m_http(http)
    , m_sessionStore(std::move(sessionStore))
    , m_endpoints(std::move(endpoints))
    , m_accessCode(std::move(accessCode))
    , m_policy(policy)
{
}

QCoro::Task<ResponseModel> TarvoApiClient::get(QString url, std::optional<QueryParameters> query, ReplyKind kind)
{
    co_return co_await request(RequestMethod::get, std::move(url), std::nullopt, std::move(query), kind);
}

QCoro::Task<ResponseModel> TarvoApiClient::post(QString url, json::OrderedJson body, ReplyKind kind)
{
    co_return co_await request(RequestMethod::post, std::move(url), std::move(body), std::nullopt, kind);
}

QCoro::Task<ResponseModel> TarvoApiClient::patch(QString url, json::OrderedJson body, ReplyKind kind)
{
    co_return co_await request(RequestMethod::patch, std::move(url), std::move(body), std::nullopt, kind);
}

QCoro::Task<void> TarvoApiClient::saveTokens(QString accessToken, QString refreshToken)
{
    co_await m_sessionStore->saveTokens(std::move(accessToken), std::move(refreshToken));
}

QCoro::Task<void> TarvoApiClient::clearSession()
{
    co_await m_sessionStore->clear();
}

QCoro::Task<ResponseModel> TarvoApiClient::request(RequestMethod method, QString url,
                                                   std::optional<json::OrderedJson> body,
                                                   std::optional<QueryParameters> query, ReplyKind kind)
{
    try {
        // The co_await sits inside the try, so exceptions raised by send after it suspends are
        // caught here too.
        co_return co_await send(method, std::move(url), std::move(body), std::move(query), kind);
    } catch (const ApiSessionExpiredException &) {
        // Passed on so callers can react to the ended session; send has already cleared the store.
        throw;
    } catch (...) {
        // Any other exception, e.g. from the session store or from serialising the body, ends as
        // the transport failure.
        co_return transportFailure();
    }
}

QCoro::Task<ResponseModel> TarvoApiClient::send(RequestMethod method, QString url,
                                                std::optional<json::OrderedJson> body,
                                                std::optional<QueryParameters> query, ReplyKind kind)
{
    // Read on every call, so tokens saved by a sign-in are used by the very next request.
    const std::optional<QString> token = co_await m_sessionStore->getAccessToken();
    // m_http is a QPointer, so it reads as null once the network manager is destroyed.
    if (!m_http) {
        co_return transportFailure();
    }

    QUrl address(url);
    if (query && !query->isEmpty()) {
        QByteArray encoded = address.query(QUrl::FullyEncoded).toUtf8();
        for (const auto &[name, value] : *query) {
            if (!encoded.isEmpty()) {
                encoded += '&';
            }
            encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        // StrictMode takes the already-encoded text as given.
        address.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    // A relative or malformed address fails here instead of reaching the network stack.
    if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty()) {
        co_return transportFailure();
    }

    QNetworkRequest request(address);
    request.setRawHeader("access-code", m_accessCode);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    if (token) {
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }
    // A GET has no body and sends an empty byte array.
    const QByteArray payload = body ? json::dump(*body) : QByteArray();
    // The shared limits with only maxBytes changed for the reply kind, e.g. 1 MiB for account
    // calls by default.
    const ReplyLimits limits = m_policy.limits.withMaxBytes(m_policy.bytesFor(kind));
    BoundedReply::prepare(request, limits);

    // sendCustomRequest takes the verb as text, so GET, POST and PATCH share one path.
    QNetworkReply *reply = m_http->sendCustomRequest(request, verbOf(method), payload);
    // The guard schedules deleteLater on every co_return and on the throw, so the reply is freed
    // without deleting it while its signals may still be delivered.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply,
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    // A stalled, trickling or oversized answer is cut off; a cut answer, and one the network
    // ended before it was whole, reads as a transport failure.
    BoundedReply::watch(reply, limits);
    // Resumes once the reply finishes, including after a BoundedReply abort.
    co_await reply;

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status attribute means no HTTP answer arrived at all.
    if (BoundedReply::failedInTransport(reply) || !statusAttribute.isValid()) {
        co_return transportFailure();
    }
    const int httpStatus = statusAttribute.toInt();
    // Statuses above 500 are read like an unreachable backend. 500 itself and the 4xx statuses go
    // on to be read as envelopes.
    if (httpStatus > 500) {
        co_return transportFailure();
    }
    const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QByteArray bytes = reply->readAll();

    // Checked before envelopeFrom, so the session ends whatever the body holds.
    if (httpStatus == 401) {
        QString message = QStringLiteral("Sessions expired");
        try {
            // The backend's message replaces the default only when the body is an object with a
            // text message.
            message = messageFrom(readBody(contentType, bytes));
        } catch (...) {
            // A 401 whose body does not parse still ends the session.
        }
        // Cleared before throwing, so a caller that catches the exception already finds no tokens.
        co_await m_sessionStore->clear();
        throw ApiSessionExpiredException(message);
    }
    co_return envelopeFrom(httpStatus, contentType, bytes);
}

ResponseModel TarvoApiClient::envelopeFrom(int httpStatus, const QByteArray &contentType, const QByteArray &body)
{
    try {
        json::Json read = readBody(contentType, body);
        if (!read.is_object()) {
            // A body that is not an object, e.g. a JSON array or an HTML page read as text, fails
            // with the HTTP status message and keeps the body as data.
            ResponseModel model{std::monostate{}, statusMessage(httpStatus), false};
            if (!read.is_null()) {
                model.data = std::move(read);
            }
            return model;
        }
        ResponseModel model;
        const auto status = read.find("status");
        // Only a JSON true counts: a missing key, the text "true" or the number 1 all read as
        // false.
        model.status = status != read.end() && status->is_boolean() && status->get<bool>();
        const auto message = read.find("message");
        if (message == read.end() || message->is_null()) {
            model.message = statusMessage(httpStatus);
        } else if (message->is_string()) {
            model.message = json::toQString(*message);
        } else {
            // A message of any other type, e.g. a number, turns the whole envelope into a
            // transport failure.
            return transportFailure();
        }
        const auto data = read.find("data");
        // Null data leaves the model's default instead of storing a JSON null.
        if (data != read.end() && !data->is_null()) {
            model.data = std::move(*data);
        }
        return model;
    } catch (...) {
        return transportFailure();
    }
}

} // namespace tarvo
