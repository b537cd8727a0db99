#pragma once

#include "player_shell/pip_layout.h"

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
    // `pipPlacementPath`: where the picture-in-picture size and corner are remembered.
    PlayerWindow(const QUrl &playerUrl, bool echoConsole, const QString &stateReport = {},
                 const QString &pipPlacementPath = defaultPipPlacementPath());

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
    QRect availableArea() const;
    void rememberPlacement();

    QString m_pipPlacementPath;
    PipPlacement m_placement;
    bool m_pip = false;
    bool m_keepingAspect = false;
    // The window as it was before the picture in picture.
    QRect m_restoreGeometry;
    Qt::WindowStates m_restoreState;
};

// True for an http URL on this machine's loopback address with a port.
bool isLoopbackPlayerUrl(const QUrl &url);

} // namespace tarvo::shell
