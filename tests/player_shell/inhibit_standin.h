#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QThread>

namespace tarvo::test {

// Stands in for the desktop services that keep the screen on: the portal
// (org.freedesktop.portal.Desktop, Inhibit + Request.Close) and/or the older
// org.freedesktop.ScreenSaver service (Inhibit/UnInhibit), on the test's private session bus.
// It answers on its own connection in its own thread, so the process under test may wait for
// it (as a window does when it closes) and it still answers. It records every call.
class InhibitStandIn : public QDBusVirtualObject {
    Q_OBJECT
public:
    struct Services {
        bool portal = false;
        bool screenSaver = false;
        QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
    };

    explicit InhibitStandIn(Services services);
    ~InhibitStandIn() override;

    // Whether the names were taken on the bus.
    bool ready() const { return m_ready; }
    // Holds in place right now.
    int active() const;
    // Every call, in order: "portal inhibit flags=8 reason=...", "portal close",
    // "screensaver inhibit app=... reason=...", "screensaver uninhibit", "refused ...".
    QStringList calls() const;

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    void record(const QString &call);

    Services m_services;
    QThread m_thread;
    QDBusConnection m_connection;
    bool m_ready = false;
    mutable QMutex m_mutex;
    QSet<QString> m_holds; // portal request paths and screen saver cookies
    QStringList m_calls;
    uint m_nextCookie = 41;
};

} // namespace tarvo::test
