#pragma once

#include "install_layout.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>

namespace tarvo {

// Desktop notifications through the freedesktop notification service on the session bus.
// Every call is asynchronous and bounded by a reply time-out, so a service that hangs never
// holds the window. When no service takes a notification in time, unavailable() hands it
// back for the app's own notice; should the service's answer still come later, that
// notification is withdrawn, so the user never gets it twice (the late copy could not open
// anything). The service is asked once whether it reads markup, and the body is escaped only
// when it does (or when it did not say).
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    // The "desktop-entry" hint: the installed desktop entry's name without ".desktop", by which
    // the notification server finds the app's name and icon.
    static inline const QString kDesktopEntry = QString::fromUtf8(install::kAppId);
    // Notifications on screen whose click is still known; beyond this the oldest is forgotten.
    static constexpr qsizetype kMaxOpen = 64;

    explicit DesktopNotifier(QObject *parent = nullptr);
    DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // How long a notification waits for the service before unavailable() hands it back.
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Shows a notification whose click reports `tag` through activated(). The body is plain
    // text.
    void show(const QString &summary, const QString &body, const QString &tag);

signals:
    // The user clicked the notification (or its "Open match" action).
    void activated(const QString &tag);
    // No service took the notification: none on the bus, an error, or no answer in time.
    void unavailable(const QString &summary, const QString &body, const QString &tag, const QString &why);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    struct Pending {
        QString summary;
        QString body;
        QString tag;
        // Handed back through unavailable() (time-out or error): never shown afterwards.
        bool handedBack = false;
        bool shown = false;
    };
    enum class Markup { unknown, asking, read, notRead };

    void askCapabilities();
    void notify(const std::shared_ptr<Pending> &pending);
    void handBack(const std::shared_ptr<Pending> &pending, const QString &why);
    void withdraw(uint id);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout{3000};
    Markup m_markup = Markup::unknown;
    // Notifications waiting for the service's capabilities.
    QList<std::shared_ptr<Pending>> m_waiting;
    // Notifications on screen, oldest first: the service's id and the caller's tag.
    QList<QPair<uint, QString>> m_open;
};

} // namespace tarvo
