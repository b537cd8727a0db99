#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tarvo::shell {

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
    PlayerWindow(const QUrl &playerUrl, bool echoConsole, const QString &stateReport = {});
};

// True for an http URL on this machine's loopback address with a port.
bool isLoopbackPlayerUrl(const QUrl &url);

} // namespace tarvo::shell
