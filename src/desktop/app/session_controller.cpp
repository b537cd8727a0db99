/*
 * Holds the user's session state and drives it through asynchronous backend calls: a start-up
 * bootstrap, sign-in or sign-up, sign-out and profile refresh. Each coroutine holds a QPointer to
 * the controller and returns early after an await if the controller has been destroyed. Every
 * change is published through notify(). The state reads booting until bootstrap() ends, and only
 * then becomes guest or authenticated.
 */
#include "desktop/app/session_controller.h"

#include "desktop/app/qml_json.h"
#include "desktop/app/startup_trace.h"

#include "desktop/app/desktop_services.h"
#include "shared/api/api_session_expired_exception.h"
#include "shared/util/errors.h"

#include <QCoroTimer>
#include <QPointer>

namespace tarvo {

SessionController::SessionController(DesktopServices &services, SessionTimings timings, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_timings(timings) {}

QCoro::Task<void> SessionController::bootstrap() {
    QPointer<SessionController> self(this);
    m_state = State::booting;
    notify();

    // The outcome is kept aside until the closing pause ends and is published with the one
    // notification that ends the start: until then the session reads as booting, whoever asks.
    State decided = State::guest;
    std::optional<AccountModel> account;
    std::optional<QString> error;
    try {
        const ResponseModel reply =
            co_await m_services.accountApi().deviceProfile(m_services.identity().deviceId());
        if (!self) {
            co_return;
        }
        startupMark("profile answered");
        // A successful reply that carries an account makes the session authenticated; any other
        // reply leaves it as a guest with no error.
        if (const AccountModel *answered = reply.status ? reply.get<AccountModel>() : nullptr) {
            account = *answered;
            decided = State::authenticated;
        }
    } catch (const ApiSessionExpiredException &) {
        if (!self) {
            co_return;
        }
    } catch (const std::exception &e) {
        if (!self) {
            co_return;
        }
        // Any other failure is kept as the error and published with the guest state when the pause
        // ends.
        error = tarvo::errorText(e);
    }

    try {
        const ResponseModel reply = co_await m_services.configApi().get(m_services.identity().platform());
        if (!self) {
            co_return;
        }
        if (const ConfigModel *config = reply.status ? reply.get<ConfigModel>() : nullptr) {
            m_services.setConfig(*config);
        }
    } catch (...) {
        // The home page fetches the configuration itself when this one failed.
    }
    if (!self) {
        co_return;
    }

    startupMark("configuration answered");
    // The flag and signal let the start-up show the window as soon as both requests have an
    // answer, before the bootstrapHold pause (600 ms by default) has run.
    m_bootstrapAnswered = true;
    emit bootstrapRequestsAnswered();
    co_await QCoro::sleepFor(m_timings.bootstrapHold);
    if (!self) {
        co_return;
    }
    startupMark("bootstrap ends");
    // State, account and error change together, so a view never sees a decided state paired with a
    // stale account or error.
    m_state = decided;
    m_account = std::move(account);
    m_error = std::move(error);
    notify();
}

QCoro::Task<bool> SessionController::login(QString password, QString name) {
    co_return co_await authenticate(Kind::signIn, std::move(password), std::move(name));
}

QCoro::Task<bool> SessionController::registerAccount(QString password, QString name) {
    co_return co_await authenticate(Kind::signUp, std::move(password), std::move(name));
}

QCoro::Task<bool> SessionController::authenticate(Kind kind, QString password, QString name) {
    QPointer<SessionController> self(this);
    // Sets busy and clears any earlier error before the request, so the view shows progress
    // instead of the previous failure.
    m_busy = true;
    m_error.reset();
    notify();

    const DeviceIdentity &identity = m_services.identity();
    std::optional<QString> failure;
    try {
        // Two plain statements: g++ 12 miscompiles co_await inside a conditional expression.
        ResponseModel reply;
        if (kind == Kind::signIn) {
            reply = co_await m_services.accountApi().login(identity.deviceId(), identity.deviceModel(),
                                                           password, identity.platform(), name);
        } else {
            reply = co_await m_services.accountApi().registerAccount(
                identity.deviceId(), identity.deviceModel(), password, identity.platform(), name);
        }
        if (!self) {
            co_return false;
        }
        // A reply without an account makes its message the failure; the state and any existing
        // account are left unchanged.
        const AccountModel *account = reply.status ? reply.get<AccountModel>() : nullptr;
        if (account) {
            m_account = *account;
            m_state = State::authenticated;
        } else {
            failure = reply.message;
        }
    } catch (const ApiSessionExpiredException &expired) {
        // Unlike during the bootstrap, an expired session while signing in is reported to the user
        // as an error.
        failure = expired.message();
    } catch (const std::exception &e) {
        failure = tarvo::errorText(e);
    }
    // The catch branches do not check self, so the controller's survival is checked again here
    // before any member is written.
    if (!self) {
        co_return false;
    }
    m_error = failure;
    m_busy = false;
    notify();
    // Returns true only when an account arrived and no failure was recorded.
    co_return !failure.has_value();
}

QCoro::Task<void> SessionController::logout(bool localOnly) {
    QPointer<SessionController> self(this);
    m_busy = true;
    notify();

    // With localOnly the backend is never called; refreshProfile uses this when the backend has
    // already rejected the session.
    if (!localOnly) {
        try {
            co_await m_services.accountApi().logout(m_services.identity().deviceId());
        } catch (...) {
            // Signing out goes on whatever the backend said.
        }
    }
    try {
        // The local session is cleared whether or not the backend logout succeeded.
        co_await m_services.apiClient().clearSession();
    } catch (...) {
        // The secure store keeps working in memory; nothing else can fail here.
    }
    if (!self) {
        co_return;
    }
    m_account.reset();
    m_state = State::guest;
    m_busy = false;
    notify();
}

QCoro::Task<void> SessionController::refreshProfile() {
    QPointer<SessionController> self(this);
    bool expired = false;
    try {
        const ResponseModel reply =
            co_await m_services.accountApi().deviceProfile(m_services.identity().deviceId());
        if (!self) {
            co_return;
        }
        // Only a successful reply with an account notifies; any other reply leaves the account
        // unchanged and emits nothing.
        if (const AccountModel *account = reply.status ? reply.get<AccountModel>() : nullptr) {
            m_account = *account;
            notify();
        }
    } catch (const ApiSessionExpiredException &) {
        expired = true;
    }
    // An expired session signs out locally only, since the backend has already refused it; other
    // exceptions are not caught here and reach the caller.
    if (expired && self) {
        co_await logout(true);
    }
}

QVariantMap SessionController::profile() const {
    // A guest gets an empty map, never null.
    return m_account ? toVariantMap(m_account->toJson()) : QVariantMap();
}

void SessionController::clearError() {
    // With no error to clear, nothing is emitted, which avoids a needless changed() notification.
    if (!m_error) {
        return;
    }
    m_error.reset();
    notify();
}

} // namespace tarvo
