#pragma once

#include "desktop/app/desktop_services.h"
#include "shared/models/config_model.h"
#include "shared/models/link_model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QRectF>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWindow>

#include <chrono>
#include <memory>
#include <optional>

namespace tarvo {

// Every wait of the embedded page (tests shorten them).
struct EmbedPageTimings {
    std::chrono::milliseconds warmup{3000};
    std::chrono::milliseconds reveal{500};
    std::chrono::milliseconds hideControls{4000};
    std::chrono::milliseconds configWait{3000};
    std::chrono::milliseconds recoveryDelay{120};
    std::chrono::milliseconds recoveryWindow{2000};
    std::chrono::milliseconds injectSettle{900};
    // Before the next attempt: base + step × attempt number.
    std::chrono::milliseconds injectBackoffBase{500};
    std::chrono::milliseconds injectBackoffStep{250};
    int injectAttempts = 6;
};

// The embedded web player page: a web page of a link played inside the app's window. This is
// the screen's state and every decision it makes; the view (DesktopEmbedPage.qml) owns the web
// view and forwards the web view's events here, and runs the loads and scripts this object asks
// for through its signals.
//
// The first copy of the page loads hidden (the warm-up) and then asks to be replaced by a
// visible copy that loads the page again. The main frame stays on the link's page.
class DesktopEmbedPage : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(EmbedPageState)

    // Parameters, set by the view before start().
    Q_PROPERTY(tarvo::DesktopServices *services READ services WRITE setServices NOTIFY paramsChanged)
    Q_PROPERTY(QVariant link READ linkValue WRITE setLinkValue NOTIFY paramsChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY paramsChanged)
    Q_PROPERTY(bool startFullscreen READ startFullscreen WRITE setStartFullscreen NOTIFY paramsChanged)
    Q_PROPERTY(bool skipWarmup READ skipWarmup WRITE setSkipWarmup NOTIFY paramsChanged)
    // The window whose full-screen state the page follows and changes.
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY paramsChanged)

    // State the view draws.
    Q_PROPERTY(bool warmingUp READ warmingUp NOTIFY paramsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool configResolved READ configResolved NOTIFY changed)
    Q_PROPERTY(bool pageLoaded READ pageLoaded NOTIFY changed)
    Q_PROPERTY(bool stopped READ stopped NOTIFY changed)
    Q_PROPERTY(bool fullscreen READ fullscreen NOTIFY changed)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
    // A new copy is taking this page's place (a hard reload).
    Q_PROPERTY(bool replacingRoute READ replacingRoute NOTIFY changed)
    // The web view exists only without an error once the configuration lookup ended.
    Q_PROPERTY(bool showWebView READ showWebView NOTIFY changed)
    Q_PROPERTY(bool showControls READ showControls NOTIFY changed)
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    Q_PROPERTY(bool showErrorCard READ showErrorCard NOTIFY changed)
    // The trimmed title for the top bar.
    Q_PROPERTY(QString barTitle READ barTitle NOTIFY paramsChanged)
    // What the web view sends: its user agent, and the Referer of its loads of the link's page.
    Q_PROPERTY(QString userAgent READ userAgent NOTIFY paramsChanged)
    Q_PROPERTY(QString referer READ referer NOTIFY paramsChanged)
    // The page the first load asks for (empty for HTML data).
    Q_PROPERTY(QUrl requestUrl READ requestUrl NOTIFY changed)
    // Where the main frame is pinned.
    Q_PROPERTY(QString initialUrl READ initialUrlText NOTIFY changed)
    Q_PROPERTY(QString initialHost READ initialHostText NOTIFY changed)
    // [{name, source}] for the web view's document-start scripts (valid once configResolved).
    Q_PROPERTY(QVariantList userScripts READ userScripts NOTIFY changed)

public:
    static inline const QString kDefaultUserAgent = QStringLiteral(
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/17.0 Safari/605.1.15");
    static inline const QString kInvalidUrl = QStringLiteral("Invalid URL");

    explicit DesktopEmbedPage(QObject *parent = nullptr);
    ~DesktopEmbedPage() override;

    // The waits every new page uses.
    static void setDefaultTimings(EmbedPageTimings timings);
    void setTimings(EmbedPageTimings timings) { m_timings = timings; }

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
    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);

    bool warmingUp() const { return !m_skipWarmup; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error.value_or(QString()); }
    bool configResolved() const { return m_configResolved; }
    bool pageLoaded() const { return m_pageLoaded; }
    bool stopped() const { return m_stopped; }
    bool fullscreen() const { return m_fullscreen; }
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
    QString initialUrlText() const { return m_initialUrl.value_or(QString()); }
    QString initialHostText() const { return m_initialHost.value_or(QString()); }
    const std::optional<QString> &initialUrl() const { return m_initialUrl; }
    const std::optional<QString> &initialHost() const { return m_initialHost; }
    QVariantList userScripts() const;
    const std::optional<ConfigModel> &config() const { return m_config; }
    bool runtimeScriptsAvailable() const { return m_runtimeScriptsAvailable; }
    int injectionGeneration() const { return m_injectionGeneration; }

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
    Q_INVOKABLE void loadStarted();
    Q_INVOKABLE void loadStopped();
    Q_INVOKABLE void progressChanged(int percent);
    // A failed load of the main frame (other frames' errors never reach here).
    Q_INVOKABLE void mainFrameError(const QString &description);
    // A page's request for a new window: always refused (returns false).
    Q_INVOKABLE bool newWindowRequested();
    // Whether a navigation may go ahead; a refused one of the main frame reloads the link's
    // content shortly after.
    Q_INVOKABLE bool navigationRequested(const QUrl &url, bool mainFrame, bool linkActivation);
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
    // `source` is handed to the view before the first wait and not read after it.
    QCoro::Task<std::optional<QVariant>> evaluateJavascript(const QString &source);
    QCoro::Task<> stopWebViewPlayback(bool runStopScript = true);
    QCoro::Task<> stopAndPopFlow();
    void reloadOriginalContent();

signals:
    void paramsChanged();
    void changed();
    // For the view's web view.
    void loadUrlRequested(const QUrl &url);
    void loadHtmlRequested(const QString &html, const QUrl &baseUrl);
    void scriptRequested(int id, const QString &source);
    // For the view's navigator: replace this route, without a transition, by a page with these
    // parameters; close this route.
    void replaceRequested(const QVariantMap &properties);
    void closeRequested();

protected:
    // Esc anywhere in the window leaves the page.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();
    void initWebView();
    void loadContent();
    void startHideTimer();
    void show();
    QCoro::Task<> finishWarmupAndReveal();
    void replaceRouteForHardReload();
    void recoverFromBlockedRedirect();
    void setWindowFullscreen(bool on);
    void onWindowVisibility(QWindow::Visibility visibility);
    bool active() const { return !m_disposed && !m_stopped; }
    QCoro::Task<> onLoadStop();
    QCoro::Task<> onProgressDone();
    QCoro::Task<> injectCustomScriptForLoad();

    struct PendingScript;

    EmbedPageTimings m_timings;
    QPointer<DesktopServices> m_services;
    LinkModel m_link;
    QString m_title;
    bool m_startFullscreen = false;
    bool m_skipWarmup = false;
    QPointer<QWindow> m_window;
    QMetaObject::Connection m_windowConnection;

    bool m_started = false;
    bool m_disposed = false;
    bool m_controller = false;
    QUrl m_requestUrl;
    std::optional<QString> m_initialData;
    std::optional<QString> m_initialUrl;
    std::optional<QString> m_initialHost;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_configResolved = false;
    std::optional<ConfigModel> m_config;
    bool m_pageLoaded = false;
    bool m_stopped = false;
    bool m_fullscreen = false;
    bool m_replacingRoute = false;
    bool m_warmupFinished = false;
    bool m_controlsVisible = true;
    QTimer m_hideTimer;
    QTimer m_warmupTimer;
    std::optional<QDateTime> m_lastRedirectRecovery;
    int m_injectionGeneration = 0;
    // Loads started, and the load whose end last started the custom script loop.
    int m_loadSerial = 0;
    int m_injectedLoad = -1;
    bool m_runtimeScriptsAvailable = true;
    int m_nextScriptId = 0;
    QHash<int, std::shared_ptr<PendingScript>> m_pendingScripts;
};

} // namespace tarvo
