#pragma once

#include "desktop/app/external_player_prefs.h"
#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "desktop/features/player/stream_headers.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace tarvo {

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

    // Never throws: a failed check gives the direct route with a notice (or the Rivex Player,
    // for a stream whose headers only the server may send).
    QCoro::Task<OutsidePlayerPlan> prepare(ExternalPlayer player, StreamMediaSource source, QString title);

    // The player of a server-route plan has started: its session ends when that process
    // exits. Without a process id only the idle time ends it.
    void attachPlayer(const QString &token, std::optional<qint64> pid);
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
};

} // namespace tarvo
