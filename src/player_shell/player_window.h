#pragma once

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
    PlayerWindow(const QUrl &playerUrl, bool echoConsole, const QString &stateReport = {},
                 std::optional<QDBusConnection> bus = std::nullopt);
    ~PlayerWindow() override;

    PageBridge *bridge() const { return m_bridge; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void joinDesktop(const QDBusConnection &bus);
    // The window as the desktop portal names a parent window; empty where it has no form.
    QString portalWindowId();

    PageBridge *m_bridge = nullptr;
    IdleInhibitRule *m_idleRule = nullptr;
    ScreenInhibitor *m_inhibitor = nullptr;
    MprisService *m_mpris = nullptr;
};

// Publishes `bridge` to the main frame of `page` over a QWebChannel, with the script that
// makes it window.rivexShell there.
void installPageBridge(QWebEnginePage *page, PageBridge *bridge);

// True when a window title is (a form of) the player page's address rather than a title.
bool isAddressOf(const QString &title, const QUrl &playerUrl);

// True for an http URL on this machine's loopback address with a port.
bool isLoopbackPlayerUrl(const QUrl &url);

} // namespace tarvo::shell
