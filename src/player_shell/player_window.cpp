#include "player_shell/player_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <cstdio>

namespace tarvo::shell {

namespace {

QUrl originOf(const QUrl &url)
{
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

} // namespace

bool isLoopbackPlayerUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost")) && url.port() > 0 &&
           url.userInfo().isEmpty();
}

PlayerPage::PlayerPage(QUrl allowedOrigin, bool echoConsole, QObject *parent)
    : QWebEnginePage(parent)
    , m_origin(std::move(allowedOrigin))
    , m_echoConsole(echoConsole)
{
    // Permissions the page might ask for (camera, location, notifications) are all refused.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &securityOrigin, Feature feature) {
                setFeaturePermission(securityOrigin, feature, PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.accept(); });
}

bool PlayerPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type);
    // Frames inside the page (an embedded video) may go anywhere; the window itself stays
    // on the player server.
    if (!isMainFrame) {
        return true;
    }
    return originOf(url) == m_origin;
}

QWebEnginePage *PlayerPage::createWindow(WebWindowType type)
{
    Q_UNUSED(type);
    return nullptr;
}

void PlayerPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                          int lineNumber, const QString &sourceID)
{
    if (!m_echoConsole) {
        return;
    }
    Q_UNUSED(level);
    std::fprintf(stderr, "console: %s (%s:%d)\n", qPrintable(message), qPrintable(sourceID), lineNumber);
    std::fflush(stderr);
}

PlayerWindow::PlayerWindow(const QUrl &playerUrl, bool echoConsole, const QString &stateReport,
                           const QString &pipPlacementPath)
    : m_pipPlacementPath(pipPlacementPath)
    , m_placement(readPipPlacement(pipPlacementPath).value_or(PipPlacement{}))
{
    auto *page = new PlayerPage(originOf(playerUrl), echoConsole, this);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    setPage(page);
    connect(page, &QWebEnginePage::titleChanged, this, [this, echoConsole](const QString &title) {
        if (title.isEmpty()) {
            return;
        }
        setWindowTitle(title);
        if (echoConsole) {
            std::fprintf(stderr, "title: %s\n", qPrintable(title));
            std::fflush(stderr);
        }
    });
    connect(page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        if (request.toggleOn() && m_pip)
            setPictureInPicture(false);
        request.toggleOn() ? showFullScreen() : showNormal();
    });
    setWindowTitle(QStringLiteral("Rivex Player"));
    resize(1280, 720);
    page->load(playerUrl);

    if (!stateReport.isEmpty()) {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, page, [page, stateReport] {
            const QString script =
                QStringLiteral("JSON.stringify(typeof window.rivexPlayerState === 'function' "
                               "? window.rivexPlayerState() : null)");
            page->runJavaScript(script, [stateReport](const QVariant &result) {
                const QByteArray line = "state: " + result.toString().toUtf8() + '\n';
                if (stateReport == u"1") {
                    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
                    std::fflush(stderr);
                    return;
                }
                // A file, for a shell whose output its starter discards (the app does).
                QFile file(stateReport);
                if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                    file.write(line);
                }
            });
        });
        timer->start(500);
    }
}

bool PlayerWindow::pictureInPictureAvailable()
{
    // A Wayland client cannot ask to stay above other windows.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QRect PlayerWindow::availableArea() const
{
    const QScreen *area = screen() ? screen() : QGuiApplication::primaryScreen();
    return area ? area->availableGeometry() : QRect(0, 0, 1280, 720);
}

void PlayerWindow::setPictureInPicture(bool on)
{
    if (on == m_pip || (on && !pictureInPictureAvailable()))
        return;
    if (on) {
        // A page in full screen leaves it first: the small window shows the whole page.
        if (isFullScreen())
            page()->triggerAction(QWebEnginePage::ExitFullScreen);
        m_restoreState = windowState() & ~Qt::WindowMinimized & ~Qt::WindowFullScreen;
        m_restoreGeometry = (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? normalGeometry()
                                                                                            : geometry();
        m_pip = true;
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setMinimumSize(kPipMinimumSize);
        setWindowState(Qt::WindowNoState);
        setGeometry(pipRect(m_placement, availableArea()));
        show();
    } else {
        rememberPlacement();
        m_pip = false;
        setWindowFlags(Qt::Window);
        setMinimumSize(0, 0);
        setGeometry(m_restoreGeometry);
        setWindowState(m_restoreState);
        show();
        raise();
        activateWindow();
    }
    emit pictureInPictureChanged(on);
}

void PlayerWindow::startMove()
{
    if (m_pip && windowHandle())
        windowHandle()->startSystemMove();
}

void PlayerWindow::startResize(Qt::Edges edges)
{
    if (m_pip && windowHandle() && edges)
        windowHandle()->startSystemResize(edges);
}

void PlayerWindow::rememberPlacement()
{
    if (!m_pip)
        return;
    m_placement = placementOf(geometry(), availableArea());
    writePipPlacement(m_pipPlacementPath, m_placement);
}

void PlayerWindow::resizeEvent(QResizeEvent *event)
{
    QWebEngineView::resizeEvent(event);
    // A picture in picture keeps the picture's shape however its edges are dragged.
    if (!m_pip || m_keepingAspect)
        return;
    const QSize shaped = pipSize(event->size().width(), availableArea());
    if (shaped != event->size()) {
        m_keepingAspect = true;
        resize(shaped);
        m_keepingAspect = false;
    }
}

void PlayerWindow::closeEvent(QCloseEvent *event)
{
    rememberPlacement();
    QWebEngineView::closeEvent(event);
}

} // namespace tarvo::shell
