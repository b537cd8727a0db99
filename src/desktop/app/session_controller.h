#pragma once

#include "shared/models/account_model.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace tarvo {

class DesktopServices;

struct SessionTimings {
    // The splash stays at least this long after the start-up requests finished.
    std::chrono::milliseconds bootstrapHold{600};
};

// The observable holder of the user's session. Every change ends with one changed()
// notification, emitted synchronously.
class SessionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("provided by the app")
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool booting READ booting NOTIFY changed)
    // The signed-in account's name, none (undefined in QML) when it has none.
    Q_PROPERTY(QVariant accountName READ accountName NOTIFY changed)
    // The signed-in account as the backend sent it (name, is_banned, device_limit, devices,
    // ...); an empty map for a guest.
    Q_PROPERTY(QVariantMap profile READ profile NOTIFY changed)

public:
    enum class State { booting, guest, authenticated };
    Q_ENUM(State)

    explicit SessionController(DesktopServices &services, SessionTimings timings = {},
                               QObject *parent = nullptr);

    State state() const { return m_state; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    const std::optional<AccountModel> &account() const { return m_account; }
    bool signedIn() const { return m_account.has_value(); }
    // Until the bootstrap's closing pause ends (the outcome of its requests shows then).
    bool booting() const { return m_state == State::booting; }
    // The start-up requests have been answered (the bootstrap's closing pause may still run).
    bool bootstrapAnswered() const { return m_bootstrapAnswered; }
    QVariantMap profile() const;
    QVariant accountName() const {
        return m_account && m_account->name ? QVariant(*m_account->name) : QVariant();
    }

    // Restores the stored session and fetches the configuration once; never fails.
    QCoro::Task<void> bootstrap();
    // True when signed in; failures end in error().
    QCoro::Task<bool> login(QString password, QString name);
    QCoro::Task<bool> registerAccount(QString password, QString name);
    // Signs out; with localOnly the backend is not contacted.
    QCoro::Task<void> logout(bool localOnly = false);
    // Re-reads the account; an expired session signs out, other errors reach the caller.
    QCoro::Task<void> refreshProfile();
    Q_INVOKABLE void clearError();

signals:
    void changed();
    void bootstrapRequestsAnswered();

private:
    enum class Kind { signIn, signUp };
    QCoro::Task<bool> authenticate(Kind kind, QString password, QString name);
    void notify() { emit changed(); }

    DesktopServices &m_services;
    SessionTimings m_timings;
    State m_state = State::booting;
    std::optional<AccountModel> m_account;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_bootstrapAnswered = false;
};

using SessionState = SessionController::State;

} // namespace tarvo
