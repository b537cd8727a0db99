/*
 * Builds the player's browser window and wires it to the desktop. A PlayerPage loads only the
 * player server's origin and refuses pop-ups and permissions. The PageBridge is published to it
 * over a web channel, and its checked reports feed the idle-inhibit rule and, when there is a bus,
 * the MPRIS service, whose requests return to the page as commands. The window also switches to a
 * frameless, always-on-top picture in picture whose corner and width are read at start and saved
 * on leaving it or closing.
 */
#include "player_shell/player_window.h"

#include "player_shell/idle_inhibit_rule.h"
#include "player_shell/mpris_service.h"
#include "player_shell/page_bridge.h"
#include "player_shell/screen_inhibitor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWindow>

#include <cstdio>

namespace tarvo::shell {

namespace {

// Keeps only scheme, host and port, so path and query never take part in the origin check; an
// address without a port has port −1 on both sides of the comparison.
QUrl originOf(const QUrl &url) {
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin;
}

// Makes the published object window.rivexShell and tells the page it is there.
constexpr char kBridgeBootstrap[] = R"js(
(function () {
  if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel !== 'function') return;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var object = channel.objects[%1];
    if (!object) return;
    Object.defineProperty(window, 'rivexShell', {value: object, writable: false, configurable: false});
    window.dispatchEvent(new Event('rivexshellready'));
  });
})();
)js";

} // namespace

void installPageBridge(QWebEnginePage *page, PageBridge *bridge) {
    auto *channel = new QWebChannel(page);
    channel->registerObject(QString::fromLatin1(PageBridge::kObjectName), bridge);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);

    // Qt's client side of the channel, from its resources.
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // Without the client script the channel is set but never opened, and the page gets no
    // rivexShell.
    if (!client.open(QIODevice::ReadOnly)) {
        qWarning("rivex-player-shell: the web channel's script is missing; the page runs on its own");
        return;
    }
    QWebEngineScript script;
    script.setName(QStringLiteral("rivex-shell-bridge"));
    // The client library comes first so that QWebChannel is defined when the bootstrap runs; %1
    // becomes the quoted object name.
    script.setSourceCode(
        QString::fromUtf8(client.readAll()) +
        QString::fromLatin1(kBridgeBootstrap)
            .arg(QLatin1Char('\'') + QLatin1String(PageBridge::kObjectName) + QLatin1Char('\'')));
    // Injected at document creation, before any page script; the object itself arrives later,
    // together with the rivexshellready event.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    // Frames inside the page (an embedded player) are not ours: they get no bridge.
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
}

bool isAddressOf(const QString &title, const QUrl &playerUrl) {
    const QUrl asAddress = QUrl::fromUserInput(title.trimmed());
    return (asAddress.isValid() && asAddress.host() == playerUrl.host() &&
            asAddress.port() == playerUrl.port()) ||
           title.contains(QLatin1String("token="));
}

bool isLoopbackPlayerUrl(const QUrl &url) {
    return url.isValid() && url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost")) &&
           url.port() > 0 && url.userInfo().isEmpty();
}

PlayerPage::PlayerPage(QUrl allowedOrigin, bool echoConsole, QObject *parent)
    : QWebEnginePage(parent)
    , m_origin(std::move(allowedOrigin))
    , m_echoConsole(echoConsole) {
    // Permissions the page might ask for (camera, location, notifications) are all refused.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &securityOrigin, Feature feature) {
                setFeaturePermission(securityOrigin, feature, PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.accept(); });
}

bool PlayerPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) {
    Q_UNUSED(type);
    // Frames inside the page (an embedded video) may go anywhere; the window itself stays
    // on the player server.
    if (!isMainFrame) {
        return true;
    }
    // A main-frame load is allowed only when scheme, host and port all match the player's, so the
    // same host on another port is refused.
    return originOf(url) == m_origin;
}

QWebEnginePage *PlayerPage::createWindow(WebWindowType type) {
    Q_UNUSED(type);
    // Returning no page means nothing opens when a link or script asks for a new window.
    return nullptr;
}

void PlayerPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                          int lineNumber, const QString &sourceID) {
    if (!m_echoConsole) {
        return;
    }
    Q_UNUSED(level);
    std::fprintf(stderr, "console: %s (%s:%d)\n", qPrintable(message), qPrintable(sourceID), lineNumber);
    std::fflush(stderr);
}

// A missing or rejected placement file gives the default, bottom-right at 480 wide. The idle rule
// is made before joinDesktop, which connects to it, and the report handler is set after it, so
// m_mpris is already set or, without a bus, stays null.
PlayerWindow::PlayerWindow(const QUrl &playerUrl, bool echoConsole, const QString &stateReport,
                           std::optional<QDBusConnection> bus, const QString &pipPlacementPath)
    : m_pipPlacementPath(pipPlacementPath)
    , m_placement(readPipPlacement(pipPlacementPath).value_or(PipPlacement{})) {
    auto *page = new PlayerPage(originOf(playerUrl), echoConsole, this);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    setPage(page);
    m_bridge = new PageBridge(this);
    m_bridge->setPictureInPictureAvailable(pictureInPictureAvailable());
    connect(m_bridge, &PageBridge::asked, this, [this](const QString &name) {
        if (name == u"pip")
            setPictureInPicture(!m_pip);
        else if (name == u"move")
            startMove();
    });
    connect(this, &PlayerWindow::pictureInPictureChanged, m_bridge, &PageBridge::setPictureInPicture);
    installPageBridge(page, m_bridge);
    m_idleRule = new IdleInhibitRule(this);
    if (bus && bus->isConnected()) {
        joinDesktop(*bus);
    }
    m_bridge->setReportHandler([this](const PlaybackReport &report) {
        m_idleRule->setState(report.state);
        if (m_mpris) {
            m_mpris->update(report);
        }
    });
    connect(page, &QWebEnginePage::titleChanged, this, [this, echoConsole, playerUrl](const QString &title) {
        // Until the page has a title of its own the engine offers its address, which holds
        // the session's token: every program on the desktop can read a window's title.
        if (title.isEmpty() || isAddressOf(title, playerUrl)) {
            return;
        }
        setWindowTitle(title);
        if (echoConsole) {
            std::fprintf(stderr, "title: %s\n", qPrintable(title));
            std::fflush(stderr);
        }
    });
    connect(page, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        // In picture in picture, a full-screen request first restores the normal window, bringing
        // its flags and geometry back before it fills the screen.
        if (request.toggleOn() && m_pip)
            setPictureInPicture(false);
        request.toggleOn() ? showFullScreen() : showNormal();
    });
    setWindowTitle(QStringLiteral("Rivex Player"));
    resize(1280, 720);
    page->load(playerUrl);

    if (!stateReport.isEmpty()) {
        auto *timer = new QTimer(this);
        // Every 500 ms the page's rivexPlayerState() is asked for; its JSON text, or null when the
        // page has none, becomes one line.
        connect(timer, &QTimer::timeout, page, [page, stateReport] {
            const QString script =
                QStringLiteral("JSON.stringify(typeof window.rivexPlayerState === 'function' "
                               "? window.rivexPlayerState() : null)");
            page->runJavaScript(script, [stateReport](const QVariant &result) {
                const QByteArray line = "state: " + result.toString().toUtf8() + '\n';
                // The value 1 means stderr; any other value is taken as a file path and appended
                // to.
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

bool PlayerWindow::pictureInPictureAvailable() {
    // A Wayland client cannot ask to stay above other windows.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Falls back to the primary screen and, with no screen at all, to a 1280×720 area at the origin.
QRect PlayerWindow::availableArea() const {
    const QScreen *area = screen() ? screen() : QGuiApplication::primaryScreen();
    return area ? area->availableGeometry() : QRect(0, 0, 1280, 720);
}

void PlayerWindow::setPictureInPicture(bool on) {
    // Asking for the mode already in effect does nothing, and so does asking to enter where it is
    // unavailable.
    if (on == m_pip || (on && !pictureInPictureAvailable()))
        return;
    if (on) {
        // A page in full screen leaves it first: the small window shows the whole page.
        if (isFullScreen())
            page()->triggerAction(QWebEnginePage::ExitFullScreen);
        // Minimized and full screen are dropped from the state to restore, so on leaving, a
        // maximized window returns maximized and anything else returns normal.
        m_restoreState = windowState() & ~Qt::WindowMinimized & ~Qt::WindowFullScreen;
        // While the window is maximized or full screen, geometry() is the whole screen, so the
        // normal geometry is kept instead.
        m_restoreGeometry =
            (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? normalGeometry() : geometry();
        m_pip = true;
        // Changing window flags hides the window, hence the show() that follows.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setMinimumSize(kPipMinimumSize);
        setWindowState(Qt::WindowNoState);
        setGeometry(pipRect(m_placement, availableArea()));
        show();
    } else {
        // Saved while m_pip is still true, since rememberPlacement does nothing otherwise.
        rememberPlacement();
        m_pip = false;
        setWindowFlags(Qt::Window);
        setMinimumSize(0, 0);
        // Geometry is set before state, so a maximized window gets its old normal size back
        // underneath.
        setGeometry(m_restoreGeometry);
        setWindowState(m_restoreState);
        show();
        raise();
        activateWindow();
    }
    emit pictureInPictureChanged(on);
}

void PlayerWindow::startMove() {
    if (m_pip && windowHandle())
        windowHandle()->startSystemMove();
}

void PlayerWindow::startResize(Qt::Edges edges) {
    if (m_pip && windowHandle() && edges)
        windowHandle()->startSystemResize(edges);
}

void PlayerWindow::rememberPlacement() {
    if (!m_pip)
        return;
    m_placement = placementOf(geometry(), availableArea());
    // A failed write is ignored; the placement is still kept in memory for this run.
    writePipPlacement(m_pipPlacementPath, m_placement);
}

void PlayerWindow::resizeEvent(QResizeEvent *event) {
    QWebEngineView::resizeEvent(event);
    // A picture in picture keeps the picture's shape however its edges are dragged.
    if (!m_pip || m_keepingAspect)
        return;
    // Width leads: dragging to 600×400 on a 1920×1040 area gives 600×338, since (5400 + 8) / 16 =
    // 338.
    const QSize shaped = pipSize(event->size().width(), availableArea());
    if (shaped != event->size()) {
        // Set around the resize, so the resize event it raises returns early instead of reshaping
        // again.
        m_keepingAspect = true;
        resize(shaped);
        m_keepingAspect = false;
    }
}

PlayerWindow::~PlayerWindow() {
    // Nothing stays held past the window, whatever the page last said.
    m_idleRule->close();
}

void PlayerWindow::joinDesktop(const QDBusConnection &bus) {
    // Starts with no window id; the id is looked up each time a hold begins.
    m_inhibitor = new ScreenInhibitor(bus, QString(), QStringLiteral("Playing a match"));
    m_inhibitor->setParent(this);
    connect(m_idleRule, &IdleInhibitRule::holdChanged, m_inhibitor, [this](bool hold) {
        if (hold) {
            m_inhibitor->setWindow(portalWindowId());
        }
        m_inhibitor->setWanted(hold);
    });

    m_mpris = new MprisService(bus, this);
    // On failure the service still exists and still gets reports, but it announces nothing because
    // it is not published.
    if (!m_mpris->publish(QCoreApplication::applicationPid())) {
        qWarning("rivex-player-shell: the media player name is taken or the bus refused it");
    }
    connect(m_mpris, &MprisService::commandRequested, m_bridge, &PageBridge::send);
    connect(m_mpris, &MprisService::raiseRequested, this, [this] {
        if (isMinimized()) {
            showNormal();
        }
        raise();
        activateWindow();
    });
    // Quit closes the window, so closeEvent saves the placement and releases any hold.
    connect(m_mpris, &MprisService::quitRequested, this, &QWidget::close);
}

QString PlayerWindow::portalWindowId() {
    if (QGuiApplication::platformName() == u"xcb") {
        // X11 windows are named as x11: followed by the window id in hex, for example x11:3a00007;
        // other platforms get an empty id.
        return QStringLiteral("x11:%1").arg(quintptr(winId()), 0, 16);
    }
    return {};
}

void PlayerWindow::closeEvent(QCloseEvent *event) {
    rememberPlacement();
    m_idleRule->close();
    QWebEngineView::closeEvent(event);
}

} // namespace tarvo::shell
