#include "desktop/app/tarvo_desktop_app.h"

#include "shared/util/errors.h"

#include <QCoreApplication>
#include <QProcess>

namespace tarvo {

namespace {

TarvoDesktopApp::PlatformFactory &platformFactory() {
    static TarvoDesktopApp::PlatformFactory factory = [] { return PlatformServices::system(); };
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

TarvoDesktopApp::TarvoDesktopApp(QObject *parent)
    : QObject(parent) {
    create();
}

// The container lives to the end of the run; the session controller goes with the root.
TarvoDesktopApp::~TarvoDesktopApp() {
    m_session.reset();
    (void)m_services.release();
}

QCoro::Task<> TarvoDesktopApp::create() {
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
    if (!services) {
        m_status = Status::failed;
        m_errorText = failure;
        emit statusChanged();
        co_return;
    }
    m_services = std::move(services);
    m_status = Status::ready;
    emit statusChanged();

    const QString version = m_services->appVersion();
    if (!version.isEmpty()) {
        m_versionText = QStringLiteral("v") + version;
        emit versionTextChanged();
    }
}

SessionController *TarvoDesktopApp::session() {
    if (!m_session && m_services) {
        m_session = std::make_unique<SessionController>(*m_services, sessionTimings());
        m_session->bootstrap();
    }
    return m_session.get();
}

void TarvoDesktopApp::logout() {
    if (SessionController *controller = session()) {
        controller->logout(/*localOnly=*/false);
    }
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
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return;
    }
    m_services->openUrl(url);
}

} // namespace tarvo
