/*
 * Fakes the desktop portal's Inhibit service and the ScreenSaver Inhibit/UnInhibit service on the
 * session bus, so tests can watch what a screen inhibitor sends. The constructor opens its own
 * uniquely named bus connection and registers one virtual object for "/" and everything below it.
 * It takes the well-known names that were asked for, and only then moves the object into its own
 * thread, where handleMessage answers. Each call is matched on interface, member, path and
 * argument count. The match updates the set of live holds and appends a line to the call log, both
 * under the mutex that active() and calls() take from the test thread. Unmatched calls get an
 * UnknownObject error and a "refused" line.
 */
#include "inhibit_standin.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMutexLocker>
#include <QVariantMap>

namespace tarvo::test {

namespace {

QString connectionName() {
    static int count = 0;
    return QStringLiteral("inhibit-stand-in-%1").arg(++count);
}

} // namespace

InhibitStandIn::InhibitStandIn(Services services)
    : m_services(std::move(services))
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName())) {
    // The thread's event loop runs from here, but the object joins it only at the end of the
    // constructor, after the registrations.
    m_thread.start();
    // If the bus could not be reached, m_ready stays false and no name is taken, which ready()
    // then reports.
    if (m_connection.isConnected()) {
        // SubPath lets this one object receive calls for /org/freedesktop/portal/desktop, for
        // every request path under it, and for whatever screen saver path the test chose.
        m_ready = m_connection.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
        // Each registration is joined with &&, so one failure leaves m_ready false and skips the
        // registrations after it.
        if (m_services.portal)
            m_ready =
                m_ready && m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        if (m_services.screenSaver)
            m_ready = m_ready && m_connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    // Registered first (the bus keeps a helper object beside it), then answering in its thread.
    moveToThread(&m_thread);
}

// The object is unregistered and the connection dropped before the thread is stopped and joined,
// so no call can arrive at a thread that has already ended.
InhibitStandIn::~InhibitStandIn() {
    m_connection.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(m_connection.name());
    m_thread.quit();
    m_thread.wait();
}

int InhibitStandIn::active() const {
    QMutexLocker lock(&m_mutex);
    return int(m_holds.size());
}

QStringList InhibitStandIn::calls() const {
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void InhibitStandIn::record(const QString &call) {
    QMutexLocker lock(&m_mutex);
    m_calls.append(call);
}

// No interface description is offered; handleMessage does all the matching by itself.
QString InhibitStandIn::introspect(const QString &) const {
    return {};
}

// Any message that is not a method call is left to the connection by returning false; every method
// call gets exactly one reply or error here.
bool InhibitStandIn::handleMessage(const QDBusMessage &message, const QDBusConnection &connection) {
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString interface = message.interface();
    const QString member = message.member();
    const QString path = message.path();
    const QVariantList args = message.arguments();
    QDBusMessage reply;

    if (m_services.portal && interface == u"org.freedesktop.portal.Inhibit" && member == u"Inhibit" &&
        path == u"/org/freedesktop/portal/desktop" && args.size() == 3) {
        // The third argument is the portal's options dictionary, which arrives as a QDBusArgument
        // and so needs qdbus_cast to become a map.
        const QVariantMap options = qdbus_cast<QVariantMap>(args.at(2));
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        QString sender = message.service();
        // Turns the caller's unique name into a path segment. For example ":1.42" becomes "1_42",
        // and with token "abc" the request is ".../request/1_42/abc"; an empty token falls back to
        // "t".
        sender.remove(0, 1).replace(u'.', u'_');
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, token.isEmpty() ? QStringLiteral("t") : token);
        {
            QMutexLocker lock(&m_mutex);
            // The hold is stored before the reply is sent, so the caller never sees an answer that
            // active() does not yet count.
            m_holds.insert(request);
            m_calls.append(QStringLiteral("portal inhibit flags=%1 reason=%2")
                               .arg(args.at(1).toUInt())
                               .arg(options.value(QStringLiteral("reason")).toString()));
        }
        reply = message.createReply(QVariant::fromValue(QDBusObjectPath(request)));
    } else if (m_services.portal && interface == u"org.freedesktop.portal.Request" && member == u"Close") {
        QMutexLocker lock(&m_mutex);
        m_calls.append(m_holds.remove(path) ? QStringLiteral("portal close")
                                            : QStringLiteral("portal close unknown"));
        reply = message.createReply();
    } else if (m_services.screenSaver && interface == u"org.freedesktop.ScreenSaver" &&
               path == m_services.screenSaverPath && member == u"Inhibit" && args.size() == 2) {
        QMutexLocker lock(&m_mutex);
        // Cookies count up from the starting value, one per Inhibit, and are kept as decimal text
        // in the same set as the portal paths.
        const uint cookie = m_nextCookie++;
        m_holds.insert(QString::number(cookie));
        m_calls.append(QStringLiteral("screensaver inhibit app=%1 reason=%2")
                           .arg(args.at(0).toString(), args.at(1).toString()));
        reply = message.createReply(QVariant::fromValue(cookie));
    } else if (m_services.screenSaver && interface == u"org.freedesktop.ScreenSaver" &&
               path == m_services.screenSaverPath && member == u"UnInhibit" && args.size() == 1) {
        QMutexLocker lock(&m_mutex);
        // The cookie is turned back into its decimal text to find it; a cookie that was never
        // handed out, or was already released, logs "unknown".
        const bool known = m_holds.remove(QString::number(args.at(0).toUInt()));
        m_calls.append(known ? QStringLiteral("screensaver uninhibit")
                             : QStringLiteral("screensaver uninhibit unknown"));
        reply = message.createReply();
    } else {
        // This is what a client sees when the service sits at another path, e.g. "refused
        // org.freedesktop.ScreenSaver.Inhibit at /org/freedesktop/ScreenSaver"; record() takes the
        // mutex itself.
        record(QStringLiteral("refused %1.%2 at %3").arg(interface, member, path));
        reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                         QStringLiteral("nothing here"));
    }
    // The reply goes out on the connection the call came in on, from this object's thread.
    connection.send(reply);
    return true;
}

} // namespace tarvo::test
