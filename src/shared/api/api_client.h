#pragma once

#include "shared/api/request_method.h"
#include "shared/constants/tarvo_endpoints.h"
#include "shared/models/response_model.h"
#include "shared/session/session_store.h"
#include "shared/util/json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo {

using QueryParameters = QList<QPair<QString, QString>>;

// The gateway to the service's backend: adds the client headers and the bearer token,
// reads every reply into a ResponseModel and ends the session on HTTP 401.
class TarvoApiClient {
public:
    // Replies larger than this are refused as transport failures.
    static constexpr qint64 kMaxReplyBytes = 32 * 1024 * 1024;

    TarvoApiClient(QNetworkAccessManager *http, std::shared_ptr<SessionStore> sessionStore,
                   TarvoEndpoints endpoints, QByteArray accessCode);

    // Never throws, except ApiSessionExpiredException on HTTP 401; every other failure is a
    // ResponseModel with status false.
    QCoro::Task<ResponseModel> request(RequestMethod method, QString url,
                                       std::optional<json::OrderedJson> body = std::nullopt,
                                       std::optional<QueryParameters> query = std::nullopt);
    QCoro::Task<ResponseModel> get(QString url, std::optional<QueryParameters> query = std::nullopt);
    QCoro::Task<ResponseModel> post(QString url, json::OrderedJson body);
    QCoro::Task<ResponseModel> patch(QString url, json::OrderedJson body);

    QCoro::Task<void> saveTokens(QString accessToken, QString refreshToken);
    QCoro::Task<void> clearSession();

    const TarvoEndpoints &endpoints() const { return m_endpoints; }
    QNetworkAccessManager *http() const { return m_http; }

    // Reads a reply body the way the backend's envelope is read (exposed for tests).
    static ResponseModel envelopeFrom(int httpStatus, const QByteArray &contentType, const QByteArray &body);

private:
    QCoro::Task<ResponseModel> send(RequestMethod method, QString url, std::optional<json::OrderedJson> body,
                                    std::optional<QueryParameters> query);

    QPointer<QNetworkAccessManager> m_http;
    std::shared_ptr<SessionStore> m_sessionStore;
    TarvoEndpoints m_endpoints;
    QByteArray m_accessCode;
};

} // namespace tarvo
