#include "desktop/features/player/outside_player_handoff.h"

#include "desktop/features/player/rivex_player/upstream_error.h"
#include "shared/util/errors.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvo {

namespace {

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

QString failureText(const std::exception &error) {
    if (const auto *upstream = dynamic_cast<const UpstreamError *>(&error))
        return upstream->message();
    return errorText(error);
}

// A descriptor that becomes readable when the process ends, also for a process that is not
// our child (players are started detached, so that they outlive the app). -1 when the system
// cannot watch it; `gone` tells a process that has already ended.
int openProcessWatch(qint64 pid, bool &gone) {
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

} // namespace

OutsidePlayerHandoff::OutsidePlayerHandoff(RivexPlayerServer &server, int maxSessions,
                                           std::chrono::milliseconds idleTime, QObject *parent)
    : QObject(parent)
    , m_server(server)
    , m_maxSessions(qMax(1, maxSessions))
    , m_idleTime(std::max(idleTime, std::chrono::milliseconds(1))) {
    // Checked a few times per idle time, so a session ends at most a quarter late.
    m_idleTimer.setInterval(std::max(m_idleTime / 4, std::chrono::milliseconds(1)));
    connect(&m_idleTimer, &QTimer::timeout, this, &OutsidePlayerHandoff::endIdleSessions);
}

OutsidePlayerHandoff::~OutsidePlayerHandoff() {
    for (const auto &session : m_sessions) {
        session->exitNotifier.reset();
        if (session->pidfd >= 0)
            ::close(session->pidfd);
    }
}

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
    session.pidfd = fd;
    session.exitNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(session.exitNotifier.get(), &QSocketNotifier::activated, this,
            [this, token] { endSession(token, QStringLiteral("player exited")); });
}

void OutsidePlayerHandoff::release(const QString &token) {
    endSession(token, QStringLiteral("released"));
}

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

void OutsidePlayerHandoff::updateIdleTimer() {
    if (m_sessions.empty())
        m_idleTimer.stop();
    else if (!m_idleTimer.isActive())
        m_idleTimer.start();
}

QCoro::Task<OutsidePlayerPlan> OutsidePlayerHandoff::prepare(ExternalPlayer player, StreamMediaSource source,
                                                             QString title) {
    const auto started = std::chrono::steady_clock::now();
    const QString label = externalPlayerLabel(player);
    OutsidePlayerPlan plan;
    plan.url = source.url;
    plan.headers = source.headers;
    if (!ExternalPlayerPrefs::isNetworkStreamAddress(source.url)) {
        plan.route = OutsidePlayerPlan::Route::refused;
        plan.notice = label + QStringLiteral(": ") + ExternalPlayerPrefs::notNetworkStreamReason(source.url);
        co_return plan;
    }
    // Headers beyond Referer and User-Agent never go on a command line, where every user of
    // the machine can read them: the server sends them, or the Rivex Player plays the stream.
    const bool otherHeaders = hasOtherHeaders(source.headers);
    const auto toRivexPlayer = [&](const QString &why) {
        plan = OutsidePlayerPlan{};
        plan.route = OutsidePlayerPlan::Route::rivexPlayer;
        plan.url = source.url;
        plan.headers = source.headers;
        plan.notice = label + QStringLiteral(": ") + why + QStringLiteral("; it opens in Rivex Player.");
        plan.preparation = since(started);
    };
    const QString headersOnlyThroughServer =
        QStringLiteral("this stream needs request headers that are only sent through the app");
    if (!worthChecking(source.url)) {
        if (otherHeaders)
            toRivexPlayer(headersOnlyThroughServer);
        co_return plan;
    }

    std::optional<QString> failure;
    QString token;
    // Named, not temporaries: g++ 12 destroys temporaries of a co_await's call twice.
    const QUrl url(source.url);
    try {
        const RivexPlayerServer::StreamCheck check = co_await m_server.checkStream(url, source.headers);
        if (check.kind != StreamCheckKind::hls) {
            // A file or something else: the player gets it as it is, if it may.
            if (otherHeaders)
                toRivexPlayer(headersOnlyThroughServer);
            plan.preparation = since(started);
            co_return plan;
        }
        if (check.segmentKind == SegmentKind::imageSequence) {
            plan.route = OutsidePlayerPlan::Route::rivexPlayer;
            plan.notice =
                label + QStringLiteral(" cannot show this stream of pictures; it opens in Rivex Player.");
            plan.preparation = since(started);
            co_return plan;
        }
        QStringList reasons;
        if (check.segmentKind == SegmentKind::wrappedVideoHls)
            reasons.append(QStringLiteral("disguised segments"));
        if (otherHeaders)
            reasons.append(QStringLiteral("headers"));
        if (reasons.isEmpty()) {
            plan.preparation = since(started);
            co_return plan;
        }
        // A session is never ended to make room: its player may still be playing it.
        if (std::ssize(m_sessions) >= m_maxSessions) {
            toRivexPlayer(QStringLiteral("%1 outside players already play through the app (close one to open "
                                         "another there)")
                              .arg(m_maxSessions));
            co_return plan;
        }
        co_await m_server.start();
        json::OrderedJson session = json::OrderedJson::object();
        session["playerType"] = "outside";
        session["manifestUrl"] = source.url.toStdString();
        session["title"] = title.toStdString();
        token = m_server.createSession(session);
        auto entry = std::make_unique<Session>();
        entry->token = token;
        m_sessions.push_back(std::move(entry));
        updateIdleTimer();
        const QUrl playlist = co_await m_server.proxiedPlaylistFor(token, url, source.headers, check);
        plan.route = OutsidePlayerPlan::Route::server;
        plan.url = playlist.toString(QUrl::FullyEncoded);
        plan.headers = HeaderMap();
        plan.reason = reasons.join(QStringLiteral(", "));
        plan.sessionToken = token;
        plan.preparation = since(started);
        co_return plan;
    } catch (const std::exception &error) {
        failure = failureText(error);
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    if (!token.isEmpty())
        endSession(token, QStringLiteral("released"));
    if (otherHeaders) {
        toRivexPlayer(QStringLiteral("the stream could not be checked (") + *failure + QStringLiteral(")"));
        co_return plan;
    }
    plan = OutsidePlayerPlan{};
    plan.url = source.url;
    plan.headers = source.headers;
    plan.notice = label + QStringLiteral(": the stream could not be checked (") + *failure +
                  QStringLiteral("); it opens with its own address.");
    plan.preparation = since(started);
    co_return plan;
}

} // namespace tarvo
