#include "desktop/features/player/embed_script_runner.h"

#include "desktop/app/dialog_wait.h"
#include "desktop/features/player/desktop_embed_scripts.h"

#include <QCoroTimer>
#include <QPointer>
#include <QTimer>

namespace tarvo {

// One script handed to the view, until the view answers or its time is up.
struct EmbedScriptRunner::Pending {
    DialogWait done;
    QVariant result;
    bool failed = false;
};

EmbedScriptRunner::EmbedScriptRunner(QObject *parent)
    : QObject(parent) {}

EmbedScriptRunner::~EmbedScriptRunner() {
    endAll();
}

void EmbedScriptRunner::setViewReady(bool ready) {
    m_viewReady = ready;
    if (!ready) {
        // The view went away: scripts still waiting for it end without a result.
        endAll();
    }
}

void EmbedScriptRunner::endAll() {
    const auto pending = std::exchange(m_pending, {});
    for (const std::shared_ptr<Pending> &script : pending) {
        script->failed = true;
        script->done.finish();
    }
}

QCoro::Task<std::optional<QVariant>> EmbedScriptRunner::evaluate(const QString &source) {
    if (!m_available || !m_viewReady) {
        co_return std::nullopt;
    }
    QPointer<EmbedScriptRunner> self(this);
    const int id = ++m_nextId;
    const auto pending = std::make_shared<Pending>();
    m_pending.insert(id, pending);
    // A view that never answers (a hung or crashed renderer, a page torn down mid-run) must
    // not hold up whoever waits: Back waits for the stop script.
    QTimer::singleShot(m_timings.scriptTimeout, this, [this, id] {
        if (const std::shared_ptr<Pending> late = m_pending.take(id)) {
            late->failed = true;
            late->done.finish();
        }
    });
    emit scriptRequested(id, source);
    co_await pending->done.wait();
    if (!self) {
        co_return std::nullopt;
    }
    m_pending.remove(id);
    if (pending->failed) {
        co_return std::nullopt;
    }
    co_return pending->result;
}

void EmbedScriptRunner::finished(int id, const QVariant &result) {
    if (const std::shared_ptr<Pending> pending = m_pending.take(id)) {
        pending->result = result;
        pending->done.finish();
    }
}

void EmbedScriptRunner::failed(int id, bool notImplemented) {
    // "Not implemented" is a fact about the view, not about one script: whatever script it
    // came with, nothing more is sent.
    if (notImplemented && m_available) {
        m_available = false;
        emit availableChanged();
    }
    if (const std::shared_ptr<Pending> pending = m_pending.take(id)) {
        pending->failed = true;
        pending->done.finish();
    }
}

// Arguments of awaited calls are named locals throughout: g++ 12 may destroy a temporary
// that lives across a co_await twice.
QCoro::Task<> EmbedScriptRunner::injectBaseStyle() {
    const QString script = DesktopEmbedScripts::baseStyle();
    co_await evaluate(script);
}

QCoro::Task<> EmbedScriptRunner::injectCustomScript(QString script) {
    QPointer<EmbedScriptRunner> self(this);
    const int generation = ++m_generation;
    const QString check = DesktopEmbedScripts::injectedCheck();
    const auto current = [&] { return self && m_viewReady && generation == m_generation; };
    for (int attempt = 0; attempt < m_timings.injectAttempts; ++attempt) {
        if (!current()) {
            co_return;
        }
        co_await injectBaseStyle();
        if (!self || !m_available) {
            co_return;
        }
        co_await evaluate(script);
        if (!self) {
            co_return;
        }
        co_await injectBaseStyle();
        if (!self || !m_available) {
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
        const std::optional<QVariant> confirmed = co_await evaluate(check);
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
            const std::chrono::milliseconds pause =
                m_timings.injectBackoffBase + m_timings.injectBackoffStep * attempt;
            co_await QCoro::sleepFor(pause);
            if (!self) {
                co_return;
            }
        }
    }
}

} // namespace tarvo
