#pragma once

#include "desktop/features/player/header_map.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <deque>
#include <functional>
#include <optional>

namespace tarvo::hls {

// What a live media playlist has named since a player window opened it: every segment in
// order, each with the tags it needs, under numbers of its own that keep growing while the
// upstream's window slides on. The player is offered all of it, so it can go back as far as
// the history reaches; the server keeps the bytes (see RivexPlayerServer's rewind cache).
class LiveHistory {
public:
    // Where a segment's bytes come from.
    struct Source {
        QString url; // absolute upstream URL
        HeaderMap headers;
        qint64 stripPrefixBytes = 0;
    };
    enum class State : char { missing, fetching, cached, failed };
    struct Segment {
        qint64 number = 0;
        double duration = 0;
        // Timestamps may start anew here (a tagged discontinuity, or segments the history
        // never saw between this one and the one before it).
        bool discontinuity = false;
        QString key;      // the #EXT-X-KEY line in force, or empty
        QString map;      // the #EXT-X-MAP line in force, or empty
        QStringList tags; // its own tags (#EXT-X-PROGRAM-DATE-TIME, #EXT-X-DATERANGE, ...)
        QString path;     // the proxied path the live list named it by
        QString extension;
        std::optional<Source> source; // none: the path is not one the server can fetch
        // Fetched when asked for, not in the background: listed before the history was opened,
        // more than the seed span before the live edge, or too large to keep.
        bool onDemand = false;
        int attempts = 0; // failed fetches
        State state = State::missing;
        qint64 bytes = 0; // cached bytes
    };
    struct Update {
        qsizetype added = 0;
        bool ended = false;
    };
    // Why a playlist cannot have a history: empty when it can.
    static QString unsupportedReason(QStringView playlist);

    // `seedSpan`: how much of the first answer's end counts as watched live (fetched in the
    // background); older segments of a long upstream window are fetched on demand only.
    explicit LiveHistory(double seedSpan = 60);

    // Reads a (rewritten) answer of the live playlist and appends the segments it has not seen,
    // in order. `resolve` tells where a proxied path's bytes come from.
    Update update(QStringView playlist,
                  const std::function<std::optional<Source>(QStringView path)> &resolve);

    // The history as a live playlist whose segment URIs are `prefix` + number + "." + extension.
    QString playlist(QStringView prefix) const;

    const std::deque<Segment> &segments() const { return m_segments; }
    Segment *find(qint64 number);
    const Segment *find(qint64 number) const;
    qint64 firstNumber() const { return m_segments.empty() ? m_nextNumber : m_segments.front().number; }
    qint64 nextNumber() const { return m_nextNumber; }
    double keptSeconds() const { return m_seconds; }
    qint64 cachedBytes() const { return m_cachedBytes; }
    bool ended() const { return m_ended; }
    // The upstream offered a long window at first (an event list, or much more than a few
    // target durations): the player may start from its beginning.
    bool offersStart() const { return m_offersStart; }
    double firstWindowSeconds() const { return m_firstWindow; }
    double targetDuration() const { return m_targetDuration; }

    // Marks a segment's bytes as kept (`bytes` of them) or as no longer kept.
    void setCached(Segment &segment, qint64 bytes);
    void setState(Segment &segment, State state);

    // Removes the oldest segments until the kept bytes plus `incoming` fit in `maxBytes` and
    // the history is at most `maxSeconds` long; the removed segments are returned (their
    // bytes are the caller's to delete). The newest segment stays.
    std::vector<Segment> evict(qint64 maxBytes, double maxSeconds, qint64 incoming = 0);
    // Keeps only the newest segments that the upstream's last answer named: for a history
    // that can no longer keep bytes.
    std::vector<Segment> shrinkToLiveWindow();

private:
    Segment popOldest();

    std::deque<Segment> m_segments;
    QHash<QString, qint64> m_known; // proxied path -> number, for the segments kept
    double m_seedSpan;
    qint64 m_nextNumber = 0;
    qint64 m_discontinuitiesEvicted = 0;
    double m_seconds = 0;
    qint64 m_cachedBytes = 0;
    double m_targetDuration = 0;
    qsizetype m_lastWindowCount = 0;
    std::optional<qint64> m_lastUpstreamSequence; // of the newest segment appended
    bool m_ended = false;
    bool m_started = false;
    bool m_offersStart = false;
    double m_firstWindow = 0;
    QString m_version;
    bool m_independent = false;
};

} // namespace tarvo::hls
