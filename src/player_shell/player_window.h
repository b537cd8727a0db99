#pragma once

#include "player_shell/pip_layout.h"

#include <QDBusConnection>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>

namespace tarvo::shell {

class IdleInhibitRule;
class MprisService;
class PageBridge;
class ScreenInhibitor;

// The page of a player window: stays on the player server's origin and opens no popups.
class PlayerPage : public QWebEnginePage {
    Q_OBJECT
public:
    PlayerPage(QUrl allowedOrigin, bool echoConsole, QObject *parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    QUrl m_origin;
    bool m_echoConsole;
};

// The one window of the player shell.
class PlayerWindow : public QWebEngineView {
    Q_OBJECT
public:
    // `stateReport` (tests only): every 500 ms the page's window.rivexPlayerState() as a
    // line "state: JSON", to standard error when it is "1", else appended to that file.
    // `bus`: the session bus, where the window keeps the screen on while it plays and is an
    // MPRIS media player; none when there is no session bus.
    // `pipPlacementPath`: where the picture-in-picture size and corner are remembered.
    PlayerWindow(const QUrl &playerUrl, bool echoConsole, const QString &stateReport = {},
                 std::optional<QDBusConnection> bus = std::nullopt,
                 const QString &pipPlacementPath = defaultPipPlacementPath());
    ~PlayerWindow() override;

    PageBridge *bridge() const { return m_bridge; }

    // Picture in picture: the window shrinks to a small frameless 16:9 window that stays on
    // top of the others, in the corner and at the size it had last time; leaving it puts the
    // window back where and as it was. Not where the windowing system lets no client keep
    // itself on top (Wayland).
    static bool pictureInPictureAvailable();
    bool isPictureInPicture() const { return m_pip; }
    void setPictureInPicture(bool on);
    // The placement a picture in picture would take now (the remembered one, or the default).
    PipPlacement pipPlacement() const { return m_placement; }

    // Moves or resizes the frameless picture in picture as its title bar or edges would.
    void startMove();
    void startResize(Qt::Edges edges);

signals:
    void pictureInPictureChanged(bool on);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void joinDesktop(const QDBusConnection &bus);
    // The window as the desktop portal names a parent window; empty where it has no form.
    QString portalWindowId();
    QRect availableArea() const;
    void rememberPlacement();

    PageBridge *m_bridge = nullptr;
    IdleInhibitRule *m_idleRule = nullptr;
    ScreenInhibitor *m_inhibitor = nullptr;
    MprisService *m_mpris = nullptr;

    QString m_pipPlacementPath;
    PipPlacement m_placement;
    bool m_pip = false;
    bool m_keepingAspect = false;
    // The window as it was before the picture in picture.
    QRect m_restoreGeometry;
    Qt::WindowStates m_restoreState;
};

// Publishes `bridge` to the main frame of `page` over a QWebChannel, with the script that
// makes it window.rivexShell there.
void installPageBridge(QWebEnginePage *page, PageBridge *bridge);

// True when a window title is (a form of) the player page's address rather than a title.
bool isAddressOf(const QString &title, const QUrl &playerUrl);

// True for an http URL on this machine's loopback address with a port.
bool isLoopbackPlayerUrl(const QUrl &url);

} // namespace tarvo::shell
