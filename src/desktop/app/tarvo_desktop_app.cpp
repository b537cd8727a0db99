/*
 * Builds the app's root object. The constructor starts the create() coroutine, which awaits the
 * service container and then records either a failure text or the container, the reminder wiring
 * and the session controller, announcing each change through statusChanged. Three function-local
 * statics hold the platform factory, the notifier factory and the session timings, and the static
 * setters overwrite them, so a host sets them before a root is constructed. Due reminders pass
 * from the container to the notifier, and a bounded list of shown keys maps clicks back to match
 * records.
 */
#include "desktop/app/tarvo_desktop_app.h"

#include "desktop/app/qml_json.h"
#include "desktop/app/startup_trace.h"
#include "shared/util/errors.h"

#include <QCoreApplication>
#include <QProcess>

namespace tarvo {

namespace {

// Function-local statics: the defaults exist on first use whether or not a setter ran, and each
// setter assigns into the same object.
TarvoDesktopApp::PlatformFactory &platformFactory() {
    static TarvoDesktopApp::PlatformFactory factory = [] { return PlatformServices::system(); };
    return factory;
}

std::function<DesktopNotifier *(QObject *)> &notifierFactory() {
    static std::function<DesktopNotifier *(QObject *)> factory = [](QObject *parent) {
        return new DesktopNotifier(parent);
    };
    return factory;
}

SessionTimings &sessionTimings() {
    static SessionTimings timings;
    return timings;
}

} // namespace

void TarvoDesktopApp::setPlatformFactory(PlatformFactory factory) {
    platformFactory() = std::move(factory);
}

void TarvoDesktopApp::setSessionTimings(SessionTimings timings) {
    sessionTimings() = timings;
}

void TarvoDesktopApp::setNotifierFactory(std::function<DesktopNotifier *(QObject *parent)> factory) {
    notifierFactory() = std::move(factory);
}

TarvoDesktopApp::TarvoDesktopApp(QObject *parent)
    : QObject(parent) {
    startupMark("root created");
    // create() runs only until its first suspension and then returns here, so the status may still
    // be creating when the constructor ends.
    create();
}

// The container lives to the end of the run; the session controller goes with the root.
TarvoDesktopApp::~TarvoDesktopApp() {
    // The session goes first, while the container it was built from still exists; the container is
    // released rather than deleted, so it outlives the root.
    m_session.reset();
    (void)m_services.release();
}

QCoro::Task<> TarvoDesktopApp::create() {
    // The root may be deleted while the container is made; the guard is checked after the await,
    // before any member is touched.
    QPointer<TarvoDesktopApp> self(this);
    std::unique_ptr<DesktopServices> services;
    QString failure;
    try {
        services = co_await DesktopServices::create(platformFactory()());
    } catch (const std::exception &error) {
        failure = tarvo::errorText(error);
    } catch (...) {
        failure = QStringLiteral("Start-up failed");
    }
    if (!self) {
        (void)services.release(); // the container is never torn down during a run
        co_return;
    }
    // An exception from the platform factory or from the container's creation leaves services null
    // and failure set.
    if (!services) {
        m_status = Status::failed;
        m_errorText = failure;
        emit statusChanged();
        co_return;
    }
    m_services = std::move(services);
    startupMark("services created");
    watchReminders();
    // The gate reads the session as soon as it is made, which is right after this; the
    // session's start-up requests go out first, so they travel while the gate is read.
    session();
    m_status = Status::ready;
    emit statusChanged();

    const QString version = m_services->appVersion();
    if (!version.isEmpty()) {
        m_versionText = QStringLiteral("v") + version;
        emit versionTextChanged();
    }
}

// A due reminder goes to the desktop's notification service; when none takes it, the app
// shows its own notice. Either way a click opens the match.
void TarvoDesktopApp::watchReminders() {
    m_notifier = notifierFactory()(this);
    connect(&m_services->reminders(), &KickoffReminders::due, this, [this](const KickoffReminder &reminder) {
        // The oldest goes first: its notification is the one most likely gone from the screen.
        m_shownReminders.removeIf(
            [&](const QPair<QString, QVariantMap> &shown) { return shown.first == reminder.key; });
        // The same key was removed just above, so a repeated reminder moves to the end instead of
        // taking a second slot; with kMaxOpen other keys present, the first entry is dropped and
        // the list never grows past kMaxOpen.
        if (m_shownReminders.size() >= DesktopNotifier::kMaxOpen) {
            m_shownReminders.removeFirst();
        }
        m_shownReminders.append({reminder.key, toVariantMap(KickoffReminders::matchRecord(reminder.match))});
        // The reminder key is the notification's tag; openReminder finds the match by that key.
        m_notifier->show(KickoffReminders::summary(reminder), KickoffReminders::body(reminder), reminder.key);
    });
    connect(m_notifier, &DesktopNotifier::activated, this, &TarvoDesktopApp::openReminder);
    connect(m_notifier, &DesktopNotifier::unavailable, this,
            [this](const QString &summary, const QString &body, const QString &tag, const QString &) {
                // Only the latest undelivered reminder is kept: a newer one replaces the notice.
                // The fourth argument is ignored.
                m_reminderNotice = QVariantMap{{QStringLiteral("title"), summary},
                                               {QStringLiteral("body"), body},
                                               {QStringLiteral("key"), tag}};
                emit reminderNoticeChanged();
            });
}

void TarvoDesktopApp::openReminder(const QString &key) {
    // A key already pushed out of the list by newer reminders opens nothing.
    for (const QPair<QString, QVariantMap> &shown : std::as_const(m_shownReminders)) {
        if (shown.first == key) {
            emit reminderOpened(shown.second);
            return;
        }
    }
}

void TarvoDesktopApp::openReminderNotice() {
    // The key is read before dismissing, because dismissing clears the map.
    const QString key = m_reminderNotice.value(QStringLiteral("key")).toString();
    dismissReminderNotice();
    openReminder(key);
}

void TarvoDesktopApp::dismissReminderNotice() {
    // Nothing to clear, so no change signal is sent.
    if (m_reminderNotice.isEmpty()) {
        return;
    }
    m_reminderNotice.clear();
    emit reminderNoticeChanged();
}

SessionController *TarvoDesktopApp::session() {
    // Null until the container exists; the first call after that creates the controller and starts
    // its bootstrap, and later calls return the same one.
    if (!m_session && m_services) {
        m_session = std::make_unique<SessionController>(*m_services, sessionTimings());
        m_session->bootstrap();
    }
    return m_session.get();
}

void TarvoDesktopApp::logout() {
    // Before the container exists session() is null and nothing happens.
    if (SessionController *controller = session()) {
        controller->logout(/*localOnly=*/false);
    }
}

void TarvoDesktopApp::markPagesBuilt() {
    // std::exchange hands back the old flag, so only the first call marks and emits.
    if (std::exchange(m_pagesBuilt, true)) {
        return;
    }
    startupMark("pages built");
    emit pagesBuiltChanged();
}

void TarvoDesktopApp::restartApp() {
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    QCoreApplication::exit(0);
}

void TarvoDesktopApp::openContactLink(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !m_services) {
        return;
    }
    // StrictMode rejects malformed input instead of repairing it. Text such as "example.com"
    // parses with no scheme and is dropped below.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return;
    }
    m_services->openUrl(url);
}

} // namespace tarvo
