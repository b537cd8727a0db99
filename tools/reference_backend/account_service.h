#pragma once

#include "http_server/http_server.h"
#include "reference_backend/account_store.h"
#include "reference_backend/api_reply.h"
#include "reference_backend/password_hasher.h"

#include <QCoroTask>

namespace tarvo::backend {

class RequestBody;

// The account service under /api/user: sign-up, sign-in, logout, the device profile and
// device removal, in the envelope the client reads.
class AccountService {
public:
    AccountService(AccountStore &store, PasswordHasher hasher);

    // Answers one request whose path starts with /api/user. Never throws: a database
    // failure is a failed envelope with status 500.
    QCoro::Task<ApiReply> handle(http::HttpRequest request);

    static json::OrderedJson accountJson(const StoredAccount &account);

    // The rules of sign-ups (sample accounts follow them too): the message when `name` or
    // `password` breaks one, else empty.
    static QString nameProblem(const QString &name);
    static QString passwordProblem(const QString &password);
    // Device id, model and platform are at most this long.
    static constexpr int kMaxDeviceFieldLength = 128;

private:
    QCoro::Task<ApiReply> route(const http::HttpRequest &request, const QString &call);
    QCoro::Task<ApiReply> registerAccount(RequestBody &body);
    QCoro::Task<ApiReply> login(RequestBody &body);
    ApiReply logout(const TokenOwner &owner, RequestBody &body);
    ApiReply deviceProfile(const TokenOwner &owner, RequestBody &body);
    ApiReply removeDevice(const TokenOwner &owner, RequestBody &body);

    // The device behind the request's bearer token, or the 401 reply to send.
    std::variant<TokenOwner, ApiReply> authenticate(const http::HttpRequest &request);
    QCoro::Task<bool> verifyPassword(QString password, QString record);

    AccountStore &m_store;
    PasswordHasher m_hasher;
    QString m_decoyRecord;
};

} // namespace tarvo::backend
