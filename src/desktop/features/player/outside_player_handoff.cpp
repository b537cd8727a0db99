/*
 * Decides how an outside media player receives one stream and keeps the loopback-server sessions
 * that such hand-offs create. prepare() and handOff() start a Run through beginRun(), which
 * cancels any earlier run. prepareRun() refuses non-network addresses, skips the check for
 * file-like addresses, and otherwise checks the stream or reuses a recent check under a single
 * deadline. It then picks a route with routeFor() and, for the server route, creates a session and
 * fetches its proxied playlist. The Run's cancelled and timedOut flags are set by cancel() and by
 * the deadline, and the coroutine reads them after each suspension. Sessions live in m_sessions
 * until endSession() removes them on process exit, idleness, release or cancel.
 */
#include "desktop/features/player/outside_player_handoff.h"

#include "desktop/app/player_loading_dialog.h"
#include "desktop/features/player/rivex_player/upstream_error.h"
#include "shared/util/errors.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvo {

namespace {

// Elapsed time truncated to whole milliseconds.
std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// An UpstreamError's own message is preferred to the generic text of errorText.
QString failureText(const std::exception &error) {
    if (const auto *upstream = dynamic_cast<const UpstreamError *>(&error))
        return upstream->message();
    return errorText(error);
}

} // namespace

// Uses Linux pidfd_open with no flags. A descriptor of 0 or more is returned as is. ESRCH (no such
// process) sets `gone`, and any other failure, or a build without the syscall, returns -1 with
// `gone` false, which leaves only the idle timer to end the session.
int OutsidePlayerHandoff::openProcessWatch(qint64 pid, bool &gone) {
    gone = false;
#if defined(SYS_pidfd_open)
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd >= 0)
        return static_cast<int>(fd);
    gone = errno == ESRCH;
#else
    Q_UNUSED(pid);
#endif
    return -1;
}

// maxSessions is raised to at least 1 and idleTime to at least 1 ms. With the default two minutes,
// the check interval is 120000 / 4 = 30000 ms.
OutsidePlayerHandoff::OutsidePlayerHandoff(RivexPlayerServer &server, int maxSessions,
                                           std::chrono::milliseconds idleTime, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_maxSessions(qMax(1, maxSessions))
    , m_idleTime(std::max(idleTime, std::chrono::milliseconds(1))) {
    // Checked a few times per idle time, so a session ends at most a quarter late.
    m_idleTimer.setInterval(std::max(m_idleTime / 4, std::chrono::milliseconds(1)));
    // The timer is started and stopped only by updateIdleTimer, so it runs just while sessions
    // exist.
    connect(&m_idleTimer, &QTimer::timeout, this, &OutsidePlayerHandoff::endIdleSessions);
}

// Each notifier is destroyed before its descriptor is closed, so none is left watching a closed
// descriptor. Unlike endSession, this neither tells the server nor emits sessionEnded.
OutsidePlayerHandoff::~OutsidePlayerHandoff() {
    for (const auto &session : m_sessions) {
        session->exitNotifier.reset();
        if (session->pidfd >= 0)
            ::close(session->pidfd);
    }
}

// Sessions are only ever appended, so the list keeps creation order.
QStringList OutsidePlayerHandoff::sessionTokens() const {
    QStringList tokens;
    for (const auto &session : m_sessions)
        tokens.append(session->token);
    return tokens;
}

bool OutsidePlayerHandoff::hasOtherHeaders(const HeaderMap &headers) {
    return CommandLineHeaders::from(headers).hasOthers;
}

bool OutsidePlayerHandoff::worthChecking(const QString &url) {
    const QUrl parsed(url.trimmed());
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    const QString path = parsed.path().toLower();
    for (const char *extension : {".mp4", ".m4v", ".mkv", ".webm", ".mov", ".avi", ".flv", ".mp3", ".aac",
                                  ".m4a", ".ogg", ".mpd", ".ts"}) {
        if (path.endsWith(QLatin1String(extension)))
            return false;
    }
    return true;
}

// An unknown token is ignored. A known one is touched on the server before the pid tests, so even
// a call without a pid counts as activity. Only the first usable pid is watched: a session that
// already has a descriptor keeps it.
void OutsidePlayerHandoff::attachPlayer(const QString &token, std::optional<qint64> pid) {
    const auto found = std::find_if(m_sessions.begin(), m_sessions.end(),
                                    [&](const auto &session) { return session->token == token; });
    if (found == m_sessions.end())
        return;
    Session &session = **found;
    m_server.touchSession(token);
    if (!pid || *pid <= 0 || session.pidfd >= 0)
        return;
    bool gone = false;
    const int fd = openProcessWatch(*pid, gone);
    if (fd < 0) {
        if (gone) {
            // Ended before it could be watched: its session goes at once (after this call).
            QTimer::singleShot(0, this,
                               [this, token] { endSession(token, QStringLiteral("player exited")); });
        }
        return;
    }
    // The descriptor is stored so that endSession and the destructor close it. The lambda captures
    // the token rather than the Session, because the session may be erased before the signal
    // fires.
    session.pidfd = fd;
    session.exitNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(session.exitNotifier.get(), &QSocketNotifier::activated, this,
            [this, token] { endSession(token, QStringLiteral("player exited")); });
}

void OutsidePlayerHandoff::release(const QString &token) {
    endSession(token, QStringLiteral("released"));
}

// A token that is not found does nothing, so a session ended by cancel and then by the deadline is
// ended once. The entry is moved out of the vector first, so code reached from sessionEnded no
// longer finds it.
void OutsidePlayerHandoff::endSession(const QString &token, const QString &reason) {
    const auto found = std::find_if(m_sessions.begin(), m_sessions.end(),
                                    [&](const auto &session) { return session->token == token; });
    if (found == m_sessions.end())
        return;
    std::unique_ptr<Session> session = std::move(*found);
    m_sessions.erase(found);
    if (session->exitNotifier) {
        session->exitNotifier->setEnabled(false);
        // Its own signal may be running this: deleted later.
        session->exitNotifier.release()->deleteLater();
    }
    if (session->pidfd >= 0)
        ::close(session->pidfd);
    m_server.dropSession(token);
    updateIdleTimer();
    emit sessionEnded(token, reason);
}

// Tokens are collected first because endSession erases from m_sessions. A session with no recorded
// activity counts as idle. With two minutes of idle time, activity 125 s ago ends the session.
void OutsidePlayerHandoff::endIdleSessions() {
    const auto now = std::chrono::steady_clock::now();
    QStringList idle;
    for (const auto &session : m_sessions) {
        const auto last = m_server.sessionLastActivity(session->token);
        if (!last || now - *last >= m_idleTime)
            idle.append(session->token);
    }
    for (const QString &token : idle)
        endSession(token, QStringLiteral("idle"));
}

// Starting only an inactive timer keeps a running countdown from restarting each time a session is
// added.
void OutsidePlayerHandoff::updateIdleTimer() {
    if (m_sessions.empty())
        m_idleTimer.stop();
    else if (!m_idleTimer.isActive())
        m_idleTimer.start();
}

// Traces: the Rivex Player with wrapped HLS segments goes to server. An outside player with
// image-sequence HLS goes to rivexPlayer. Non-HLS with other headers goes to rivexPlayer. Plain
// HLS without other headers goes direct. HLS with other headers goes to server.
OutsidePlayerPlan::Route OutsidePlayerHandoff::routeFor(ExternalPlayer player,
                                                        const RivexPlayerServer::StreamCheck &check,
                                                        const HeaderMap &headers) {
    using Route = OutsidePlayerPlan::Route;
    const bool hls = check.kind == StreamCheckKind::hls;
    const bool repair = hls && (check.segmentKind == SegmentKind::wrappedVideoHls ||
                                check.segmentKind == SegmentKind::imageSequence);
    if (player == ExternalPlayer::builtIn)
        return repair ? Route::server : Route::direct;
    if (hls && check.segmentKind == SegmentKind::imageSequence)
        return Route::rivexPlayer;
    // Headers beyond Referer and User-Agent never go on a command line, where every user of
    // the machine can read them: the server sends them, or the Rivex Player plays the stream.
    const bool otherHeaders = hasOtherHeaders(headers);
    if (!hls)
        return otherHeaders ? Route::rivexPlayer : Route::direct;
    return repair || otherHeaders ? Route::server : Route::direct;
}

// m_current only ever holds the newest run. Each run has its own server group, so cancelling the
// group stops only that run's requests.
std::shared_ptr<OutsidePlayerHandoff::Run> OutsidePlayerHandoff::beginRun() {
    // A later pick replaces the running one: its check ends now and it starts nothing.
    cancel();
    auto run = std::make_shared<Run>();
    run->group = m_server.newGroup();
    m_current = run;
    return run;
}

// Only the current run clears m_current, so a replaced run that finishes late cannot clear its
// successor.
void OutsidePlayerHandoff::endRun(const std::shared_ptr<Run> &run) {
    if (m_current == run)
        m_current.reset();
}

// m_current is cleared before anything else, so isRunning() is already false. The flag is read by
// the coroutine when it resumes.
void OutsidePlayerHandoff::cancel() {
    const std::shared_ptr<Run> run = std::exchange(m_current, {});
    if (!run)
        return;
    run->cancelled = true;
    m_server.cancelGroup(run->group, QStringLiteral("Cancelled"));
    if (!run->token.isEmpty())
        endSession(run->token, QStringLiteral("released"));
}

// Unlike handOff, this does not look for the player's program.
QCoro::Task<OutsidePlayerPlan> OutsidePlayerHandoff::prepare(ExternalPlayer player, StreamMediaSource source,
                                                             QString title, PlayerLoadingDialog *dialog) {
    // Named, not temporaries: g++ 12 destroys temporaries of a co_await's call twice.
    const std::shared_ptr<Run> run = beginRun();
    const QPointer<PlayerLoadingDialog> shown(dialog);
    OutsidePlayerPlan plan = co_await prepareRun(run, player, source, title, shown);
    co_return plan;
}

QCoro::Task<OutsidePlayerPlan> OutsidePlayerHandoff::handOff(ExternalPlayer player, StreamMediaSource source,
                                                             QString title, PlayerLoadingDialog *dialog) {
    const std::shared_ptr<Run> run = beginRun();
    const QPointer<PlayerLoadingDialog> shown(dialog);
    // The run may have been cancelled or replaced while the program was looked up. In that case
    // endRun is not needed, because m_current no longer points at this run.
    const std::optional<QString> program = co_await ExternalPlayerPrefs::findPlayer(player);
    if (run->cancelled) {
        OutsidePlayerPlan cancelled;
        cancelled.route = OutsidePlayerPlan::Route::cancelled;
        co_return cancelled;
    }
    if (!program) {
        endRun(run);
        OutsidePlayerPlan missing;
        missing.route = OutsidePlayerPlan::Route::rivexPlayer;
        missing.url = source.url;
        missing.headers = source.headers;
        // A player this platform never starts goes to the Rivex Player without a word.
        if (const std::optional<QString> why = ExternalPlayerPrefs::notFoundMessage(player))
            missing.notice = externalPlayerLabel(player) + QStringLiteral(": ") + *why;
        co_return missing;
    }
    OutsidePlayerPlan plan = co_await prepareRun(run, player, source, title, shown);
    co_return plan;
}

QCoro::Task<OutsidePlayerPlan> OutsidePlayerHandoff::prepareRun(std::shared_ptr<Run> run,
                                                                ExternalPlayer player,
                                                                StreamMediaSource source, QString title,
                                                                QPointer<PlayerLoadingDialog> dialog) {
    using Route = OutsidePlayerPlan::Route;
    const auto started = std::chrono::steady_clock::now();
    const QString label = externalPlayerLabel(player);
    OutsidePlayerPlan plan;
    plan.url = source.url;
    plan.headers = source.headers;
    // Every exit of prepareRun goes through finish. A cancelled run discards whatever plan was
    // built, ends its session and answers cancelled. The preparation time is stamped on every
    // plan.
    const auto finish = [&](OutsidePlayerPlan result) {
        endRun(run);
        if (run->cancelled) {
            // Given up or replaced: its session (if any) is gone already or goes now.
            if (!run->token.isEmpty())
                endSession(run->token, QStringLiteral("released"));
            result = OutsidePlayerPlan{};
            result.route = Route::cancelled;
        }
        result.preparation = since(started);
        return result;
    };
    if (!ExternalPlayerPrefs::isNetworkStreamAddress(source.url)) {
        plan.route = Route::refused;
        plan.notice = label + QStringLiteral(": ") + ExternalPlayerPrefs::notNetworkStreamReason(source.url);
        co_return finish(plan);
    }
    const bool otherHeaders = hasOtherHeaders(source.headers);
    // Resets the whole plan, so no reason or session token survives the switch to the Rivex
    // Player.
    const auto toRivexPlayer = [&](const QString &why) {
        plan = OutsidePlayerPlan{};
        plan.route = Route::rivexPlayer;
        plan.url = source.url;
        plan.headers = source.headers;
        plan.notice = label + QStringLiteral(": ") + why + QStringLiteral("; it opens in Rivex Player.");
    };
    const QString headersOnlyThroughServer =
        QStringLiteral("this stream needs request headers that are only sent through the app");
    // Returns true when the plan is final and false only for the server route. The direct case
    // keeps the url and headers already copied from the source.
    const auto followRoute = [&](const RivexPlayerServer::StreamCheck &check) {
        // Every route but the server's is decided here; the server's needs a session.
        switch (routeFor(player, check, source.headers)) {
        case Route::rivexPlayer:
            if (check.kind == StreamCheckKind::hls && check.segmentKind == SegmentKind::imageSequence) {
                plan.route = Route::rivexPlayer;
                plan.notice =
                    label + QStringLiteral(" cannot show this stream of pictures; it opens in Rivex Player.");
            } else {
                toRivexPlayer(headersOnlyThroughServer);
            }
            return true;
        case Route::server:
            return false;
        default:
            return true; // direct: the player gets the stream's own address
        }
    };
    // A file-like address is treated as a non-HLS check. routeFor never gives the server route for
    // that, so the result of followRoute can be ignored here.
    if (!worthChecking(source.url)) {
        RivexPlayerServer::StreamCheck file;
        file.kind = StreamCheckKind::direct;
        followRoute(file);
        co_return finish(plan);
    }

    // One deadline for the check and the playlists of the server route; the dialog shows the
    // check with Cancel while it runs.
    QTimer deadline;
    // On time-out, cancelling the group ends the awaited requests, and the session, if one was
    // made, ends too. The timer lives in the coroutine frame, so it goes away when the run
    // finishes.
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this, run] {
        run->timedOut = true;
        m_server.cancelGroup(run->group, QStringLiteral("time-out"));
        if (!run->token.isEmpty())
            endSession(run->token, QStringLiteral("released"));
    });
    // A ticket of 0 means no dialog entry is open, which lets closeDialog be called on any path.
    quint64 ticket = 0;
    const auto closeDialog = [&] {
        if (dialog && ticket != 0)
            dialog->end(ticket);
        ticket = 0;
    };
    // Copied at the start, so a later setCheckDeadline changes neither this run's timer nor its
    // failure text.
    const std::chrono::milliseconds limit = m_checkDeadline;
    std::optional<QString> failure;
    // Named, not temporaries: g++ 12 destroys temporaries of a co_await's call twice.
    const QUrl url(source.url);
    try {
        // The deadline starts even on a cached check, because it also covers the server route's
        // playlists.
        std::optional<RivexPlayerServer::StreamCheck> known = m_recentChecks.find(source);
        deadline.start(limit);
        if (!known) {
            if (dialog) {
                const QPointer<OutsidePlayerHandoff> self(this);
                // Cancel acts only while this run is still current, so a stale entry cannot cancel
                // a later hand-off. The QPointer guards against a destroyed handoff.
                ticket = dialog->begin(kCheckingText, [self, run] {
                    if (self && self->m_current == run)
                        self->cancel();
                });
            }
            known = co_await m_server.checkStream(url, source.headers, run->group);
            // Only a check that completed undisturbed is remembered for later picks.
            if (!run->cancelled && !run->timedOut)
                m_recentChecks.remember(source, *known);
        }
        const RivexPlayerServer::StreamCheck check = *known;
        // Cancellation and time-out are turned into an exception so that cleanup happens in one
        // place, after the catch.
        if (run->cancelled || run->timedOut)
            throw UpstreamError(QStringLiteral("time-out"), url, 0, UpstreamError::Kind::timeout);
        if (followRoute(check)) {
            closeDialog();
            co_return finish(plan);
        }
        // A session is never ended to make room: its player may still be playing it.
        if (std::ssize(m_sessions) >= m_maxSessions) {
            // With the default limit of 8, a ninth server-route hand-off opens in the Rivex
            // Player.
            closeDialog();
            toRivexPlayer(QStringLiteral("%1 outside players already play through the app (close one to open "
                                         "another there)")
                              .arg(m_maxSessions));
            co_return finish(plan);
        }
        QStringList reasons;
        if (check.segmentKind == SegmentKind::wrappedVideoHls)
            reasons.append(QStringLiteral("disguised segments"));
        if (otherHeaders)
            reasons.append(QStringLiteral("headers"));
        // A cached check opened no dialog entry, so one is opened here for the playlist wait.
        if (dialog && ticket == 0) {
            // The playlists the server route needs take a moment too: shown like a check.
            const QPointer<OutsidePlayerHandoff> self(this);
            ticket = dialog->begin(kCheckingText, [self, run] {
                if (self && self->m_current == run)
                    self->cancel();
            });
        }
        co_await m_server.start();
        if (run->cancelled || run->timedOut)
            throw UpstreamError(QStringLiteral("time-out"), url, 0, UpstreamError::Kind::timeout);
        json::OrderedJson session = json::OrderedJson::object();
        session["playerType"] = "outside";
        session["manifestUrl"] = source.url.toStdString();
        session["title"] = title.toStdString();
        // The token is stored on the run before the playlist is awaited, so a cancel or the
        // deadline in the meantime can end this session.
        run->token = m_server.createSession(session);
        auto entry = std::make_unique<Session>();
        entry->token = run->token;
        m_sessions.push_back(std::move(entry));
        // The first session starts the idle timer.
        updateIdleTimer();
        const QUrl playlist = co_await m_server.proxiedPlaylistFor(run->token, url, source.headers, check);
        if (run->cancelled || run->timedOut)
            throw UpstreamError(QStringLiteral("time-out"), url, 0, UpstreamError::Kind::timeout);
        closeDialog();
        plan.route = Route::server;
        plan.url = playlist.toString(QUrl::FullyEncoded);
        // The server sends the headers, so the player gets none.
        plan.headers = HeaderMap();
        plan.reason = reasons.join(QStringLiteral(", "));
        plan.sessionToken = run->token;
        co_return finish(plan);
    } catch (const std::exception &error) {
        failure = failureText(error);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    closeDialog();
    // The token is cleared after ending the session, so finish does not end it again.
    if (!run->token.isEmpty()) {
        endSession(run->token, QStringLiteral("released"));
        run->token.clear();
    }
    // finish turns this into the cancelled answer.
    if (run->cancelled)
        co_return finish(plan);
    // The default 10000 ms limit reads "no answer within 10 s".
    if (run->timedOut)
        failure = QStringLiteral("no answer within %1 s").arg(double(limit.count()) / 1000.0);
    // Headers that may only go through the server rule out the direct fallback.
    if (otherHeaders) {
        toRivexPlayer(QStringLiteral("the stream could not be checked (") + *failure + QStringLiteral(")"));
        co_return finish(plan);
    }
    // The route stays at its default, direct, so the player opens the stream's own address.
    plan = OutsidePlayerPlan{};
    plan.url = source.url;
    plan.headers = source.headers;
    plan.notice = label + QStringLiteral(": the stream could not be checked (") + *failure +
                  QStringLiteral("); it opens with its own address.");
    co_return finish(plan);
}

} // namespace tarvo
