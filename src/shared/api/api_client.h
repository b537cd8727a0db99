#pragma once

#include "shared/api/bounded_reply.h"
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

// The kind of answer a call expects, for its size limit.
enum class ReplyKind { account, configuration, list };

// What the backend's answers may take. The byte limits fit each kind with a wide margin: an
// account record with its devices is a few KB, a configuration (tabs, slides, contact links
// and the embedded pages' scripts) some hundred KB, a day's match or channel list with its
// streams a few MB.
struct BackendReplyPolicy {
    ReplyLimits limits;
    qint64 accountBytes = 1024 * 1024;
    qint64 configurationBytes = 8 * 1024 * 1024;
    qint64 listBytes = 16 * 1024 * 1024;

    qint64 bytesFor(ReplyKind kind) const;
};

// The gateway to the service's backend: adds the client headers and the bearer token,
// reads every reply into a ResponseModel and ends the session on HTTP 401.
class TarvoApiClient {
public:
    TarvoApiClient(QNetworkAccessManager *http, std::shared_ptr<SessionStore> sessionStore,
                   TarvoEndpoints endpoints, QByteArray accessCode, BackendReplyPolicy policy = {});

    // Never throws, except ApiSessionExpiredException on HTTP 401; every other failure is a
    // ResponseModel with status false. An answer that stalls, trickles past the policy's
    // times or outgrows its kind's size fails like an unreachable backend.
    QCoro::Task<ResponseModel> request(RequestMethod method, QString url,
                                       std::optional<json::OrderedJson> body = std::nullopt,
                                       std::optional<QueryParameters> query = std::nullopt,
                                       ReplyKind kind = ReplyKind::list);
    QCoro::Task<ResponseModel> get(QString url, std::optional<QueryParameters> query = std::nullopt,
                                   ReplyKind kind = ReplyKind::list);
    QCoro::Task<ResponseModel> post(QString url, json::OrderedJson body, ReplyKind kind = ReplyKind::list);
    QCoro::Task<ResponseModel> patch(QString url, json::OrderedJson body, ReplyKind kind = ReplyKind::list);

    QCoro::Task<void> saveTokens(QString accessToken, QString refreshToken);
    QCoro::Task<void> clearSession();

    const TarvoEndpoints &endpoints() const { return m_endpoints; }
    QNetworkAccessManager *http() const { return m_http; }
    const BackendReplyPolicy &policy() const { return m_policy; }

    // Reads a reply body the way the backend's envelope is read (exposed for tests).
    static ResponseModel envelopeFrom(int httpStatus, const QByteArray &contentType, const QByteArray &body);

private:
    QCoro::Task<ResponseModel> send(RequestMethod method, QString url, std::optional<json::OrderedJson> body,
                                    std::optional<QueryParameters> query, ReplyKind kind);

    QPointer<QNetworkAccessManager> m_http;
    std::shared_ptr<SessionStore> m_sessionStore;
    TarvoEndpoints m_endpoints;
    QByteArray m_accessCode;
    BackendReplyPolicy m_policy;
};

} // namespace tarvo
