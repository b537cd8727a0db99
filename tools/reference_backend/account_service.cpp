/*
 * Serves the /api/user account calls. handle() strips the prefix, and route() checks that the call
 * exists and uses its HTTP method. Register and login need only the body; logout, device-profile
 * and remove-device first pass a bearer-token check in authenticate(). Each handler reads its
 * RequestBody and answers 400 when the body is not ok, then checks lengths and works on the
 * AccountStore. Replies are ApiReply values whose account data comes from accountJson(). Password
 * hashing and checking run on QtConcurrent threads awaited through QCoro, so the coroutine
 * suspends while the event loop goes on. Exceptions from anything below handle() become 500
 * replies.
 */
#include "reference_backend/account_service.h"

#include "reference_backend/request_body.h"
#include "reference_backend/session_tokens.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace tarvo::backend {

namespace {

// Names are measured after trimming and passwords as given, both in QString characters (UTF-16
// units).
constexpr int kMinNameLength = 3;
constexpr int kMaxNameLength = 32;
constexpr int kMinPasswordLength = 6;
constexpr int kMaxPasswordLength = 128;

std::string utf8(const QString &text) {
    return text.toStdString();
}

// Catches both control characters such as a tab and invisible format characters such as a
// zero-width joiner.
bool hasControlCharacters(const QString &text) {
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            return true;
        }
    }
    return false;
}

// The method each call takes.
QByteArray methodOf(const QString &call) {
    // Only remove-device uses PATCH; every other call uses POST.
    return call == QStringLiteral("/remove-device") ? QByteArray("PATCH") : QByteArray("POST");
}

} // namespace

// The store is held by reference and must outlive the service. The decoy record is made once here,
// not per login.
AccountService::AccountService(AccountStore &store, PasswordHasher hasher)
    : m_store(store)
    , m_hasher(hasher)
    , m_decoyRecord(hasher.decoyRecord()) {}

// OrderedJson keeps the keys in the order written below. An empty lastActive and a missing email
// are sent as null, and the password record is never included.
json::OrderedJson AccountService::accountJson(const StoredAccount &account) {
    json::OrderedJson devices = json::OrderedJson::array();
    for (const StoredDevice &device : account.devices) {
        json::OrderedJson entry = json::OrderedJson::object();
        entry["platform"] = utf8(device.platform);
        entry["device_id"] = utf8(device.deviceId);
        entry["device_model"] = utf8(device.deviceModel);
        entry["last_active"] = device.lastActive.isEmpty() ? json::OrderedJson(nullptr)
                                                           : json::OrderedJson(utf8(device.lastActive));
        devices.push_back(std::move(entry));
    }
    json::OrderedJson out = json::OrderedJson::object();
    out["_id"] = utf8(account.id);
    out["name"] = utf8(account.name);
    out["email"] = account.email ? json::OrderedJson(utf8(*account.email)) : json::OrderedJson(nullptr);
    out["device_limit"] = account.deviceLimit;
    out["is_banned"] = account.isBanned;
    out["show_adult"] = account.showAdult;
    out["devices"] = std::move(devices);
    out["createdAt"] = utf8(account.createdAt);
    out["updatedAt"] = utf8(account.updatedAt);
    return out;
}

// Returns an empty text when the name is fine. A name with control or format characters gets the
// same length message as a name of the wrong length.
QString AccountService::nameProblem(const QString &name) {
    const QString trimmed = name.trimmed();
    if (trimmed.size() < kMinNameLength || trimmed.size() > kMaxNameLength || hasControlCharacters(trimmed)) {
        return QStringLiteral("A name has %1 to %2 characters.").arg(kMinNameLength).arg(kMaxNameLength);
    }
    return {};
}

// The password is not trimmed, so spaces count toward the 6 to 128 characters.
QString AccountService::passwordProblem(const QString &password) {
    if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength) {
        return QStringLiteral("A password has %1 to %2 characters.")
            .arg(kMinPasswordLength)
            .arg(kMaxPasswordLength);
    }
    return {};
}

// mid() drops the nine characters of "/api/user", so "/api/user/login" becomes "/login".
QCoro::Task<ApiReply> AccountService::handle(http::HttpRequest request) {
    const QString call = request.path.mid(QStringLiteral("/api/user").size());
    try {
        // The co_await sits inside the try, so exceptions thrown after the route resumes are still
        // turned into 500 replies.
        co_return co_await route(request, call);
    } catch (const StoreError &e) {
        co_return ApiReply::fail(
            500, QStringLiteral("The account database failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (const std::exception &e) {
        co_return ApiReply::fail(
            500, QStringLiteral("The account service failed: %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<ApiReply> AccountService::route(const http::HttpRequest &request, const QString &call) {
    static const QStringList calls = {QStringLiteral("/login"), QStringLiteral("/register"),
                                      QStringLiteral("/logout"), QStringLiteral("/device-profile"),
                                      QStringLiteral("/remove-device")};
    if (!calls.contains(call)) {
        // The unknown call is cut to 80 characters in the message.
        co_return ApiReply::fail(404, QStringLiteral("No such account call: /api/user%1").arg(call.left(80)));
    }
    // The method is checked only once the call is known, so GET /api/user/login gets 405 with "Use
    // POST".
    if (request.method != methodOf(call)) {
        co_return ApiReply::fail(
            405, QStringLiteral("Use %1 for /api/user%2.").arg(QString::fromLatin1(methodOf(call)), call));
    }

    if (call == QStringLiteral("/register") || call == QStringLiteral("/login")) {
        RequestBody body(request.body);
        if (call == QStringLiteral("/register")) {
            co_return co_await registerAccount(body);
        }
        co_return co_await login(body);
    }

    // authenticate() gives either the token's owner or a ready 401 reply.
    auto auth = authenticate(request);
    if (auto *reply = std::get_if<ApiReply>(&auth)) {
        co_return *reply;
    }
    const TokenOwner owner = std::get<TokenOwner>(auth);
    // The body is read only after authentication, so a request without a valid token gets 401 even
    // when its body is bad.
    RequestBody body(request.body);
    if (call == QStringLiteral("/logout")) {
        co_return logout(owner, body);
    }
    if (call == QStringLiteral("/device-profile")) {
        co_return deviceProfile(owner, body);
    }
    // remove-device is the only call left at this point.
    co_return removeDevice(owner, body);
}

// The scheme is matched case-insensitively, and the header must be longer than "bearer ", so a
// bare "Bearer " is refused. The token is looked up only by its hash.
std::variant<TokenOwner, ApiReply> AccountService::authenticate(const http::HttpRequest &request) {
    const QByteArray header = request.header("Authorization").trimmed();
    const QByteArray scheme = "bearer ";
    if (header.size() <= scheme.size() || header.left(scheme.size()).toLower() != scheme) {
        return ApiReply::fail(401, QStringLiteral("Sign in first: this call needs a session token."));
    }
    const QString token = QString::fromLatin1(header.mid(scheme.size()).trimmed());
    std::optional<TokenOwner> owner = m_store.ownerOfAccessToken(SessionTokens::hashOf(token));
    if (!owner) {
        return ApiReply::fail(401, QStringLiteral("Your session has ended. Please sign in again."));
    }
    return *owner;
}

// Both arguments are taken by value, so copies live in the coroutine frame and move into the
// thread's lambda.
QCoro::Task<bool> AccountService::verifyPassword(QString password, QString record) {
    // PBKDF2 takes a noticeable moment; the event loop keeps serving media meanwhile.
    // The future is made outside the co_await: g++ 12 destroys lambda captures of a
    // temporary inside a co_await expression twice.
    QFuture<bool> check = QtConcurrent::run([password = std::move(password), record = std::move(record)] {
        return PasswordHasher::verify(password, record);
    });
    const bool matches = co_await check;
    co_return matches;
}

QCoro::Task<ApiReply> AccountService::registerAccount(RequestBody &body) {
    const QString name = body.nonBlankText("name").trimmed();
    const std::optional<QString> password = body.text("password");
    // ok() is checked before `*password` is used, since the optional is dereferenced below without
    // a test.
    if (!body.ok()) {
        co_return ApiReply::fail(400, body.error());
    }
    if (const QString problem = nameProblem(name); !problem.isEmpty()) {
        co_return ApiReply::fail(422, problem);
    }
    if (const QString problem = passwordProblem(*password); !problem.isEmpty()) {
        co_return ApiReply::fail(422, problem);
    }
    const QString taken =
        QStringLiteral("The name \"%1\" is already taken. Please choose another one.").arg(name);
    // Checking the name before hashing spares the slow hash for a taken name. Because the
    // coroutine suspends while hashing, the createAccount() result is checked as well, and the
    // same 409 is given if it fails.
    if (m_store.accountByName(name)) {
        co_return ApiReply::fail(409, taken);
    }
    QFuture<QString> hashing =
        QtConcurrent::run([hasher = m_hasher, password = *password] { return hasher.hash(password); });
    const QString record = co_await hashing;
    if (!m_store.createAccount(name, record, AccountStore::kDefaultDeviceLimit)) {
        co_return ApiReply::fail(409, taken);
    }
    // The account is read back so the reply carries its id and timestamps.
    const std::optional<StoredAccount> account = m_store.accountByName(name);
    co_return ApiReply::ok(accountJson(*account), QStringLiteral("Account created. Welcome, %1!").arg(name));
}

QCoro::Task<ApiReply> AccountService::login(RequestBody &body) {
    const std::optional<QString> name = body.text("name");
    const std::optional<QString> password = body.text("password");
    const std::optional<QString> deviceModel = body.text("device_model");
    const QString deviceId = body.nonBlankText("device_id").trimmed();
    const std::optional<QString> platform = body.text("platform");
    if (!body.ok()) {
        co_return ApiReply::fail(400, body.error());
    }
    // The device id is measured after trimming; model and platform are measured before their trim
    // in signIn().
    if (deviceId.size() > kMaxDeviceFieldLength || deviceModel->size() > kMaxDeviceFieldLength ||
        platform->size() > kMaxDeviceFieldLength) {
        co_return ApiReply::fail(
            422, QStringLiteral("Device values have at most %1 characters.").arg(kMaxDeviceFieldLength));
    }

    const std::optional<StoredAccount> account = m_store.accountByName(*name);
    // An unknown name is checked against a decoy record, so it answers no faster than a
    // wrong password and does not tell which names exist.
    const bool matches =
        co_await verifyPassword(*password, account ? account->passwordRecord : m_decoyRecord);
    if (!account || !matches) {
        co_return ApiReply::fail(400, QStringLiteral("Wrong name or password."));
    }

    // Two independent tokens: only their hashes go to the store, and the texts are returned to the
    // client once.
    const SessionTokens::Issued access = SessionTokens::issue();
    const SessionTokens::Issued refresh = SessionTokens::issue();
    const AccountStore::SignIn result = m_store.signIn(account->id, deviceId, platform->trimmed(),
                                                       deviceModel->trimmed(), access.hash, refresh.hash);
    // NoSuchAccount, for an account gone between the lookup and signIn(), is answered like a wrong
    // password.
    if (result == AccountStore::SignIn::NoSuchAccount) {
        co_return ApiReply::fail(400, QStringLiteral("Wrong name or password."));
    }
    if (result == AccountStore::SignIn::DeviceLimitReached) {
        // Both %1 markers take the device limit, so a limit of 3 reads "on 3 of 3 devices".
        co_return ApiReply::fail(
            403,
            QStringLiteral("Device limit reached: this account is already signed in on %1 of %1 devices. "
                           "Remove a device in Settings on one of them, then sign in here again.")
                .arg(account->deviceLimit));
    }
    // Read again so "auth" lists the device that signIn() just recorded.
    const std::optional<StoredAccount> updated = m_store.accountById(account->id);
    json::OrderedJson data = json::OrderedJson::object();
    data["access_token"] = utf8(access.text);
    data["refresh_token"] = utf8(refresh.text);
    data["auth"] = accountJson(*updated);
    co_return ApiReply::ok(std::move(data), QStringLiteral("Signed in as %1.").arg(updated->name));
}

ApiReply AccountService::logout(const TokenOwner &owner, RequestBody &body) {
    body.text("device_id", false); // checked for its type only
    if (!body.ok()) {
        return ApiReply::fail(400, body.error());
    }
    // The calling device signs out, whatever id the body names: a token only speaks for
    // its own device.
    m_store.removeDevice(owner.accountId, owner.deviceId);
    return ApiReply::ok(nullptr, QStringLiteral("Signed out."));
}

// The body's device id must equal the token's own device. Then touchDevice() is called on the
// token's device row, and the account is answered, or 401 if it no longer exists.
ApiReply AccountService::deviceProfile(const TokenOwner &owner, RequestBody &body) {
    const QString deviceId = body.nonBlankText("device_id").trimmed();
    if (!body.ok()) {
        return ApiReply::fail(400, body.error());
    }
    if (deviceId != owner.deviceId) {
        return ApiReply::fail(
            403, QStringLiteral("This session belongs to another device. Please sign in again."));
    }
    m_store.touchDevice(owner.deviceRow);
    const std::optional<StoredAccount> account = m_store.accountById(owner.accountId);
    if (!account) {
        return ApiReply::fail(401, QStringLiteral("Your session has ended. Please sign in again."));
    }
    return ApiReply::ok(accountJson(*account), QStringLiteral("OK"));
}

// Removes any device of the token's account, including the calling one. The answer is 404 when
// nothing was removed, and the account data is null when the account no longer exists.
ApiReply AccountService::removeDevice(const TokenOwner &owner, RequestBody &body) {
    const QString deviceId = body.nonBlankText("device_id").trimmed();
    if (!body.ok()) {
        return ApiReply::fail(400, body.error());
    }
    if (!m_store.removeDevice(owner.accountId, deviceId)) {
        return ApiReply::fail(404, QStringLiteral("This account has no device with that id."));
    }
    const std::optional<StoredAccount> account = m_store.accountById(owner.accountId);
    return ApiReply::ok(account ? accountJson(*account) : json::OrderedJson(nullptr),
                        QStringLiteral("Device removed."));
}

} // namespace tarvo::backend
