#include "desktop/app/desktop_notifier.h"

#include "platform/session_bus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

namespace tarvo {

namespace {

// How long a Notify call may still be answered after the notification was handed back:
// an answer within it is withdrawn at once. The bus's own default reply time-out.
constexpr int kLateAnswerMs = 25 * 1000;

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
    auto pending = std::make_shared<Pending>();
    pending->summary = summary;
    pending->body = body;
    pending->tag = tag;
    // One deadline for the whole way (capabilities, then the notification itself).
    QTimer::singleShot(m_timeout, this, [this, pending] {
        if (!pending->shown) {
            handBack(pending, QStringLiteral("the notification service did not answer in time"));
        }
    });
    if (m_markup == Markup::read || m_markup == Markup::notRead) {
        notify(pending);
        return;
    }
    m_waiting << pending;
    if (m_markup == Markup::unknown) {
        askCapabilities();
    }
}

// Asked once; only a service that answers is taken at its word (an error asks again for the
// next notification, and the waiting ones go out escaped).
void DesktopNotifier::askCapabilities() {
    m_markup = Markup::asking;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(m_timeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError()) {
            m_markup = Markup::unknown;
        } else {
            m_markup = reply.value().contains(QStringLiteral("body-markup")) ? Markup::read : Markup::notRead;
        }
        const QList<std::shared_ptr<Pending>> waiting = std::exchange(m_waiting, {});
        for (const std::shared_ptr<Pending> &pending : waiting) {
            notify(pending);
        }
    });
}

void DesktopNotifier::notify(const std::shared_ptr<Pending> &pending) {
    if (pending->handedBack) {
        return; // the app's own notice already says it
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("category"), QStringLiteral("x-tarvo.reminder")},
                            {QStringLiteral("desktop-entry"), kDesktopEntry}};
    // The body is plain text: escaped for a service that reads markup, or one that did not
    // say whether it does.
    const QString body = m_markup == Markup::notRead ? pending->body : pending->body.toHtmlEscaped();
    call << QStringLiteral("Tarvo TV Pro") // app_name
         << uint(0)                        // replaces_id
         << QString()                      // app_icon
         << pending->summary               // summary (never markup)
         << body << QStringList{QStringLiteral("default"), QStringLiteral("Open match")} << hints
         << int(-1); // the service's own expiry
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kLateAnswerMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, pending](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    handBack(pending, reply.error().message());
                    return;
                }
                const uint id = reply.value();
                if (pending->handedBack) {
                    withdraw(id); // came after the app's own notice: not shown twice
                    return;
                }
                pending->shown = true;
                m_open.removeIf([id](const QPair<uint, QString> &entry) { return entry.first == id; });
                if (m_open.size() >= kMaxOpen) {
                    m_open.removeFirst(); // a service that never reports closing cannot grow the list
                }
                m_open.append({id, pending->tag});
            });
}

void DesktopNotifier::handBack(const std::shared_ptr<Pending> &pending, const QString &why) {
    if (pending->handedBack || pending->shown) {
        return;
    }
    pending->handedBack = true;
    emit unavailable(pending->summary, pending->body, pending->tag, why);
}

void DesktopNotifier::withdraw(uint id) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
    call << id;
    call.setAutoStartService(false);
    m_bus.asyncCall(call, int(m_timeout.count())); // nothing to do with its answer
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action) {
    const auto found = std::find_if(m_open.cbegin(), m_open.cend(),
                                    [id](const QPair<uint, QString> &entry) { return entry.first == id; });
    if (found == m_open.cend()) {
        return; // another program's notification, or one no longer known
    }
    if (action == u"default" || action.isEmpty()) {
        const QString tag = found->second;
        emit activated(tag);
    }
}

void DesktopNotifier::onClosed(uint id, uint) {
    m_open.removeIf([id](const QPair<uint, QString> &entry) { return entry.first == id; });
}

} // namespace tarvo
