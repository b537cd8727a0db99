#include "desktop/features/player/desktop_embed_page.h"

#include "desktop/app/dialog_wait.h"
#include "desktop/app/qml_json.h"
#include "desktop/features/player/desktop_embed_rules.h"
#include "desktop/features/player/desktop_embed_scripts.h"

#include <QCoroTimer>
#include <QKeyEvent>

namespace tarvo {

namespace {

EmbedPageTimings &defaultTimings() {
    static EmbedPageTimings timings;
    return timings;
}

const QUrl kAboutBlank(QStringLiteral("about:blank"));

// Where the window was before the page put it in full screen (kept on the window, since the
// page that leaves full screen is often a later copy than the one that entered it).
constexpr char kRestoreVisibility[] = "tarvoEmbedRestoreVisibility";

} // namespace

// One script handed to the view, until the view reports its result.
struct DesktopEmbedPage::PendingScript {
    DialogWait done;
    QVariant result;
    bool failed = false;
    bool notImplemented = false;
};

DesktopEmbedPage::DesktopEmbedPage(QObject *parent)
    : QObject(parent)
    , m_timings(defaultTimings()) {
    m_hideTimer.setSingleShot(true);
    m_warmupTimer.setSingleShot(true);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        if (active() && m_controlsVisible) {
            m_controlsVisible = false;
            emit changed();
        }
    });
    connect(&m_warmupTimer, &QTimer::timeout, this, [this] { finishWarmupAndReveal(); });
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

void DesktopEmbedPage::setServices(DesktopServices *services) {
    if (m_services != services) {
        m_services = services;
        emit paramsChanged();
    }
}

QVariant DesktopEmbedPage::linkValue() const {
    return toVariantMap(m_link.toJson());
}

void DesktopEmbedPage::setLinkValue(const QVariant &value) {
    setLink(LinkModel::fromJson(fromVariantMap(value.toMap())));
}

void DesktopEmbedPage::setLink(LinkModel link) {
    m_link = std::move(link);
    emit paramsChanged();
}

void DesktopEmbedPage::setTitle(const QString &title) {
    if (m_title != title) {
        m_title = title;
        emit paramsChanged();
    }
}

void DesktopEmbedPage::setStartFullscreen(bool on) {
    if (m_startFullscreen != on) {
        m_startFullscreen = on;
        emit paramsChanged();
    }
}

void DesktopEmbedPage::setSkipWarmup(bool on) {
    if (m_skipWarmup != on) {
        m_skipWarmup = on;
        emit paramsChanged();
    }
}

void DesktopEmbedPage::setWindow(QWindow *window) {
    // A page taken off the screen loses its window before it ends; it keeps the last one, so
    // its end can still take the window out of full screen.
    if (m_window == window || (!window && m_started)) {
        return;
    }
    QObject::disconnect(m_windowConnection);
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    m_window = window;
    if (m_started && !m_disposed) {
        watchWindow();
    }
    emit paramsChanged();
}

QString DesktopEmbedPage::userAgent() const {
    const QString agent = m_link.userAgent.value_or(QString()).trimmed();
    return agent.isEmpty() ? kDefaultUserAgent : agent;
}

QString DesktopEmbedPage::referer() const {
    return m_link.referer.value_or(QString()).trimmed();
}

QVariantList DesktopEmbedPage::userScripts() const {
    QVariantList scripts;
    for (const EmbedUserScript &script : DesktopEmbedScripts::initialUserScripts(m_config, m_link.url)) {
        scripts.append(QVariantMap{{QStringLiteral("name"), script.name}, {QStringLiteral("source"), script.source}});
    }
    return scripts;
}

QRectF DesktopEmbedPage::videoBox(qreal width, qreal height) {
    width = std::max<qreal>(0, width);
    height = std::max<qreal>(0, height);
    const qreal boxWidth = std::min(height * 16 / 9, width);
    const qreal boxHeight = std::min(boxWidth * 9 / 16, height);
    return {(width - boxWidth) / 2, (height - boxHeight) / 2, boxWidth, boxHeight};
}

void DesktopEmbedPage::start() {
    if (m_started || m_disposed) {
        return;
    }
    m_started = true;
    watchWindow();
    m_fullscreen = m_startFullscreen;
    initWebView();
    resolveEmbedConfig();
    if (warmingUp()) {
        m_warmupTimer.start(m_timings.warmup);
    }
    startHideTimer();
    emit changed();
}

void DesktopEmbedPage::watchWindow() {
    if (!m_window) {
        return;
    }
    m_windowConnection = connect(m_window, &QWindow::visibilityChanged, this, &DesktopEmbedPage::onWindowVisibility);
    m_window->installEventFilter(this);
}

bool DesktopEmbedPage::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_window && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !m_disposed) {
        stopAndPop();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void DesktopEmbedPage::initWebView() {
    const QString text = m_link.url.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        m_loading = false;
        m_error = kInvalidUrl;
        m_configResolved = true;
        return;
    }
    m_initialUrl = inferDesktopEmbedInitialUrl(text);
    m_initialHost = inferDesktopEmbedInitialHost(text);
    if (text.startsWith(u"http")) {
        const QUrl url(text);
        // Only web addresses are ever requested; anything else that merely starts with the
        // letters is refused here instead of being handed to the web view.
        if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()) {
            m_loading = false;
            m_error = kInvalidUrl;
            m_configResolved = true;
            return;
        }
        m_requestUrl = url;
    } else {
        m_initialData = text;
    }
}

QCoro::Task<> DesktopEmbedPage::resolveEmbedConfig() {
    QPointer<DesktopEmbedPage> self(this);
    std::optional<ConfigModel> config;
    if (m_services && m_services->config()) {
        config = m_services->config();
    } else if (m_services) {
        // The answer is used when it comes within the wait; a later success still fills the
        // container's cache for the next page.
        struct Lookup {
            DialogWait done;
            std::optional<ConfigModel> config;
        };
        const auto lookup = std::make_shared<Lookup>();
        QPointer<DesktopServices> services = m_services;
        [](QPointer<DesktopServices> services, std::shared_ptr<Lookup> lookup) -> QCoro::Task<> {
            try {
                const QString platform = services->identity().platform();
                const ResponseModel reply = co_await services->configApi().get(platform);
                const ConfigModel *answer = reply.status ? reply.get<ConfigModel>() : nullptr;
                if (answer && services) {
                    services->setConfig(*answer);
                    if (!lookup->done.done()) {
                        lookup->config = *answer;
                    }
                }
            } catch (...) {
                // No configuration: the page plays without the configured scripts.
            }
            lookup->done.finish();
        }(services, lookup);
        QTimer::singleShot(m_timings.configWait, [lookup] { lookup->done.finish(); });
        co_await lookup->done.wait();
        config = lookup->config;
    }
    if (!self || m_disposed) {
        co_return;
    }
    m_config = std::move(config);
    m_configResolved = true;
    emit changed();
}

void DesktopEmbedPage::webViewCreated() {
    if (!active() || m_controller) {
        return;
    }
    m_controller = true;
    if (!m_requestUrl.isEmpty()) {
        emit loadUrlRequested(m_requestUrl);
    } else if (m_initialData) {
        emit loadHtmlRequested(*m_initialData, kAboutBlank);
    }
}

void DesktopEmbedPage::webViewGone() {
    m_controller = false;
    const auto pending = std::exchange(m_pendingScripts, {});
    for (const std::shared_ptr<PendingScript> &script : pending) {
        script->failed = true;
        script->done.finish();
    }
}

void DesktopEmbedPage::loadStarted() {
    if (!active()) {
        return;
    }
    ++m_loadSerial;
    m_loading = true;
    emit changed();
}

void DesktopEmbedPage::loadStopped() {
    onLoadStop();
}

QCoro::Task<> DesktopEmbedPage::onLoadStop() {
    if (!active()) {
        co_return;
    }
    QPointer<DesktopEmbedPage> self(this);
    m_pageLoaded = true;
    if (!warmingUp()) {
        m_loading = false;
    }
    emit changed();
    co_await injectBaseStyle();
    if (!self || !active()) {
        co_return;
    }
    if (warmingUp()) {
        co_await finishWarmupAndReveal();
    } else {
        co_await injectCustomScriptForLoad();
    }
}

void DesktopEmbedPage::progressChanged(int percent) {
    if (percent == 100 && m_loading && active()) {
        onProgressDone();
    }
}

QCoro::Task<> DesktopEmbedPage::onProgressDone() {
    QPointer<DesktopEmbedPage> self(this);
    m_pageLoaded = true;
    if (warmingUp()) {
        emit changed();
        co_await injectBaseStyle();
        if (self && active()) {
            co_await finishWarmupAndReveal();
        }
        co_return;
    }
    m_loading = false;
    emit changed();
    co_await injectBaseStyle();
    if (self && active()) {
        co_await injectCustomScriptForLoad();
    }
}

void DesktopEmbedPage::mainFrameError(const QString &description) {
    if (!active()) {
        return;
    }
    if (warmingUp()) {
        finishWarmupAndReveal();
        return;
    }
    m_loading = false;
    m_error = description;
    emit changed();
}

bool DesktopEmbedPage::newWindowRequested() {
    return false;
}

bool DesktopEmbedPage::navigationRequested(const QUrl &url, bool mainFrame, bool linkActivation) {
    if (!active()) {
        // A page being torn down goes nowhere.
        return false;
    }
    const EmbedNavigation navigation{mainFrame, url.toString(QUrl::FullyEncoded), linkActivation};
    if (!shouldBlockDesktopEmbedNavigation(navigation, m_initialUrl, m_initialHost, m_pageLoaded)) {
        return true;
    }
    recoverFromBlockedRedirect();
    return false;
}

void DesktopEmbedPage::recoverFromBlockedRedirect() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_lastRedirectRecovery && m_lastRedirectRecovery->msecsTo(now) < m_timings.recoveryWindow.count()) {
        return;
    }
    m_lastRedirectRecovery = now;
    QTimer::singleShot(m_timings.recoveryDelay, this, [this] {
        if (active()) {
            reloadOriginalContent();
        }
    });
}

void DesktopEmbedPage::reloadOriginalContent() {
    m_loading = true;
    m_error.reset();
    emit changed();
    loadContent();
}

void DesktopEmbedPage::loadContent() {
    const QString text = m_link.url.value_or(QString()).trimmed();
    if (text.isEmpty() || (text.startsWith(u"http") && m_requestUrl.isEmpty())) {
        m_loading = false;
        m_error = kInvalidUrl;
        emit changed();
        return;
    }
    if (!m_controller) {
        return;
    }
    m_pageLoaded = false;
    emit changed();
    if (!m_requestUrl.isEmpty()) {
        emit loadUrlRequested(m_requestUrl);
    } else {
        emit loadHtmlRequested(text, kAboutBlank);
    }
}

void DesktopEmbedPage::startHideTimer() {
    m_hideTimer.start(m_timings.hideControls);
}

void DesktopEmbedPage::show() {
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        emit changed();
    }
    startHideTimer();
}

void DesktopEmbedPage::pointerActivity() {
    if (!m_disposed) {
        show();
    }
}

QCoro::Task<> DesktopEmbedPage::finishWarmupAndReveal() {
    if (m_warmupFinished) {
        co_return;
    }
    QPointer<DesktopEmbedPage> self(this);
    m_warmupFinished = true;
    m_warmupTimer.stop();
    co_await QCoro::sleepFor(m_timings.reveal);
    if (self && active()) {
        replaceRouteForHardReload();
    }
}

void DesktopEmbedPage::hardReload() {
    replaceRouteForHardReload();
    pointerActivity();
}

void DesktopEmbedPage::replaceRouteForHardReload() {
    if (!active()) {
        return;
    }
    m_replacingRoute = true;
    stopWebViewPlayback(/*runStopScript=*/false);
    emit replaceRequested(QVariantMap{{QStringLiteral("services"), QVariant::fromValue(m_services.data())},
                                      {QStringLiteral("link"), linkValue()},
                                      {QStringLiteral("title"), m_title},
                                      {QStringLiteral("startFullscreen"), m_fullscreen},
                                      {QStringLiteral("skipWarmup"), true}});
}

void DesktopEmbedPage::toggleFullscreen() {
    if (m_disposed) {
        return;
    }
    m_fullscreen = !m_fullscreen;
    emit changed();
    setWindowFullscreen(m_fullscreen);
}

void DesktopEmbedPage::setWindowFullscreen(bool on) {
    if (!m_window) {
        return;
    }
    const bool isFull = m_window->visibility() == QWindow::FullScreen;
    if (on && !isFull) {
        m_window->setProperty(kRestoreVisibility, int(m_window->visibility()));
        m_window->showFullScreen();
    } else if (!on && isFull) {
        const int before = m_window->property(kRestoreVisibility).toInt();
        if (before == QWindow::Maximized) {
            m_window->showMaximized();
        } else {
            m_window->showNormal();
        }
    }
}

void DesktopEmbedPage::onWindowVisibility(QWindow::Visibility visibility) {
    const bool full = visibility == QWindow::FullScreen;
    if (full != m_fullscreen) {
        m_fullscreen = full;
        emit changed();
    }
}

QCoro::Task<std::optional<QVariant>> DesktopEmbedPage::evaluateJavascript(const QString &source) {
    if (!m_runtimeScriptsAvailable || !m_controller) {
        co_return std::nullopt;
    }
    QPointer<DesktopEmbedPage> self(this);
    const int id = ++m_nextScriptId;
    const auto pending = std::make_shared<PendingScript>();
    m_pendingScripts.insert(id, pending);
    emit scriptRequested(id, source);
    co_await pending->done.wait();
    if (!self) {
        co_return std::nullopt;
    }
    m_pendingScripts.remove(id);
    if (pending->notImplemented) {
        m_runtimeScriptsAvailable = false;
        co_return std::nullopt;
    }
    if (pending->failed) {
        co_return std::nullopt;
    }
    co_return pending->result;
}

void DesktopEmbedPage::scriptFinished(int id, const QVariant &result) {
    if (const std::shared_ptr<PendingScript> pending = m_pendingScripts.value(id)) {
        pending->result = result;
        pending->done.finish();
    }
}

void DesktopEmbedPage::scriptFailed(int id, bool notImplemented) {
    if (const std::shared_ptr<PendingScript> pending = m_pendingScripts.value(id)) {
        pending->failed = true;
        pending->notImplemented = notImplemented;
        pending->done.finish();
    }
}

// Arguments of awaited calls are named locals throughout: g++ 12 may destroy a temporary
// that lives across a co_await twice.
QCoro::Task<> DesktopEmbedPage::injectBaseStyle() {
    const QString script = DesktopEmbedScripts::baseStyle();
    co_await evaluateJavascript(script);
}

QCoro::Task<> DesktopEmbedPage::injectCustomScriptForLoad() {
    // The web view reports a load's end both as progress 100 and as the load's end: one loop
    // per load, or a script that never confirms itself would run once more than its attempts.
    if (m_injectedLoad == m_loadSerial) {
        co_return;
    }
    m_injectedLoad = m_loadSerial;
    co_await injectCustomScript();
}

QCoro::Task<> DesktopEmbedPage::injectCustomScript() {
    QPointer<DesktopEmbedPage> self(this);
    const int generation = ++m_injectionGeneration;
    std::optional<ConfigModel> config = m_config;
    if (!config && m_services) {
        config = m_services->config();
    }
    const std::optional<QString> script = DesktopEmbedScripts::embedScript(config, m_link.customScript);
    if (!script) {
        co_return;
    }
    const QString check = DesktopEmbedScripts::injectedCheck();
    const auto current = [&] {
        return self && m_controller && !m_disposed && generation == m_injectionGeneration;
    };
    for (int attempt = 0; attempt < m_timings.injectAttempts; ++attempt) {
        if (!current()) {
            co_return;
        }
        co_await injectBaseStyle();
        if (!self || !m_runtimeScriptsAvailable) {
            co_return;
        }
        co_await evaluateJavascript(*script);
        if (!self) {
            co_return;
        }
        co_await injectBaseStyle();
        if (!self || !m_runtimeScriptsAvailable) {
            co_return;
        }
        co_await QCoro::sleepFor(m_timings.injectSettle);
        if (!self) {
            co_return;
        }
        co_await injectBaseStyle();
        if (!self) {
            co_return;
        }
        const std::optional<QVariant> confirmed = co_await evaluateJavascript(check);
        if (!self) {
            co_return;
        }
        if (confirmed) {
            const QString text = confirmed->toString();
            if (text == u"true" || text == u"1") {
                co_return;
            }
        }
        if (attempt + 1 < m_timings.injectAttempts) {
            const std::chrono::milliseconds pause = m_timings.injectBackoffBase + m_timings.injectBackoffStep * attempt;
            co_await QCoro::sleepFor(pause);
            if (!self) {
                co_return;
            }
        }
    }
}

QCoro::Task<> DesktopEmbedPage::stopWebViewPlayback(bool runStopScript) {
    if (m_stopped) {
        co_return;
    }
    QPointer<DesktopEmbedPage> self(this);
    m_stopped = true;
    ++m_injectionGeneration;
    m_hideTimer.stop();
    m_warmupTimer.stop();
    emit changed();
    if (!m_controller) {
        co_return;
    }
    if (runStopScript) {
        const QString script = DesktopEmbedScripts::stopScript();
        co_await evaluateJavascript(script);
        if (!self) {
            co_return;
        }
    }
    emit loadHtmlRequested(DesktopEmbedScripts::blankPage(), kAboutBlank);
}

void DesktopEmbedPage::stopAndPop() {
    stopAndPopFlow();
}

QCoro::Task<> DesktopEmbedPage::stopAndPopFlow() {
    QPointer<DesktopEmbedPage> self(this);
    co_await stopWebViewPlayback(true);
    if (self && !m_disposed) {
        emit closeRequested();
    }
}

void DesktopEmbedPage::dispose() {
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    QObject::disconnect(m_windowConnection);
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    if (m_fullscreen && !m_replacingRoute) {
        setWindowFullscreen(false);
    }
    m_hideTimer.stop();
    m_warmupTimer.stop();
    ++m_injectionGeneration;
    stopWebViewPlayback(true);
}

} // namespace tarvo
