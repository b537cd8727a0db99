#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace tarvo::shell {

// What the player page says about its playback, as the window around it sees it.
enum class PlaybackState { unknown, loading, playing, buffering, paused, ended, error };

// One report of the page over the page bridge. Every field comes from the page, so every
// field is checked: a wrong type or an unknown state reads as absent, numbers are kept
// finite and in range, texts are cut to a sane length.
struct PlaybackReport {
    PlaybackState state = PlaybackState::unknown;
    QString title;       // the match, "Home v Away", or the page's default title
    QString league;      // may be empty
    QUrl artUrl;         // the match's picture; empty unless it is safe to hand to other programs
    double position = 0; // seconds into the stream
    double duration = 0; // seconds; 0 when the stream has no end (live) or none is known yet
    bool live = false;
    bool seekable = false;     // the page can jump to any point of [0, duration]
    double volume = 1;         // 0..1
    bool controllable = false; // the page takes play/pause/seek commands now

    static PlaybackReport fromJson(const QJsonObject &object);

    bool operator==(const PlaybackReport &) const = default;
};

PlaybackState playbackStateFromName(const QString &name);

// A picture address other programs on the desktop may fetch: http(s) or file, with no user
// name or password, and never one on this machine's loopback (the player server's addresses
// carry the session's secret).
bool isPublishableArtUrl(const QUrl &url);

} // namespace tarvo::shell
