#pragma once

#include "desktop/app/external_player_prefs.h"
#include "desktop/features/player/rivex_player/rivex_player_server.h"
#include "desktop/features/player/stream_headers.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tarvo {

// What an outside player is given for one stream.
struct OutsidePlayerPlan {
    enum class Route {
        // The stream's own address and headers: the player needs no help.
        direct,
        // The loopback playlist of the app's player server, which adds the headers and repairs
        // disguised segments; the player sends nothing of its own.
        server,
        // Only the Rivex Player can show it (a stream of pictures).
        rivexPlayer,
    };
    Route route = Route::direct;
    QString url;
    HeaderMap headers;
    // Why the server serves it: "disguised segments" and/or "headers".
    QString reason;
    // Something the user should know (the check failed, a different player opens).
    std::optional<QString> notice;
    // How long the check and the playlist took.
    std::chrono::milliseconds preparation{0};
};

// Hands streams an outside player cannot play by itself (segments disguised as pictures; for
// VLC, headers other than Referer and User-Agent) to the player through the app's player
// server, and every other stream directly. The server's table keeps the sessions of the last
// `maxSessions` hand-offs; older ones are dropped with all their records.
class OutsidePlayerHandoff {
public:
    static constexpr int kDefaultMaxSessions = 8;

    explicit OutsidePlayerHandoff(RivexPlayerServer &server, int maxSessions = kDefaultMaxSessions);

    // Never throws: a failed check gives the direct route with a notice.
    QCoro::Task<OutsidePlayerPlan> prepare(ExternalPlayer player, StreamMediaSource source, QString title);

    // Whether the player sends every header of a link itself (mpv does; VLC only Referer and
    // User-Agent).
    static bool playerSendsEveryHeader(ExternalPlayer player);
    // Headers other than Referer and User-Agent.
    static bool hasOtherHeaders(const HeaderMap &headers);
    // Whether a stream address could be a playlist worth checking: http(s), and not a file
    // type that is plainly something else (.mp4, .mpd, ...).
    static bool worthChecking(const QString &url);

    // The tokens of the kept hand-off sessions, oldest first.
    const QStringList &sessionTokens() const { return m_tokens; }
    RivexPlayerServer &server() const { return m_server; }

private:
    RivexPlayerServer &m_server;
    int m_maxSessions;
    QStringList m_tokens;
};

} // namespace tarvo
