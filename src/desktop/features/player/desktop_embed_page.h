#pragma once

#include "desktop/app/desktop_services.h"
#include "desktop/features/player/embed_navigation_pin.h"
#include "desktop/features/player/embed_page_timings.h"
#include "desktop/features/player/embed_script_runner.h"
#include "desktop/features/player/embed_warmup.h"
#include "desktop/features/player/embed_window_control.h"
#include "shared/models/config_model.h"
#include "shared/models/link_model.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRectF>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWindow>

#include <optional>

namespace tarvo {

// The embedded web player page: a web page of a link played inside the app's window. This is
// the screen's state and every decision it makes; the view (DesktopEmbedPage.qml) owns the web
// view and forwards the web view's events here, and runs the loads and scripts this object asks
// for through its signals.
//
// The first copy of the page loads hidden (the warm-up, EmbedWarmup) and then asks to be
// replaced by a visible copy that loads the page again. The main frame stays on the link's page
// (EmbedNavigationPin); scripts run in the page through EmbedScriptRunner; the window's full
// screen and Esc through EmbedWindowControl.
class DesktopEmbedPage : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(EmbedPageState)

    // Parameters, set by the view before start().
    Q_PROPERTY(tarvo::DesktopServices *services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(QVariant link READ linkValue WRITE setLinkValue NOTIFY linkChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(
        bool startFullscreen READ startFullscreen WRITE setStartFullscreen NOTIFY startFullscreenChanged)
    Q_PROPERTY(bool skipWarmup READ skipWarmup WRITE setSkipWarmup NOTIFY skipWarmupChanged)
    // The window whose full-screen state the page follows and changes.
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    // The page's own item: Esc leaves the page unless the focus is outside it (a dialog).
    Q_PROPERTY(QQuickItem *keyScope READ keyScope WRITE setKeyScope NOTIFY keyScopeChanged)

    // State the view draws.
    Q_PROPERTY(bool warmingUp READ warmingUp NOTIFY skipWarmupChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool configResolved READ configResolved NOTIFY configResolvedChanged)
    Q_PROPERTY(bool pageLoaded READ pageLoaded NOTIFY pageLoadedChanged)
    Q_PROPERTY(bool stopped READ stopped NOTIFY stoppedChanged)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY fullscreenChanged)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsVisibleChanged)
    // A new copy is taking this page's place (a hard reload).
    Q_PROPERTY(bool replacingRoute READ replacingRoute NOTIFY replacingRouteChanged)
    // The layers, from the state above: the web view exists only without an error once the
    // configuration lookup ended.
    Q_PROPERTY(bool showWebView READ showWebView NOTIFY layersChanged)
    Q_PROPERTY(bool showControls READ showControls NOTIFY layersChanged)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY layersChanged)
    Q_PROPERTY(bool showErrorCard READ showErrorCard NOTIFY layersChanged)
    // The trimmed title for the top bar.
    Q_PROPERTY(QString barTitle READ barTitle NOTIFY titleChanged)
    // What the web view sends: its user agent, and the Referer of its loads of the link's page.
    Q_PROPERTY(QString userAgent READ userAgent NOTIFY linkChanged)
    Q_PROPERTY(QString referer READ referer NOTIFY linkChanged)
    // The page the first load asks for (empty for HTML data).
    Q_PROPERTY(QUrl requestUrl READ requestUrl NOTIFY requestUrlChanged)
    // Where the main frame is pinned (follows the redirects of the app's own loads).
    Q_PROPERTY(QString initialUrl READ initialUrlText NOTIFY pinChanged)
    Q_PROPERTY(QString initialHost READ initialHostText NOTIFY pinChanged)
    // [{name, source}] for the web view's document-start scripts (valid once configResolved).
    Q_PROPERTY(QVariantList userScripts READ userScripts NOTIFY userScriptsChanged)
    // Scripts can be run in the page at run time (false once the view said it cannot).
    Q_PROPERTY(
        bool runtimeScriptsAvailable READ runtimeScriptsAvailable NOTIFY runtimeScriptsAvailableChanged)

public:
    using NavigationType = EmbedNavigationPin::NavigationType;

    static inline const QString kDefaultUserAgent = QStringLiteral(
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/17.0 Safari/605.1.15");
    static inline const QString kInvalidUrl = QStringLiteral("Invalid URL");
    // The link's own load ended without a page (the engine only says "aborted").
    static inline const QString kNothingToShow =
        QStringLiteral("This address sends no page to show (a download or an empty answer)");

    explicit DesktopEmbedPage(QObject *parent = nullptr);
    ~DesktopEmbedPage() override;

    // The waits every new page uses.
    static void setDefaultTimings(EmbedPageTimings timings);
    void setTimings(EmbedPageTimings timings);

    DesktopServices *services() const { return m_services; }
    void setServices(DesktopServices *services);
    QVariant linkValue() const;
    void setLinkValue(const QVariant &value);
    void setLink(LinkModel link);
    const LinkModel &link() const { return m_link; }
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool startFullscreen() const { return m_startFullscreen; }
    void setStartFullscreen(bool on);
    bool skipWarmup() const { return m_skipWarmup; }
    void setSkipWarmup(bool on);
    QWindow *window() const { return m_window.window(); }
    void setWindow(QWindow *window);
    QQuickItem *keyScope() const { return m_keyScope; }
    void setKeyScope(QQuickItem *scope);

    bool warmingUp() const { return !m_skipWarmup; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error.value_or(QString()); }
    bool configResolved() const { return m_configResolved; }
    bool pageLoaded() const { return m_pageLoaded; }
    bool stopped() const { return m_stopped; }
    bool fullscreen() const { return m_window.fullscreen(); }
    bool controlsVisible() const { return m_controlsVisible; }
    bool replacingRoute() const { return m_replacingRoute; }
    bool showWebView() const { return !m_error && m_configResolved; }
    bool showControls() const { return !warmingUp() && !m_error; }
    bool showSpinner() const { return m_loading || (warmingUp() && !m_error); }
    bool showErrorCard() const { return !warmingUp() && m_error.has_value(); }
    QString barTitle() const { return m_title.trimmed(); }
    QString userAgent() const;
    QString referer() const;
    QUrl requestUrl() const { return m_requestUrl; }
    QString initialUrlText() const { return m_pin.url().value_or(QString()); }
    QString initialHostText() const { return m_pin.host().value_or(QString()); }
    const std::optional<QString> &initialUrl() const { return m_pin.url(); }
    const std::optional<QString> &initialHost() const { return m_pin.host(); }
    QVariantList userScripts() const;
    const std::optional<ConfigModel> &config() const { return m_config; }
    bool runtimeScriptsAvailable() const { return m_scripts.available(); }
    int injectionGeneration() const { return m_scripts.generation(); }

    // The web view's box: 16:9, as large as fits, centred in the available area.
    Q_INVOKABLE static QRectF videoBox(qreal width, qreal height);

    // The screen's start, after the parameters are set.
    Q_INVOKABLE void start();
    // The screen's end (the view calls it when the route goes away; again is harmless).
    Q_INVOKABLE void dispose();

    // Web view events.
    Q_INVOKABLE void webViewCreated();
    // The web view went away (an error card took its place, or the page is closing): scripts
    // still waiting for it end without a result.
    Q_INVOKABLE void webViewGone();
    Q_INVOKABLE void loadStarted(const QUrl &url);
    // The main frame's load succeeded.
    Q_INVOKABLE void loadStopped();
    // The main frame's load was cut short ("aborted", net error -3, or stopped).
    Q_INVOKABLE void loadAborted(const QUrl &url);
    Q_INVOKABLE void progressChanged(int percent);
    // A failed load of the main frame (other frames' errors never reach here).
    Q_INVOKABLE void mainFrameError(const QString &description);
    // A page's request for a new window: always refused (returns false).
    Q_INVOKABLE bool newWindowRequested();
    // Whether a navigation may go ahead (`type`: the engine's navigation type). A refused one
    // of the main frame reloads the link's content shortly after.
    Q_INVOKABLE bool navigationRequested(const QUrl &url, bool mainFrame, int type);
    // The result of a script asked for through scriptRequested.
    Q_INVOKABLE void scriptFinished(int id, const QVariant &result);
    // The web view could not run a script; `notImplemented` when it cannot run any.
    Q_INVOKABLE void scriptFailed(int id, bool notImplemented);

    // User actions.
    Q_INVOKABLE void pointerActivity();
    Q_INVOKABLE void hardReload();
    Q_INVOKABLE void toggleFullscreen();
    Q_INVOKABLE void stopAndPop();

    // The flows, awaitable (tests wait for them).
    QCoro::Task<> resolveEmbedConfig();
    QCoro::Task<> injectBaseStyle();
    QCoro::Task<> injectCustomScript();
    QCoro::Task<std::optional<QVariant>> evaluateJavascript(const QString &source);
    QCoro::Task<> stopWebViewPlayback(bool runStopScript = true);
    QCoro::Task<> stopAndPopFlow();
    void reloadOriginalContent();

signals:
    void servicesChanged();
    void linkChanged();
    void titleChanged();
    void startFullscreenChanged();
    void skipWarmupChanged();
    void windowChanged();
    void keyScopeChanged();
    void loadingChanged();
    void errorChanged();
    void configResolvedChanged();
    void pageLoadedChanged();
    void stoppedChanged();
    void fullscreenChanged();
    void controlsVisibleChanged();
    void replacingRouteChanged();
    void layersChanged();
    void requestUrlChanged();
    void pinChanged();
    void userScriptsChanged();
    void runtimeScriptsAvailableChanged();
    // For the view's web view.
    void loadUrlRequested(const QUrl &url);
    void loadHtmlRequested(const QString &html, const QUrl &baseUrl);
    void scriptRequested(int id, const QString &source);
    // For the view's navigator: replace this route, without a transition, by a page with these
    // parameters; close this route.
    void replaceRequested(const QVariantMap &properties);
    void closeRequested();

private:
    void initWebView();
    void loadContent();
    void startHideTimer();
    void show();
    void finishWarmup();
    void replaceRouteForHardReload();
    void recoverFromBlockedRedirect();
    // A load that ended in failure: the warm-up ends, the visible copy shows the error card.
    void failLoad(const QString &description);
    bool active() const { return !m_disposed && !m_stopped; }
    QCoro::Task<> onLoadStop();
    QCoro::Task<> onProgressDone();
    QCoro::Task<> injectCustomScriptForLoad();

    void setLoading(bool on);
    void setError(std::optional<QString> error);
    void setPageLoaded(bool on);
    void setControlsVisible(bool on);

    EmbedPageTimings m_timings;
    QPointer<DesktopServices> m_services;
    LinkModel m_link;
    QString m_title;
    bool m_startFullscreen = false;
    bool m_skipWarmup = false;
    QPointer<QQuickItem> m_keyScope;

    EmbedNavigationPin m_pin;
    EmbedScriptRunner m_scripts;
    EmbedWarmup m_warmup;
    EmbedWindowControl m_window;

    bool m_started = false;
    bool m_disposed = false;
    QUrl m_requestUrl;
    std::optional<QString> m_initialData;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_configResolved = false;
    std::optional<ConfigModel> m_config;
    bool m_pageLoaded = false;
    bool m_stopped = false;
    bool m_replacingRoute = false;
    bool m_controlsVisible = true;
    QTimer m_hideTimer;
    // Loads started and ended, and the load whose end last started the custom script loop.
    int m_loadSerial = 0;
    int m_loadEnds = 0;
    int m_injectedLoad = -1;
};

} // namespace tarvo
