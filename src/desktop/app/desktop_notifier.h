#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>

namespace tarvo {

// Desktop notifications through the freedesktop notification service on the session bus.
// Every call is asynchronous and bounded by a reply time-out, so a service that hangs never
// holds the window. When no service takes a notification, unavailable() hands it back for
// the app's own notice.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    explicit DesktopNotifier(QObject *parent = nullptr);
    DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    void setReplyTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Shows a notification whose click reports `tag` through activated(). The body is plain
    // text (escaped for services that read markup).
    void show(const QString &summary, const QString &body, const QString &tag);

signals:
    // The user clicked the notification (or its "Open" action).
    void activated(const QString &tag);
    // No service took the notification: none on the bus, an error, or no answer in time.
    void unavailable(const QString &summary, const QString &body, const QString &tag, const QString &why);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_timeout{3000};
    // Notifications on screen: the service's id to the caller's tag.
    QHash<uint, QString> m_tags;
};

} // namespace tarvo
