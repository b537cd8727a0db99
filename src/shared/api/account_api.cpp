/*
 * Builds the account calls on top of TarvoApiClient. Each method posts, or for device removal
 * patches, a small JSON body to a path under the auth user address, read as an account reply.
 * Sign-in stores both tokens through the client before it parses the "auth" object. Sign-up goes
 * on to one sign-in when the backend accepts it. A reply that failed or carries no JSON object
 * comes back unchanged, so callers read status and message from the ResponseModel either way.
 */
#include "shared/api/account_api.h"

namespace tarvo {

using json::OrderedJson;

namespace {

// Both tokens must be texts before anything is stored.
QString requiredToken(const json::Json &payload, std::string_view key)
{
    // A missing key and a non-text value both go to throwTypeError, with a missing one shown as
    // null, so the error names the key and what it held.
    const auto it = payload.find(key);
    if (it == payload.end() || !it->is_string()) {
        json::throwTypeError(it == payload.end() ? json::Json(nullptr) : *it, "String", key);
    }
    return json::toQString(*it);
}

} // namespace

QString AccountApi::address(const char *path) const
{
    // Joined by plain concatenation, so each caller's path carries its own leading slash, e.g.
    // "/login".
    return m_client.endpoints().authUserUrl() + QLatin1String(path);
}

QCoro::Task<ResponseModel> AccountApi::login(QString deviceId, QString deviceModel, QString password,
                                             QString platform, QString name)
{
    // OrderedJson keeps insertion order, so the body goes out as name, password, device_model,
    // device_id, platform.
    OrderedJson body = OrderedJson::object();
    body["name"] = name.toStdString();
    body["password"] = password.toStdString();
    body["device_model"] = deviceModel.toStdString();
    body["device_id"] = deviceId.toStdString();
    body["platform"] = platform.toStdString();
    ResponseModel reply = co_await m_client.post(address("/login"), std::move(body), ReplyKind::account);
    const json::Json *payload = reply.json();
    // A failed status, a body that is not JSON, or a JSON body that is not an object returns the
    // reply as is, with no tokens stored.
    if (!reply.status || !payload || !payload->is_object()) {
        co_return reply;
    }
    // Both tokens are read before saveTokens runs, so a reply that lacks either one stores
    // neither.
    const QString accessToken = requiredToken(*payload, "access_token");
    const QString refreshToken = requiredToken(*payload, "refresh_token");
    co_await m_client.saveTokens(accessToken, refreshToken);
    // Tokens are kept even when "auth" turns out malformed: the next start finds the session.
    const auto auth = payload->find("auth");
    // A missing "auth" is passed as null, so it fails the same way as a value of the wrong type.
    json::requireObject(auth == payload->end() ? json::Json(nullptr) : *auth, "auth");
    reply.data = AccountModel::fromJson(*auth);
    co_return reply;
}

QCoro::Task<ResponseModel> AccountApi::registerAccount(QString deviceId, QString deviceModel, QString password,
                                                       QString platform, QString name)
{
    OrderedJson body = OrderedJson::object();
    body["name"] = name.toStdString();
    // Sign-up sends only name and password; the device values are used by the sign-in that
    // follows.
    body["password"] = password.toStdString();
    ResponseModel reply = co_await m_client.post(address("/register"), std::move(body), ReplyKind::account);
    if (!reply.status) {
        co_return reply;
    }
    // The caller gets the sign-in's reply. A sign-up that succeeds but whose sign-in then fails is
    // reported as that sign-in's failure.
    co_return co_await login(deviceId, deviceModel, password, platform, name);
}

QCoro::Task<ResponseModel> AccountApi::logout(QString deviceId)
{
    OrderedJson body = OrderedJson::object();
    body["device_id"] = deviceId.toStdString();
    co_return co_await m_client.post(address("/logout"), std::move(body), ReplyKind::account);
}

QCoro::Task<ResponseModel> AccountApi::deviceProfile(QString deviceId)
{
    OrderedJson body = OrderedJson::object();
    body["device_id"] = deviceId.toStdString();
    ResponseModel reply =
        co_await m_client.post(address("/device-profile"), std::move(body), ReplyKind::account);
    const json::Json *payload = reply.json();
    // A reply that is not an object keeps the data the client read, instead of failing here.
    if (reply.status && payload && payload->is_object()) {
        reply.data = AccountModel::fromJson(*payload);
    }
    co_return reply;
}

QCoro::Task<ResponseModel> AccountApi::removeDevice(QString deviceId)
{
    OrderedJson body = OrderedJson::object();
    body["device_id"] = deviceId.toStdString();
    co_return co_await m_client.patch(address("/remove-device"), std::move(body), ReplyKind::account);
}

} // namespace tarvo
