/*
 * Implements ScreenInhibitor as a small state machine over asynchronous D-Bus calls. setWanted()
 * records the wish, and reconcile() starts at most one call: a portal Inhibit, a screen saver
 * Inhibit or a release, tracked in m_inFlight. Every reply handler clears m_inFlight, and on
 * success calls finished(), which reconciles again so that a wish changed in the meantime is acted
 * on. A portal failure switches later holds to the screen saver service, which is tried at each of
 * its known paths in turn. The destructor works without an event loop: it waits on the pending
 * call and blocks on the final release.
 */
#include "player_shell/screen_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QVariantMap>

#include <iterator>

namespace tarvo::shell {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
// Desktops publish the service at either path.
const QString kScreenSaverPaths[] = {QStringLiteral("/org/freedesktop/ScreenSaver"),
                                     QStringLiteral("/ScreenSaver")};
constexpr uint kInhibitIdle = 8;

QString applicationName() {
    return QStringLiteral("Tarvo TV Pro");
}

} // namespace

ScreenInhibitor::ScreenInhibitor(QDBusConnection connection, QString window, QString reason, Policy policy)
    : m_connection(std::move(connection))
    , m_window(std::move(window))
    , m_reason(std::move(reason))
    , m_policy(policy) {}

// Without a connection, reconcile never sent anything, so there is nothing to release.
ScreenInhibitor::~ScreenInhibitor() {
    if (!m_connection.isConnected())
        return;
    // At exit the event loop is gone: what is on its way is waited for here, and the last
    // release is sent and waited for, each briefly.
    QDBusMessage call;
    // Each case either leaves `call` as the release to send or returns when nothing will be held.
    switch (m_inFlight) {
    // The release already sent is the last word. Waiting for it is bounded by the timeout given to
    // asyncCall in send().
    case InFlight::release:
        m_call.waitForFinished();
        return;
    case InFlight::portalHold:
        // Its handle is known in advance: closing it ends the hold as soon as it exists.
        call = QDBusMessage::createMethodCall(kPortalService, m_pendingRequest, kPortalRequest,
                                              QStringLiteral("Close"));
        break;
    // The screen saver's cookie only arrives with the reply, so the hold must be waited for before
    // it can be undone; on an error nothing is held.
    case InFlight::screenSaverHold: {
        m_call.waitForFinished();
        const QDBusPendingReply<uint> reply = m_call;
        if (reply.isError())
            return;
        m_cookie = reply.value();
        m_backend = Backend::screenSaver;
        [[fallthrough]];
    }
    case InFlight::none:
        if (m_backend == Backend::portal) {
            call = QDBusMessage::createMethodCall(kPortalService, m_request.path(), kPortalRequest,
                                                  QStringLiteral("Close"));
        } else if (m_backend == Backend::screenSaver) {
            call = QDBusMessage::createMethodCall(kScreenSaverService, m_screenSaverPath, kScreenSaverService,
                                                  QStringLiteral("UnInhibit"));
            call << m_cookie;
        } else {
            return;
        }
        break;
    }
    // Blocks for at most releaseOnExitTimeoutMs, and the reply is not looked at.
    m_connection.call(call, QDBus::Block, m_policy.releaseOnExitTimeoutMs);
}

void ScreenInhibitor::setWanted(bool wanted) {
    m_wanted = wanted;
    reconcile();
}

void ScreenInhibitor::reconcile() {
    // While a call is in flight this returns, and that call's handler reconciles again when it
    // ends. For example, setWanted(true) then setWanted(false) in quick succession starts one
    // hold; when the hold arrives, the second pass finds an unwanted hold and releases it.
    if (m_inFlight != InFlight::none || !m_connection.isConnected())
        return;
    if (m_wanted && m_backend == Backend::none) {
        // After a portal failure, the screen saver service is asked directly, starting at the path
        // that answered last.
        if (m_portalMissing)
            inhibitWithScreenSaver(m_screenSaverPathIndex);
        else
            inhibitWithPortal();
    } else if (!m_wanted && m_backend != Backend::none) {
        release();
    }
}

void ScreenInhibitor::inhibitWithPortal() {
    // The portal names the request object after the caller and a token of the caller's choice.
    const QString token = QStringLiteral("tarvo%1").arg(++m_tokens);
    QString sender = m_connection.baseService();
    // A unique name such as ":1.42" loses its leading colon and has its dots turned into
    // underscores, giving "1_42". The first hold then expects the handle .../request/1_42/tarvo1.
    sender.remove(0, 1).replace(u'.', u'_');
    m_pendingRequest = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInhibit,
                                                       QStringLiteral("Inhibit"));
    const QVariantMap options{{QStringLiteral("reason"), m_reason}, {QStringLiteral("handle_token"), token}};
    call << m_window << kInhibitIdle << options;
    // This is set before sending, so a destructor running mid-call closes the predicted handle.
    m_inFlight = InFlight::portalHold;
    auto *watcher = new QDBusPendingCallWatcher(send(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_inFlight = InFlight::none;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        const QString expected = m_pendingRequest;
        m_pendingRequest.clear();
        if (reply.isError()) {
            // No portal on this bus (or it refused): the desktop's screen saver service.
            m_portalMissing = true;
            inhibitWithScreenSaver(m_screenSaverPathIndex);
            return;
        }
        m_request = reply.value();
        // An empty path in the reply falls back to the handle predicted from the token.
        if (m_request.path().isEmpty())
            m_request = QDBusObjectPath(expected);
        setHeld(Backend::portal);
        finished();
    });
}

void ScreenInhibitor::inhibitWithScreenSaver(int pathIndex) {
    const QString path = kScreenSaverPaths[pathIndex];
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, path, kScreenSaverService,
                                                       QStringLiteral("Inhibit"));
    call << applicationName() << m_reason;
    m_screenSaverPath = path;
    m_inFlight = InFlight::screenSaverHold;
    auto *watcher = new QDBusPendingCallWatcher(send(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, pathIndex, path] {
        watcher->deleteLater();
        m_inFlight = InFlight::none;
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            const QString error = reply.error().name();
            const bool noSuchObject = error == u"org.freedesktop.DBus.Error.UnknownObject" ||
                                      error == u"org.freedesktop.DBus.Error.UnknownMethod" ||
                                      error == u"org.freedesktop.DBus.Error.UnknownInterface";
            // Only an unknown object, method or interface means the service may live at the other
            // path. With two paths, index 0 failing this way retries at index 1, and index 1
            // failing ends the search. Any other error, a timeout included, ends it at once.
            if (noSuchObject && pathIndex + 1 < int(std::size(kScreenSaverPaths))) {
                inhibitWithScreenSaver(pathIndex + 1);
                return;
            }
            // Nothing on this bus keeps the screen on; the next wish to hold asks again.
            m_unavailable = true;
            // Nothing reconciles here, so no further call is made until setWanted is called again,
            // and that attempt starts over from the portal and the first path.
            m_portalMissing = false;
            m_screenSaverPathIndex = 0;
            return;
        }
        // Remembered so that holds after a portal failure start at the path that worked.
        m_screenSaverPathIndex = pathIndex;
        m_cookie = reply.value();
        setHeld(Backend::screenSaver);
        finished();
    });
}

void ScreenInhibitor::release() {
    QDBusMessage call;
    // Only reached from reconcile with a hold in place, so m_backend is either portal or
    // screenSaver here.
    if (m_backend == Backend::portal) {
        call = QDBusMessage::createMethodCall(kPortalService, m_request.path(), kPortalRequest,
                                              QStringLiteral("Close"));
    } else {
        call = QDBusMessage::createMethodCall(kScreenSaverService, m_screenSaverPath, kScreenSaverService,
                                              QStringLiteral("UnInhibit"));
        call << m_cookie;
    }
    m_inFlight = InFlight::release;
    auto *watcher = new QDBusPendingCallWatcher(send(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_inFlight = InFlight::none;
        // Whatever the answer, the hold is gone from our side: a service that lost it (it
        // restarted) holds nothing either.
        m_request = QDBusObjectPath();
        m_cookie = 0;
        setHeld(Backend::none);
        finished();
    });
}

void ScreenInhibitor::setHeld(Backend backend) {
    // heldChanged fires only when held() flips, not when one backend replaces another. A
    // successful hold also clears the unavailable flag.
    const bool before = held();
    m_backend = backend;
    if (backend != Backend::none)
        m_unavailable = false;
    if (before != held())
        emit heldChanged(held());
}

void ScreenInhibitor::finished() {
    reconcile();
}

QDBusPendingCall ScreenInhibitor::send(const QDBusMessage &call) {
    // The pending call is kept in m_call so the destructor can wait on whatever is on its way. An
    // answer slower than callTimeoutMs arrives as an error.
    m_call = m_connection.asyncCall(call, m_policy.callTimeoutMs);
    return m_call;
}

} // namespace tarvo::shell
