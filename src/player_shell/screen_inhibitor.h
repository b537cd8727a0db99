#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>

namespace tarvo::shell {

// Keeps the screen from blanking and the machine from going idle while held: through the
// desktop portal (org.freedesktop.portal.Inhibit, idle), else through the older
// org.freedesktop.ScreenSaver service. setWanted() says what should be; the bus calls run one
// at a time and the latest wish wins, so quick play/pause changes never leak a hold. Without
// a session bus nothing is held and nothing fails.
class ScreenInhibitor : public QObject {
    Q_OBJECT
public:
    enum class Backend { none, portal, screenSaver };
    Q_ENUM(Backend)

    struct Policy {
        int callTimeoutMs = 5000;          // a service that answers later counts as absent
        int releaseOnExitTimeoutMs = 2000; // how long the last release may block at exit
    };

    // `window`: the portal's parent window identifier ("x11:HEX", or empty); `reason` is what a
    // desktop shows as the reason the screen stays on.
    ScreenInhibitor(QDBusConnection connection, QString window, QString reason, Policy policy);
    ScreenInhibitor(QDBusConnection connection, QString window, QString reason)
        : ScreenInhibitor(std::move(connection), std::move(window), std::move(reason), Policy{}) {}
    ~ScreenInhibitor() override; // releases a hold, waiting for the bus at most the policy's time

    void setWanted(bool wanted);
    bool wanted() const { return m_wanted; }
    // Whether a hold is in place on the bus right now, and through which service.
    bool held() const { return m_backend != Backend::none; }
    Backend backend() const { return m_backend; }
    // True when no service answered the last attempt to hold.
    bool unavailable() const { return m_unavailable; }

    void setWindow(const QString &window) { m_window = window; }

signals:
    void heldChanged(bool held);

private:
    void reconcile();
    void inhibitWithPortal();
    void inhibitWithScreenSaver(int pathIndex);
    void release();
    void setHeld(Backend backend);
    void finished();
    QDBusPendingCall send(const QDBusMessage &call);

    enum class InFlight { none, portalHold, screenSaverHold, release };

    QDBusConnection m_connection;
    QString m_window;
    QString m_reason;
    Policy m_policy;
    bool m_wanted = false;
    InFlight m_inFlight = InFlight::none; // the one bus call on its way
    QDBusPendingCall m_call = QDBusPendingCall::fromCompletedCall(QDBusMessage());
    bool m_unavailable = false;
    bool m_portalMissing = false; // once the portal said no, the screen saver service is asked first
    Backend m_backend = Backend::none;
    QDBusObjectPath m_request; // the portal's handle of the hold
    QString m_screenSaverPath;
    int m_screenSaverPathIndex = 0; // where the service answered last time
    uint m_cookie = 0;
    int m_tokens = 0;
    QString m_pendingRequest; // a portal hold on its way: the handle it will have
};

} // namespace tarvo::shell
