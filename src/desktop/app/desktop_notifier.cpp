#include "desktop/app/desktop_notifier.h"

#include "platform/session_bus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>

namespace tarvo {

namespace {

// Tags kept for notifications still on screen; a service that never reports them closed
// cannot make the table grow without end.
constexpr qsizetype kMaxOpen = 64;

} // namespace

// Without a reachable session bus the connection is never attempted (it would try to start
// a bus with dbus-launch); the notifier then hands every notification back.
DesktopNotifier::DesktopNotifier(QObject *parent)
    : DesktopNotifier(platform::sessionBusReachable()
                          ? QDBusConnection::sessionBus()
                          : QDBusConnection(QStringLiteral("tarvo-no-session-bus")),
                      parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus) {
    if (m_bus.isConnected()) {
        m_bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString)));
        m_bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                      SLOT(onClosed(uint, uint)));
    }
}

void DesktopNotifier::show(const QString &summary, const QString &body, const QString &tag) {
    if (!m_bus.isConnected()) {
        const QString why = QStringLiteral("no session bus");
        QTimer::singleShot(0, this, [this, summary, body, tag, why] { emit unavailable(summary, body, tag, why); });
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("category"), QStringLiteral("x-tarvo.reminder")},
                            {QStringLiteral("desktop-entry"), QStringLiteral("tarvo-tv-pro")}};
    call << QStringLiteral("Tarvo TV Pro") // app_name
         << uint(0)                        // replaces_id
         << QString()                      // app_icon
         << summary                        // summary (never markup)
         << body.toHtmlEscaped()           // body: services may read markup
         << QStringList{QStringLiteral("default"), QStringLiteral("Open match")} << hints
         << int(-1); // the service's own expiry
    const QDBusPendingCall pending = m_bus.asyncCall(call, int(m_timeout.count()));
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body, tag](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    emit unavailable(summary, body, tag, reply.error().message());
                    return;
                }
                if (m_tags.size() >= kMaxOpen) {
                    m_tags.erase(m_tags.begin());
                }
                m_tags.insert(reply.value(), tag);
            });
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action) {
    const auto found = m_tags.constFind(id);
    if (found == m_tags.constEnd()) {
        return; // another program's notification
    }
    if (action == u"default" || action.isEmpty()) {
        const QString tag = *found;
        emit activated(tag);
    }
}

void DesktopNotifier::onClosed(uint id, uint) {
    m_tags.remove(id);
}

} // namespace tarvo
