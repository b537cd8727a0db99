#pragma once

#include "desktop/app/external_player_prefs.h"
#include "desktop/features/player/recent_stream_checks.h"
#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "desktop/features/player/stream_headers.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace tarvo {

class PlayerLoadingDialog;

// What an outside player is given for one stream.
struct OutsidePlayerPlan {
    enum class Route {
        // The stream's own address with at most Referer and User-Agent: the player needs no help.
        direct,
        // The loopback playlist of the app's player server, which adds the headers and repairs
        // disguised segments; the player sends nothing of its own.
        server,
        // Only the Rivex Player can show it (a stream of pictures, or headers that cannot go
        // to the outside player).
        rivexPlayer,
        // Not a network stream: nothing opens it.
        refused,
        // Given up (Cancel) or replaced by a later pick: nothing opens, nothing to say.
        cancelled,
    };
    Route route = Route::direct;
    QString url;
    HeaderMap headers;
    // Why the server serves it: "disguised segments" and/or "headers".
    QString reason;
    // For the server route: the hand-off session the started player is attached to
    // (OutsidePlayerHandoff::attachPlayer), or released when no player starts.
    QString sessionToken;
    // Something the user should know (the check failed, a different player opens).
    std::optional<QString> notice;
    // How long the check and the playlist took.
    std::chrono::milliseconds preparation{0};
};

// Hands streams an outside player cannot play by itself (segments disguised as pictures,
// headers other than Referer and User-Agent, which never go on a command line) to the
// player through the app's player server, and every other stream directly.
//
// One hand-off runs at a time: a later one replaces it (the earlier answers `cancelled`, so
// one player starts). A check shows in the loading dialog with Cancel and has one deadline,
// after which the player gets the stream's own address; a check the source picker made
// within the last minute is used instead of a new one.
//
// A hand-off session lives as long as its player: it ends when the player process exits, or
// when no request has come for it for `idleTime` (a player that no longer plays it, or whose
// exit cannot be watched). At most `maxSessions` run at once; a further hand-off opens in the
// Rivex Player with a notice instead of ending a session whose player still plays.
class OutsidePlayerHandoff : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultMaxSessions = 8;
    static constexpr std::chrono::milliseconds kDefaultIdleTime{std::chrono::minutes(2)};

    explicit OutsidePlayerHandoff(RivexPlayerServer &server, int maxSessions = kDefaultMaxSessions,
                                  std::chrono::milliseconds idleTime = kDefaultIdleTime,
                                  QObject *parent = nullptr);
    ~OutsidePlayerHandoff() override;

    static constexpr std::chrono::milliseconds kDefaultCheckDeadline{10000};
    // What the loading dialog says while a hand-off checks its stream.
    static inline const QString kCheckingText = QStringLiteral("Checking the stream...");

    // Never throws: a failed check gives the direct route with a notice (or the Rivex Player,
    // for a stream whose headers only the server may send). `dialog`, when given, shows the
    // check while it runs.
    QCoro::Task<OutsidePlayerPlan> prepare(ExternalPlayer player, StreamMediaSource source, QString title,
                                           PlayerLoadingDialog *dialog = nullptr);
    // prepare() after looking for the player's program: a missing player says so at once
    // (the Rivex Player route with the not-found notice), before anything is fetched.
    QCoro::Task<OutsidePlayerPlan> handOff(ExternalPlayer player, StreamMediaSource source, QString title,
                                           PlayerLoadingDialog *dialog = nullptr);
    // Gives up the running hand-off (the dialog's Cancel): it answers `cancelled`.
    void cancel();
    bool isRunning() const { return m_current != nullptr; }
    // How long a hand-off's check (with the playlists for the server route) may take.
    void setCheckDeadline(std::chrono::milliseconds deadline) { m_checkDeadline = deadline; }

    // The one rule for how a checked stream reaches `player`, shared by the hand-off and the
    // source boards' "plays through the app" mark. For an outside player: pictures only the
    // Rivex Player shows; disguised segments and headers beyond Referer and User-Agent go
    // through the server on a playlist, and to the Rivex Player otherwise. For the Rivex
    // Player itself: the server route when segments need repair, else direct.
    static OutsidePlayerPlan::Route
    routeFor(ExternalPlayer player, const RivexPlayerServer::StreamCheck &check, const HeaderMap &headers);
    // What the source boards found lately (they fill it; prepare() reads it).
    RecentStreamChecks &recentChecks() { return m_recentChecks; }

    // The player of a server-route plan has started: its session ends when that process
    // exits. Without a process id only the idle time ends it.
    void attachPlayer(const QString &token, std::optional<qint64> pid);
    // A descriptor that becomes readable when process `pid` ends, also for a process that is
    // not the app's child (players are started detached, so that they outlive the app). -1 when
    // the system cannot watch it; `gone` tells a process that has already ended.
    static int openProcessWatch(qint64 pid, bool &gone);
    // No player started for the plan: its session ends now.
    void release(const QString &token);

    // Headers other than Referer and User-Agent.
    static bool hasOtherHeaders(const HeaderMap &headers);
    // Whether a stream address could be a playlist worth checking: http(s), and not a file
    // type that is plainly something else (.mp4, .mpd, ...).
    static bool worthChecking(const QString &url);

    // The tokens of the running hand-off sessions, oldest first.
    QStringList sessionTokens() const;
    RivexPlayerServer &server() const { return m_server; }

signals:
    // A session ended, and why: "player exited", "idle", "released".
    void sessionEnded(const QString &token, const QString &reason);

private:
    // One hand-off: the group of its check's requests, its session once made, how it ended.
    struct Run {
        quint64 group = 0;
        QString token;
        bool cancelled = false;
        bool timedOut = false;
    };
    std::shared_ptr<Run> beginRun();
    void endRun(const std::shared_ptr<Run> &run);
    QCoro::Task<OutsidePlayerPlan> prepareRun(std::shared_ptr<Run> run, ExternalPlayer player,
                                              StreamMediaSource source, QString title,
                                              QPointer<PlayerLoadingDialog> dialog);

    struct Session {
        QString token;
        int pidfd = -1;
        std::unique_ptr<QSocketNotifier> exitNotifier;
    };

    void endSession(const QString &token, const QString &reason);
    void endIdleSessions();
    void updateIdleTimer();

    RivexPlayerServer &m_server;
    int m_maxSessions;
    std::chrono::milliseconds m_idleTime;
    std::vector<std::unique_ptr<Session>> m_sessions;
    QTimer m_idleTimer;
    std::chrono::milliseconds m_checkDeadline = kDefaultCheckDeadline;
    std::shared_ptr<Run> m_current;
    RecentStreamChecks m_recentChecks;
};

} // namespace tarvo
