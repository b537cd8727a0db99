#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tarvo {

// How a player window's playback goes, as its page reports it once a second.
enum class PlaybackState { loading, playing, buffering, paused, ended, failed };

// Parses the page's word for it ("playing", ...); none for anything else.
std::optional<PlaybackState> playbackStateNamed(const QString &name);

struct SourceFailoverSettings {
    using Ms = std::chrono::milliseconds;
    // No progress for this long while the viewer wants it to play, after the source has played:
    // it has failed. The page's own watch nudges a stall at 8 s (to the live edge, over a gap);
    // a nudge that helps moves the picture within a few seconds. Live segments last 2 to 6 s,
    // so 12 s without a frame means the origin has stopped sending, and the page's next step, a
    // full reload with back-off, would cost longer than starting another source.
    Ms stallLimit{12000};
    // The same before the source has played at all: starting takes a probe and a first segment,
    // so a slow origin gets longer.
    Ms startLimit{20000};
    // A source that failed is not tried again for this long, unless the user asks.
    Ms noRetry{std::chrono::minutes(5)};
    // A check younger than this is taken as it is; an older one is run again.
    Ms checkFreshFor{60000};
    // When no source works: the first background check after this, then at twice the previous
    // pause, up to recheckMax.
    Ms recheckFirst{30000};
    Ms recheckMax{120000};
};

// The decisions of one player window that can move to another source of its match or channel
// when the one playing stops: which source next, when a stream counts as failed, no going round
// between dead sources, and giving up. It does nothing itself: every call answers what to do.
class SourceFailover {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Settings = SourceFailoverSettings;

    struct Decision {
        enum class Kind {
            none,
            // Check the sources in `toCheck` (their results go to checked()).
            check,
            // Play `source` in the window; `notice` says why (may be empty), `previous` is the
            // source a "back" returns to (-1: none).
            play,
            // Nothing works: the window says so (kNoneLeft) and offers Retry.
            giveUp,
            // The source playing has just shown that it works: remember it for next time.
            remember,
        };
        Kind kind = Kind::none;
        int source = -1;
        int previous = -1;
        QString notice;
        QList<int> toCheck;

        bool operator==(const Decision &) const = default;
    };

    static inline const QString kNoneLeft = QStringLiteral("No working source left");

    // `labels`: what the user calls each source ("Source 2", or its name). `switchable`: whether
    // the window can play it without help (a page that must be resolved first, YouTube or an
    // embedded page cannot); missing entries count as switchable.
    SourceFailover(QStringList labels, int current, bool enabled, Settings settings = {},
                   QList<bool> switchable = {});

    // The page's report: its state and how long its picture has not moved while it was meant
    // to play (0 while it moves).
    Decision report(PlaybackState state, std::chrono::milliseconds sinceProgress, TimePoint now);
    // The result of a check of `source`, made at `checkedAt` (a check the picker made earlier
    // counts, when still fresh).
    Decision checked(int source, bool works, TimePoint checkedAt, TimePoint now);
    // The timer's call: background checks after giving up.
    Decision tick(TimePoint now);
    // The user: back to the source played before the last switch.
    Decision back(TimePoint now);
    // The user, after "No working source left": try every source again, now.
    Decision retry(TimePoint now);

    int current() const { return m_current; }
    int previous() const { return m_previous; }
    bool exhausted() const { return m_exhausted; }
    bool choosing() const { return m_choosing; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    QString labelOf(int source) const;
    // The sources a check decision asked for whose results have not come yet.
    bool awaitingCheck(int source) const { return m_awaiting.contains(source); }

private:
    struct Health {
        bool works = false;
        TimePoint at;
    };
    Decision failCurrent(TimePoint now);
    // The next source to play after `from` (itself too when `includeFrom`), in list order
    // round the end; asks for checks when the order reaches one without a fresh result.
    Decision choose(TimePoint now);
    Decision switchTo(int source, QString notice);
    bool resting(int source, TimePoint now) const;
    bool fresh(int source, TimePoint now) const;
    Decision scheduleRecheck(TimePoint now);

    QStringList m_labels;
    QList<bool> m_switchable;
    Settings m_settings;
    bool m_enabled = true;
    int m_current = -1;
    int m_previous = -1;
    // Where the search for the next source starts, and whether that source itself may be it.
    int m_searchFrom = -1;
    bool m_searchIncludesFrom = false;
    // The source that failed last, for the notice.
    int m_failed = -1;
    bool m_played = false; // the current source has moved since it was started
    bool m_choosing = false;
    bool m_exhausted = false;
    QHash<int, TimePoint> m_failedAt;
    QHash<int, Health> m_health;
    QList<int> m_awaiting;
    std::optional<TimePoint> m_nextRecheck;
    std::chrono::milliseconds m_recheckPause{0};
};

} // namespace tarvo
