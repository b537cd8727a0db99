/*
 * Probes a list of stream links and keeps one Status per link, in link order, for the tiles to
 * read. start() resets the board, marks each checkable link as checking and launches up to
 * `concurrency` worker coroutines. The workers pull indexes from the shared m_next cursor and
 * await check(), which asks the player server to probe the URL inside a cancellable group of its
 * own. stop() bumps a generation counter, so every suspended coroutine sees on resume that its run
 * is over and drops its result. A single-shot deadline timer cancels the open groups and turns
 * checks that were never begun into unchecked.
 */
#include "desktop/features/player/source_health.h"

#include "desktop/features/player/link_tile_model.h"
#include "desktop/features/player/outside_player_handoff.h"
#include "desktop/features/player/recent_stream_checks.h"
#include "desktop/features/player/rivex_player/upstream_error.h"
#include "desktop/features/player/stream_headers.h"
#include "desktop/features/player/stream_kinds.h"

#include <QTimer>

namespace tarvo {

namespace {

// One decimal place, e.g. 437 ms gives 0.437, printed as "0.4 s"; 0 ms is raised to 0.1 and prints
// as "0.1 s".
QString seconds(std::chrono::milliseconds duration) {
    // At least "0.1 s": a check that took no visible time still took some.
    const double value = qMax<double>(0.1, double(duration.count()) / 1000.0);
    return QString::number(value, 'f', 1) + QStringLiteral(" s");
}

} // namespace

// Precedence is the caller's time-out flag, then a positive reply status, then the error kind; an
// exception that is not an UpstreamError always ends as "unreachable".
QString SourceHealthBoard::failureLabel(const std::exception &error, bool timedOut) {
    if (timedOut)
        return QStringLiteral("time-out");
    // dynamic_cast yields null for any other exception type, and the switch then takes
    // Kind::other.
    const auto *upstream = dynamic_cast<const UpstreamError *>(&error);
    // A status of 0 or below means no reply status, so the kind decides instead; e.g. status 403
    // gives "403".
    if (upstream && upstream->status() > 0)
        return QString::number(upstream->status());
    switch (upstream ? upstream->kind() : UpstreamError::Kind::other) {
    case UpstreamError::Kind::timeout:
        return QStringLiteral("time-out");
    case UpstreamError::Kind::tooLarge:
        return QStringLiteral("too large");
    case UpstreamError::Kind::notStream:
        return QStringLiteral("not a stream");
    case UpstreamError::Kind::badAddress:
        return QStringLiteral("bad address");
    case UpstreamError::Kind::other:
        break;
    }
    // Refused connections, broken transfers, TLS failures.
    return QStringLiteral("unreachable");
}

bool SourceHealthBoard::enabled(const platform::Preferences &preferences) {
    // Only the exact text "false", with surrounding blanks ignored, turns checks off; a missing
    // key or any other text, even "False", leaves them on.
    return preferences.getString(kEnabledKey).value_or(QString()).trimmed() != u"false";
}

void SourceHealthBoard::setEnabled(platform::Preferences &preferences, bool enabled) {
    // Writes the same two texts that enabled() compares against.
    preferences.setString(kEnabledKey, enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

bool SourceHealthBoard::checkable(const LinkModel &link) {
    const LinkType type = linkTypeOf(link);
    // These types are never probed, whatever scheme their URL has.
    if (type == LinkType::youtube || type == LinkType::embed || type == LinkType::daddy)
        return false;
    const QString url = link.url.value_or(QString()).trimmed();
    const QString scheme = QUrl(url.section(u'|', 0, 0)).scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// unchecked is handled after the switch, so a value outside the enum also reads as "unchecked".
QString SourceHealthBoard::stateName(State state) {
    switch (state) {
    case State::checking:
        return QStringLiteral("checking");
    case State::works:
        return QStringLiteral("works");
    case State::fails:
        return QStringLiteral("fails");
    case State::unchecked:
        break;
    }
    return QStringLiteral("unchecked");
}

SourceHealthBoard::SourceHealthBoard(QObject *parent)
    : QObject(parent) {
    // One deadline per run; start() restarts it and stop() or the last finishing worker stops it.
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &SourceHealthBoard::deadlinePassed);
}

// Stopping bumps the generation, so coroutines still suspended in check() or worker() return on
// resume without writing statuses.
SourceHealthBoard::~SourceHealthBoard() {
    stop();
}

void SourceHealthBoard::start(RivexPlayerServer &server, QList<LinkModel> links, ExternalPlayer player,
                              Settings settings) {
    // stop() must come first: it cancels the previous run and bumps m_generation, so the
    // generation captured below belongs to this run only.
    stop();
    m_server = &server;
    m_links = std::move(links);
    m_player = player;
    m_settings = settings;
    // With 0 or fewer workers nothing would take the links, and every checkable one would stay
    // checking until the deadline; the minimum is one.
    m_settings.concurrency = qMax(1, m_settings.concurrency);
    m_statuses.clear();
    for (const LinkModel &link : std::as_const(m_links))
        m_statuses.append({checkable(link) ? State::checking : State::unchecked, {}, false});
    m_next = 0;
    m_deadlinePassed = false;
    // The deadline covers the whole board, counted from this call, not each check.
    m_deadline.start(m_settings.deadline);
    const quint64 generation = m_generation;
    // m_running is raised before each worker starts, because a worker that finds nothing to do
    // decrements it before returning; e.g. 3 links with concurrency 4 start 3 workers.
    for (int i = 0; i < m_settings.concurrency && i < m_links.size(); ++i) {
        ++m_running;
        worker(generation);
    }
    emit changed();
}

// Default Status values are unchecked with an empty detail, and a negative count gives an empty
// list; m_links is cleared, so offeredFirst() falls back to firstWorking().
void SourceHealthBoard::showUnchecked(int count) {
    stop();
    m_links.clear();
    m_statuses = QList<Status>(qMax(0, count));
    emit changed();
}

void SourceHealthBoard::startWithPreferences(RivexPlayerServer &server,
                                             const platform::Preferences &preferences,
                                             QList<LinkModel> links) {
    if (enabled(preferences))
        start(server, std::move(links), ExternalPlayerPrefs::load(preferences));
    else
        showUnchecked(int(links.size()));
}

void SourceHealthBoard::deadlinePassed() {
    // The running checks end as time-outs (their catch sees the flag); the rest are not begun.
    m_deadlinePassed = true;
    // Cancelling makes each running check throw; its catch sees m_deadlinePassed and labels the
    // failure "time-out".
    if (m_server) {
        for (const quint64 group : std::as_const(m_groups))
            m_server->cancelGroup(group, QStringLiteral("time-out"));
    }
    bool changedAny = false;
    // Indexes from m_next on were never taken by a worker; only those still checking change, since
    // non-checkable ones are already unchecked.
    for (int i = m_next; i < m_statuses.size(); ++i) {
        if (m_statuses[i].state == State::checking) {
            m_statuses[i].state = State::unchecked;
            changedAny = true;
        }
    }
    // Moving the cursor to the end makes each worker leave its loop once its current check
    // returns, so m_running then falls to 0.
    m_next = int(m_statuses.size());
    if (changedAny)
        emit changed();
}

void SourceHealthBoard::stop() {
    m_deadline.stop();
    // Every worker and check compares the generation it captured against this value after each
    // await, so bumping it retires all of them at once.
    ++m_generation;
    if (m_server) {
        for (const quint64 group : std::as_const(m_groups))
            m_server->cancelGroup(group, QStringLiteral("Check stopped"));
    }
    m_groups.clear();
    const bool wasRunning = m_running > 0;
    // Retired workers co_return without decrementing the count, so it is reset here rather than by
    // them.
    m_running = 0;
    // Checks that had not finished are no longer being made.
    for (Status &status : m_statuses) {
        if (status.state == State::checking)
            status.state = State::unchecked;
    }
    // Emits only when checks were still running; after a finished run the statuses are unchanged.
    if (wasRunning)
        emit changed();
}

// For works and fails the label is the detail itself, e.g. "0.4 s" or "403".
QVariantList SourceHealthBoard::statusMaps() const {
    QVariantList maps;
    maps.reserve(m_statuses.size());
    for (const Status &status : m_statuses) {
        maps.append(QVariantMap{
            {QStringLiteral("state"), stateName(status.state)},
            {QStringLiteral("detail"), status.detail},
            {QStringLiteral("needsHelp"), status.needsHelp},
            {QStringLiteral("label"), status.state == State::checking    ? QStringLiteral("Checking")
                                      : status.state == State::unchecked ? QStringLiteral("Not checked")
                                                                         : status.detail}});
    }
    return maps;
}

int SourceHealthBoard::firstWorking() const {
    for (int i = 0; i < m_statuses.size(); ++i) {
        if (m_statuses[i].state == State::works)
            return i;
    }
    return -1;
}

// Prefers a working link whose remembered key matches; the loop is bounded by both lists because
// showUnchecked() leaves statuses without links.
int SourceHealthBoard::offeredFirst() const {
    if (!m_remembered.isEmpty()) {
        for (int i = 0; i < m_statuses.size() && i < m_links.size(); ++i) {
            if (m_statuses[i].state == State::works &&
                LinkTileModel::rememberedKeyOf(m_links[i]) == m_remembered)
                return i;
        }
    }
    return firstWorking();
}

void SourceHealthBoard::setRemembered(const QString &key) {
    // Setting the same key again emits nothing.
    if (key == m_remembered)
        return;
    m_remembered = key;
    emit changed();
}

QCoro::Task<> SourceHealthBoard::worker(quint64 generation) {
    // The QPointer lets a resumed coroutine notice that the board was destroyed while it was
    // suspended; it is tested before any member is read.
    const QPointer<SourceHealthBoard> self(this);
    for (;;) {
        if (!self || m_generation != generation)
            co_return; // stopped: stop() has already counted this worker out
        // m_next is shared by all workers, and each takes the next index and advances it, so no
        // link is checked twice.
        if (m_next >= m_links.size())
            break;
        const int index = m_next++;
        // Skips links that are not checkable or that the deadline has already reset.
        if (m_statuses[index].state != State::checking)
            continue;
        // Copied, because start() may replace m_links while this check is suspended.
        const LinkModel link = m_links[index];
        const Status status = co_await check(link, generation);
        // Checked again after the await: stop() or a new start() may have run in between, and the
        // result then belongs to no one.
        if (!self || m_generation != generation)
            co_return;
        m_statuses[index] = status;
        emit changed();
    }
    // Only a worker that ran out of links gets here; the last one stops the deadline so it cannot
    // fire after the run, and emits so that running turns false.
    --m_running;
    if (m_running == 0) {
        m_deadline.stop();
        emit changed();
    }
}

QCoro::Task<SourceHealthBoard::Status> SourceHealthBoard::check(LinkModel link, quint64 generation) {
    const QPointer<SourceHealthBoard> self(this);
    const QPointer<RivexPlayerServer> server = m_server;
    // Starts as a failure; only the branches below turn it into works or unchecked.
    Status status{State::fails, {}, false};
    StreamMediaSource source;
    try {
        // Throws on broken pipe-header text; this counts as a failure labelled "bad address", and
        // the server is never contacted.
        source = streamMediaSourceFor(link);
    } catch (const std::exception &) {
        status.detail = QStringLiteral("bad address");
        co_return status;
    }
    // Without a server there is nothing to probe with, so the link reads as not checked rather
    // than failing.
    if (!server) {
        status.state = State::unchecked;
        co_return status;
    }
    // Each check gets its own group, entered in m_groups before the await, so that stop() and the
    // deadline can cancel it while it runs.
    const quint64 group = server->newGroup();
    m_groups.insert(group);
    // Copied before the await, since a new start() may change m_player.
    const ExternalPlayer player = m_player;
    const QUrl url(source.url); // named: g++ 12 destroys temporaries of a co_await's call twice

    try {
        const RivexPlayerServer::StreamCheck result =
            co_await server->checkStream(url, source.headers, group);
        // Only results from the current run are passed to the recent-checks store.
        if (self && m_generation == generation && m_recent)
            m_recent->remember(source, result);
        switch (result.kind) {
        case StreamCheckKind::notAStream:
            status.detail = QStringLiteral("not a stream");
            break;
        case StreamCheckKind::unknown:
            // Bytes the check cannot judge: shown as not checked, never as a failure.
            status.state = State::unchecked;
            break;
        // Covers hls, direct and dash: the link works, and the detail is the time to its first
        // media bytes.
        default:
            status.state = State::works;
            status.detail = seconds(result.firstMedia);
            status.needsHelp = OutsidePlayerHandoff::routeFor(player, result, source.headers) !=
                               OutsidePlayerPlan::Route::direct;
            break;
        }
    } catch (const std::exception &error) {
        // A throw counts as a time-out only when this run's own deadline has passed; otherwise the
        // error itself is labelled.
        const bool timedOut = self && m_generation == generation && m_deadlinePassed;
        status.detail = failureLabel(error, timedOut);
    }
    // Only the current run's set is touched; stop() already cleared it, and a newer run may be
    // filling it.
    if (self && m_generation == generation)
        m_groups.remove(group);
    co_return status;
}

} // namespace tarvo
