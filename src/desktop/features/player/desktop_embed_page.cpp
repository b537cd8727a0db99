/*
 * Keeps the state of the embedded web player screen and makes each of its decisions. The view
 * forwards its web view's events to the invokable handlers here, and carries out the loads and
 * scripts that the signals ask for. start() checks the link, pins the main frame to it and begins
 * the configuration lookup and, unless skipWarmup is set, the warm-up; webViewCreated() then
 * issues the first load. Load events raise two counters, m_loadSerial and m_loadEnds, so delayed
 * work can tell whether its load is still current. Nearly every handler is gated on active()
 * (neither disposed nor stopped), so after a stop or dispose later events are ignored.
 */
#include "desktop/features/player/desktop_embed_page.h"

#include "desktop/app/qml_json.h"
#include "desktop/features/player/desktop_embed_scripts.h"
#include "desktop/features/player/embed_config_lookup.h"

namespace tarvo {

namespace {

// A function-local static built on first use; setDefaultTimings overwrites it in place, and each
// page constructed afterwards copies it.
EmbedPageTimings &defaultTimings() {
    static EmbedPageTimings timings;
    return timings;
}

// Base URL for HTML data loads and for the blank page loaded on stop.
const QUrl kAboutBlank(QStringLiteral("about:blank"));

} // namespace

DesktopEmbedPage::DesktopEmbedPage(QObject *parent)
    : QObject(parent) {
    // Copies the defaults, so a later setDefaultTimings does not reach this page; only setTimings
    // does.
    setTimings(defaultTimings());
    m_hideTimer.setSingleShot(true);
    // Hides the controls only while active, so a timeout that arrives after a stop leaves them as
    // they are.
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        if (active()) {
            setControlsVisible(false);
        }
    });
    // When the warm-up says the page should be revealed, the hidden copy does not show itself: it
    // asks to be replaced by a visible copy that has skipWarmup set.
    connect(&m_warmup, &EmbedWarmup::revealDue, this, [this] {
        if (active()) {
            replaceRouteForHardReload();
        }
    });
    connect(&m_pin, &EmbedNavigationPin::pinChanged, this, &DesktopEmbedPage::pinChanged);
    connect(&m_scripts, &EmbedScriptRunner::scriptRequested, this, &DesktopEmbedPage::scriptRequested);
    connect(&m_scripts, &EmbedScriptRunner::availableChanged, this,
            &DesktopEmbedPage::runtimeScriptsAvailableChanged);
    connect(&m_window, &EmbedWindowControl::fullscreenChanged, this, &DesktopEmbedPage::fullscreenChanged);
    // Esc closes through the same flow as the stop action: stop script, blank page, then
    // closeRequested.
    connect(&m_window, &EmbedWindowControl::escapePressed, this, [this] {
        if (!m_disposed) {
            stopAndPop();
        }
    });
}

DesktopEmbedPage::~DesktopEmbedPage() {
    // The view goes with this object: nothing more is asked of its web view, and flows waiting
    // for one of its scripts end now.
    webViewGone();
    dispose();
}

void DesktopEmbedPage::setDefaultTimings(EmbedPageTimings timings) {
    defaultTimings() = timings;
}

// The script runner gets the same timings. start() and the lookup read warmup, reveal and
// configWait from m_timings, so call this before start() for them to apply.
void DesktopEmbedPage::setTimings(EmbedPageTimings timings) {
    m_timings = timings;
    m_scripts.setTimings(timings);
}

void DesktopEmbedPage::setServices(DesktopServices *services) {
    if (m_services != services) {
        m_services = services;
        emit servicesChanged();
    }
}

QVariant DesktopEmbedPage::linkValue() const {
    return toVariantMap(m_link.toJson());
}

// The QML map goes through JSON into a LinkModel; setLink emits linkChanged every time, even when
// the link is unchanged.
void DesktopEmbedPage::setLinkValue(const QVariant &value) {
    setLink(LinkModel::fromJson(fromVariantMap(value.toMap())));
}

void DesktopEmbedPage::setLink(LinkModel link) {
    m_link = std::move(link);
    emit linkChanged();
}

void DesktopEmbedPage::setTitle(const QString &title) {
    if (m_title != title) {
        m_title = title;
        emit titleChanged();
    }
}

void DesktopEmbedPage::setStartFullscreen(bool on) {
    if (m_startFullscreen != on) {
        m_startFullscreen = on;
        emit startFullscreenChanged();
    }
}

void DesktopEmbedPage::setSkipWarmup(bool on) {
    if (m_skipWarmup != on) {
        m_skipWarmup = on;
        emit skipWarmupChanged();
        // layersChanged as well, because warmingUp() is !m_skipWarmup and showControls,
        // showSpinner and showErrorCard all read it.
        emit layersChanged();
    }
}

void DesktopEmbedPage::setWindow(QWindow *window) {
    QWindow *before = m_window.window();
    m_window.setWindow(window);
    // Compares what m_window reports before and after, so the notification follows the window the
    // control actually holds.
    if (m_window.window() != before) {
        emit windowChanged();
    }
}

void DesktopEmbedPage::setKeyScope(QQuickItem *scope) {
    if (m_keyScope != scope) {
        m_keyScope = scope;
        m_window.setKeyScope(scope);
        emit keyScopeChanged();
    }
}

void DesktopEmbedPage::setLoading(bool on) {
    if (m_loading != on) {
        m_loading = on;
        emit loadingChanged();
        emit layersChanged();
    }
}

void DesktopEmbedPage::setError(std::optional<QString> error) {
    if (m_error != error) {
        m_error = std::move(error);
        emit errorChanged();
        emit layersChanged();
    }
}

void DesktopEmbedPage::setPageLoaded(bool on) {
    if (m_pageLoaded != on) {
        m_pageLoaded = on;
        emit pageLoadedChanged();
    }
}

void DesktopEmbedPage::setControlsVisible(bool on) {
    if (m_controlsVisible != on) {
        m_controlsVisible = on;
        emit controlsVisibleChanged();
    }
}

QString DesktopEmbedPage::userAgent() const {
    // A missing or blank user agent falls back to kDefaultUserAgent; for example "  " trims to
    // empty and yields the default.
    const QString agent = m_link.userAgent.value_or(QString()).trimmed();
    return agent.isEmpty() ? kDefaultUserAgent : agent;
}

QString DesktopEmbedPage::referer() const {
    return m_link.referer.value_or(QString()).trimmed();
}

QVariantList DesktopEmbedPage::userScripts() const {
    QVariantList scripts;
    // Empty until the lookup ends or the link is found invalid, because the document-start scripts
    // depend on m_config; userScriptsChanged then tells the view to read again.
    if (!m_configResolved) {
        return scripts;
    }
    for (const EmbedUserScript &script : DesktopEmbedScripts::initialUserScripts(m_config, m_link.url)) {
        scripts << QVariantMap{{QStringLiteral("name"), script.name},
                               {QStringLiteral("source"), script.source}};
    }
    return scripts;
}

// Clamps negatives to zero, then fits the largest 16:9 box. Width 1000 and height 400 give a box
// of 711.1 by 400 at x 144.4, y 0; width 800 and height 600 give 800 by 450 at x 0, y 75.
QRectF DesktopEmbedPage::videoBox(qreal width, qreal height) {
    width = std::max<qreal>(width, 0);
    height = std::max<qreal>(height, 0);
    const qreal boxWidth = std::min(height * 16 / 9, width);
    const qreal boxHeight = std::min(boxWidth * 9 / 16, height);
    return {(width - boxWidth) / 2, (height - boxHeight) / 2, boxWidth, boxHeight};
}

void DesktopEmbedPage::start() {
    // Runs once; after dispose it does nothing.
    if (m_started || m_disposed) {
        return;
    }
    m_started = true;
    m_window.watch();
    // The starting full-screen state is set before any page event; a hard-reload copy receives the
    // previous copy's fullscreen() here.
    m_window.assumeFullscreen(m_startFullscreen);
    initWebView();
    // Not awaited: the lookup finishes on its own and then sets configResolved.
    resolveEmbedConfig();
    if (warmingUp()) {
        m_warmup.start(m_timings.warmup, m_timings.reveal);
    }
    startHideTimer();
}

void DesktopEmbedPage::initWebView() {
    const QString text = m_link.url.value_or(QString()).trimmed();
    // Marks the configuration as resolved, so userScripts and the layers settle at once instead of
    // waiting for a lookup that no longer matters.
    const auto invalid = [this] {
        setLoading(false);
        setError(kInvalidUrl);
        m_configResolved = true;
        emit configResolvedChanged();
        emit userScriptsChanged();
        emit layersChanged();
    };
    if (text.isEmpty()) {
        invalid();
        return;
    }
    m_pin.pinToLink(text);
    // Text starting with "http" is treated as an address; anything else, such as an HTML snippet,
    // is kept and loaded as HTML data once the web view exists.
    if (text.startsWith(u"http")) {
        const QUrl url(text);
        // Only web addresses are ever requested; anything else that merely starts with the
        // letters is refused here instead of being handed to the web view.
        if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()) {
            invalid();
            return;
        }
        m_requestUrl = url;
        emit requestUrlChanged();
    } else {
        m_initialData = text;
    }
}

QCoro::Task<> DesktopEmbedPage::resolveEmbedConfig() {
    QPointer<DesktopEmbedPage> self(this);
    std::optional<ConfigModel> config = co_await lookupEmbedConfig(m_services, m_timings.configWait);
    // The page may be destroyed or disposed during the wait. The QPointer catches destruction, and
    // m_disposed is read only once the object is known to be alive.
    if (!self || m_disposed) {
        co_return;
    }
    m_config = std::move(config);
    m_configResolved = true;
    emit configResolvedChanged();
    emit userScriptsChanged();
    emit layersChanged();
}

void DesktopEmbedPage::webViewCreated() {
    // One load per view: a repeated creation report is ignored while viewReady, and webViewGone
    // clears the flag so a new view gets its own first load.
    if (!active() || m_scripts.viewReady()) {
        return;
    }
    m_scripts.setViewReady(true);
    if (!m_requestUrl.isEmpty()) {
        // The pin is told before the signal that the coming load is the app's own.
        m_pin.ownLoadRequested();
        emit loadUrlRequested(m_requestUrl);
    } else if (m_initialData) {
        m_pin.ownLoadRequested();
        emit loadHtmlRequested(*m_initialData, kAboutBlank);
    }
}

void DesktopEmbedPage::webViewGone() {
    m_scripts.setViewReady(false);
}

void DesktopEmbedPage::loadStarted(const QUrl &url) {
    // A start that the pin does not count leaves the serial and the spinner unchanged.
    if (!active() || !m_pin.loadStarted(url)) {
        return;
    }
    // Each counted start gets a new serial, which the progress callback and
    // injectCustomScriptForLoad compare against.
    ++m_loadSerial;
    setLoading(true);
}

void DesktopEmbedPage::loadStopped() {
    if (!active()) {
        return;
    }
    // Every end raises m_loadEnds, so a progress callback still queued for this load sees the
    // change and does nothing.
    ++m_loadEnds;
    m_pin.loadEnded();
    onLoadStop();
}

QCoro::Task<> DesktopEmbedPage::onLoadStop() {
    QPointer<DesktopEmbedPage> self(this);
    setPageLoaded(true);
    // During the warm-up the spinner stays up; the hidden copy only ends the warm-up.
    if (!warmingUp()) {
        setLoading(false);
    }
    co_await injectBaseStyle();
    // After the await, the page may have been destroyed or stopped.
    if (!self || !active()) {
        co_return;
    }
    if (warmingUp()) {
        finishWarmup();
    } else {
        co_await injectCustomScriptForLoad();
    }
}

void DesktopEmbedPage::loadAborted(const QUrl &url) {
    if (!active()) {
        return;
    }
    // Counted before the switch, even for refused and replaced aborts, so a queued progress-100
    // callback for this load is dropped.
    ++m_loadEnds;
    switch (m_pin.aborted(url)) {
    case EmbedNavigationPin::Abort::refused:
        // The guard's own doing: the page is as it was, and the recovery reload is on its way.
    case EmbedNavigationPin::Abort::replaced:
        // The app's next load is on its way and brings its own events.
        return;
    case EmbedNavigationPin::Abort::pageNavigation:
        // The page tried to go somewhere and stayed where it was.
        if (m_pageLoaded && !warmingUp()) {
            setLoading(false);
        }
        return;
    case EmbedNavigationPin::Abort::ownLoadEmpty:
        // A download or an empty answer: without this the user would face a black box with
        // neither spinner nor error.
        failLoad(kNothingToShow);
        return;
    }
}

void DesktopEmbedPage::progressChanged(int percent) {
    // Acts only on 100 while loading and active.
    if (percent != 100 || !m_loading || !active()) {
        return;
    }
    // The engine reports 100 also for a load it then calls aborted or failed, in the same
    // turn for an abort: act one turn later, and only if the load has not ended meanwhile.
    const int serial = m_loadSerial;
    const int ends = m_loadEnds;
    // For example, a load with serial 3 reaches 100 and is aborted in the same turn; m_loadEnds
    // has risen, so the queued call finds ends changed and skips onProgressDone.
    QTimer::singleShot(0, this, [this, serial, ends] {
        if (active() && m_loading && serial == m_loadSerial && ends == m_loadEnds) {
            onProgressDone();
        }
    });
}

QCoro::Task<> DesktopEmbedPage::onProgressDone() {
    QPointer<DesktopEmbedPage> self(this);
    setPageLoaded(true);
    if (warmingUp()) {
        co_await injectBaseStyle();
        if (self && active()) {
            finishWarmup();
        }
        co_return;
    }
    setLoading(false);
    co_await injectBaseStyle();
    if (self && active()) {
        co_await injectCustomScriptForLoad();
    }
}

void DesktopEmbedPage::mainFrameError(const QString &description) {
    if (!active()) {
        return;
    }
    // Counted as an end, like loadStopped, so a queued progress callback is dropped.
    ++m_loadEnds;
    m_pin.loadEnded();
    failLoad(description);
}

void DesktopEmbedPage::failLoad(const QString &description) {
    // During the warm-up an error does not show: it only ends the warm-up, and the visible copy
    // loads again.
    if (warmingUp()) {
        finishWarmup();
        return;
    }
    setLoading(false);
    setError(description);
}

bool DesktopEmbedPage::newWindowRequested() {
    return false;
}

bool DesktopEmbedPage::navigationRequested(const QUrl &url, bool mainFrame, int type) {
    // QML passes the engine's navigation type as an int, which is cast to the pin's enum.
    const auto kind = static_cast<NavigationType>(type);
    if (!active()) {
        // A page being torn down goes nowhere but to the blank page it loads itself.
        return kind == NavigationType::TypedNavigation;
    }
    if (m_pin.allows(url, mainFrame, kind, m_pageLoaded)) {
        return true;
    }
    // Whether a reload follows is left to m_pin.takeRecovery and the recovery window.
    recoverFromBlockedRedirect();
    return false;
}

void DesktopEmbedPage::recoverFromBlockedRedirect() {
    if (!m_pin.takeRecovery(m_timings.recoveryWindow)) {
        return;
    }
    // The reload waits recoveryDelay and runs only if the page is still active by then.
    QTimer::singleShot(m_timings.recoveryDelay, this, [this] {
        if (active()) {
            reloadOriginalContent();
        }
    });
}

void DesktopEmbedPage::reloadOriginalContent() {
    setLoading(true);
    // Clears the error so the error card gives way to the web view.
    setError(std::nullopt);
    loadContent();
}

void DesktopEmbedPage::loadContent() {
    const QString text = m_link.url.value_or(QString()).trimmed();
    if (text.isEmpty() || (text.startsWith(u"http") && m_requestUrl.isEmpty())) {
        setLoading(false);
        setError(kInvalidUrl);
        return;
    }
    // With no view yet, webViewCreated issues the load when the view appears.
    if (!m_scripts.viewReady()) {
        return;
    }
    setPageLoaded(false);
    m_pin.ownLoadRequested();
    if (!m_requestUrl.isEmpty()) {
        emit loadUrlRequested(m_requestUrl);
    } else {
        // The trimmed link text, the same value that m_initialData was set to.
        emit loadHtmlRequested(text, kAboutBlank);
    }
}

void DesktopEmbedPage::startHideTimer() {
    // QTimer::start restarts a running timer, so the controls hide hideControls after the last
    // activity.
    m_hideTimer.start(m_timings.hideControls);
}

void DesktopEmbedPage::show() {
    setControlsVisible(true);
    startHideTimer();
}

void DesktopEmbedPage::pointerActivity() {
    if (!m_disposed) {
        show();
    }
}

void DesktopEmbedPage::finishWarmup() {
    m_warmup.finish();
}

void DesktopEmbedPage::hardReload() {
    replaceRouteForHardReload();
    pointerActivity();
}

void DesktopEmbedPage::replaceRouteForHardReload() {
    if (!active()) {
        return;
    }
    // Set before stopping, so the coming dispose leaves full screen to the new copy.
    m_replacingRoute = true;
    emit replacingRouteChanged();
    // Without the stop script this coroutine never suspends, so the web view is blanked before
    // replaceRequested goes out.
    stopWebViewPlayback(/*runStopScript=*/false);
    // The new copy keeps the services, link and title, starts in the current full-screen state,
    // and skips the warm-up, so it is visible at once.
    emit replaceRequested(QVariantMap{{QStringLiteral("services"), QVariant::fromValue(m_services.data())},
                                      {QStringLiteral("link"), linkValue()},
                                      {QStringLiteral("title"), m_title},
                                      {QStringLiteral("startFullscreen"), fullscreen()},
                                      {QStringLiteral("skipWarmup"), true}});
}

void DesktopEmbedPage::toggleFullscreen() {
    if (!m_disposed) {
        m_window.toggle();
    }
}

QCoro::Task<std::optional<QVariant>> DesktopEmbedPage::evaluateJavascript(const QString &source) {
    return m_scripts.evaluate(source);
}

void DesktopEmbedPage::scriptFinished(int id, const QVariant &result) {
    m_scripts.finished(id, result);
}

void DesktopEmbedPage::scriptFailed(int id, bool notImplemented) {
    m_scripts.failed(id, notImplemented);
}

QCoro::Task<> DesktopEmbedPage::injectBaseStyle() {
    return m_scripts.injectBaseStyle();
}

QCoro::Task<> DesktopEmbedPage::injectCustomScriptForLoad() {
    // The web view reports a load's end both as progress 100 and as the load's end: one loop
    // per load, or a script that never confirms itself would run once more than its attempts.
    if (m_injectedLoad == m_loadSerial) {
        co_return;
    }
    // For example, progress-done for serial 2 runs the loop and stores 2; the later loadStopped
    // for serial 2 then returns above.
    m_injectedLoad = m_loadSerial;
    co_await injectCustomScript();
}

QCoro::Task<> DesktopEmbedPage::injectCustomScript() {
    // The lookup's result, or else the services' current configuration when the lookup gave none
    // or has not ended.
    std::optional<ConfigModel> config = m_config;
    if (!config && m_services) {
        config = m_services->config();
    }
    const std::optional<QString> script = DesktopEmbedScripts::embedScript(config, m_link.customScript);
    if (!script) {
        // Still ends any older loop, as a new one would.
        m_scripts.cancel();
        co_return;
    }
    co_await m_scripts.injectCustomScript(*script);
}

QCoro::Task<> DesktopEmbedPage::stopWebViewPlayback(bool runStopScript) {
    // Runs once: m_stopped is never cleared.
    if (m_stopped) {
        co_return;
    }
    QPointer<DesktopEmbedPage> self(this);
    m_stopped = true;
    // The script loop, hide timer and warm-up end before stoppedChanged, so none of them acts on
    // the stopped page.
    m_scripts.cancel();
    m_hideTimer.stop();
    m_warmup.cancel();
    emit stoppedChanged();
    // Without a view there is nothing to blank.
    if (!m_scripts.viewReady()) {
        co_return;
    }
    if (runStopScript) {
        const QString script = DesktopEmbedScripts::stopScript();
        co_await m_scripts.evaluate(script);
        // After the stop script only destruction ends the flow; the blank page is still requested.
        if (!self) {
            co_return;
        }
    }
    // The blank-page load is marked as the app's own for the pin.
    m_pin.ownLoadRequested();
    emit loadHtmlRequested(DesktopEmbedScripts::blankPage(), kAboutBlank);
}

void DesktopEmbedPage::stopAndPop() {
    stopAndPopFlow();
}

QCoro::Task<> DesktopEmbedPage::stopAndPopFlow() {
    QPointer<DesktopEmbedPage> self(this);
    co_await stopWebViewPlayback(true);
    // closeRequested goes out only if the page was neither destroyed nor disposed while the stop
    // ran.
    if (self && !m_disposed) {
        emit closeRequested();
    }
}

void DesktopEmbedPage::dispose() {
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_window.unwatch();
    // Closing leaves full screen, except when a hard-reload copy takes over and keeps it.
    if (fullscreen() && !m_replacingRoute) {
        m_window.leaveFullscreen();
    }
    m_hideTimer.stop();
    m_warmup.cancel();
    m_scripts.cancel();
    // After an earlier stop this returns at once, because m_stopped is set.
    stopWebViewPlayback(true);
}

} // namespace tarvo
