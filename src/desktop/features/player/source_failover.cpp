/*
 * Turns a player window's reports, check results, timer ticks and user requests into decisions,
 * keeping all state between calls. report() spots a failure or a stall and failCurrent() starts a
 * search: choose() walks the sources in list order after the failed one and plays the first with a
 * fresh working check, or asks for checks and resumes as checked() delivers them while m_choosing
 * holds. When no candidate is left it gives up; tick() then asks for background rechecks at
 * growing pauses, and any working result switches at once. back() and retry() follow the user and
 * lift rest periods.
 */
#include "desktop/features/player/source_failover.h"

#include <algorithm>

namespace tarvo {

namespace {

// A picture that moved within this long is moving: the page reports once a second.
constexpr std::chrono::milliseconds kMoving{2500};

} // namespace

std::optional<PlaybackState> playbackStateNamed(const QString &name) {
    // The page's word "error" maps to failed; any other unknown word gives nullopt.
    static const QHash<QString, PlaybackState> names{
        {QStringLiteral("loading"), PlaybackState::loading},
        {QStringLiteral("playing"), PlaybackState::playing},
        {QStringLiteral("buffering"), PlaybackState::buffering},
        {QStringLiteral("paused"), PlaybackState::paused},
        {QStringLiteral("ended"), PlaybackState::ended},
        {QStringLiteral("error"), PlaybackState::failed},
    };
    const auto it = names.constFind(name);
    if (it == names.constEnd())
        return std::nullopt;
    return *it;
}

SourceFailover::SourceFailover(QStringList labels, int current, bool enabled, Settings settings,
                               QList<bool> switchable)
    : m_labels(std::move(labels))
    , m_switchable(std::move(switchable))
    , m_settings(settings)
    , m_enabled(enabled)
    , m_current(current) {
    // Missing switchable entries are filled with true, so at() below stays in range for every
    // label index.
    while (m_switchable.size() < m_labels.size())
        m_switchable.append(true);
}

QString SourceFailover::labelOf(int source) const {
    if (source < 0 || source >= m_labels.size())
        return {};
    return m_labels.at(source);
}

bool SourceFailover::resting(int source, TimePoint now) const {
    const auto it = m_failedAt.constFind(source);
    return it != m_failedAt.constEnd() && now - *it < m_settings.noRetry;
}

bool SourceFailover::fresh(int source, TimePoint now) const {
    const auto it = m_health.constFind(source);
    return it != m_health.constEnd() && now - it->at < m_settings.checkFreshFor;
}

SourceFailover::Decision SourceFailover::report(PlaybackState state, std::chrono::milliseconds sinceProgress,
                                                TimePoint now) {
    // While another source is being chosen, or none is left, the page still shows the one
    // that failed: what it says changes nothing.
    if (m_choosing || m_exhausted)
        return {};
    switch (state) {
    case PlaybackState::paused:
    case PlaybackState::ended:
        return {};
    case PlaybackState::failed:
        return failCurrent(now);
    case PlaybackState::playing:
        // Only a picture that moved within kMoving counts as playing; a "playing" report with
        // older progress falls through to the stall check below, like buffering.
        if (sinceProgress < kMoving) {
            if (m_played)
                return {};
            // The first moving report ends the source's rest and asks once to remember it; later
            // ones return none until a switch resets m_played.
            m_played = true;
            m_failedAt.remove(m_current);
            Decision decision;
            decision.kind = Decision::Kind::remember;
            decision.source = m_current;
            return decision;
        }
        break;
    case PlaybackState::loading:
    case PlaybackState::buffering:
        break;
    }
    // E.g. after playing, 12000 ms without progress reaches stallLimit and fails; before playing,
    // 12000 ms is still under startLimit's 20000.
    const std::chrono::milliseconds limit = m_played ? m_settings.stallLimit : m_settings.startLimit;
    if (sinceProgress >= limit)
        return failCurrent(now);
    return {};
}

SourceFailover::Decision SourceFailover::failCurrent(TimePoint now) {
    if (!m_enabled)
        return {};
    bool alternative = false;
    for (int source = 0; source < m_labels.size(); ++source)
        alternative = alternative || (source != m_current && m_switchable.at(source));
    // A window with nothing to move to keeps the page's own error and Retry.
    if (!alternative)
        return {};
    // The failed source starts resting, and the search begins after it, so it is skipped this
    // round.
    m_failedAt.insert(m_current, now);
    m_failed = m_current;
    m_searchFrom = m_current;
    m_searchIncludesFrom = false;
    m_choosing = true;
    return choose(now);
}

SourceFailover::Decision SourceFailover::choose(TimePoint now) {
    const int count = int(m_labels.size());
    QList<int> toCheck;
    bool waiting = false; // a source before the first working one has no fresh result yet
    // E.g. four sources, searching from 2 without itself: steps 1 to 3 visit 3, 0, 1.
    for (int step = m_searchIncludesFrom ? 0 : 1; step < count; ++step) {
        const int source = (m_searchFrom + step) % count;
        if (!m_switchable.at(source) || resting(source, now))
            continue;
        if (fresh(source, now)) {
            if (!m_health.value(source).works)
                continue;
            // A working source is taken only when no earlier source in the order still lacks a
            // fresh result; otherwise the search stops there and waits for those checks.
            if (!waiting) {
                const QString notice = m_failed >= 0 && m_failed != source
                                           ? QStringLiteral("%1 stopped — now playing %2")
                                                 .arg(labelOf(m_failed), labelOf(source))
                                           : QStringLiteral("Now playing %1").arg(labelOf(source));
                return switchTo(source, notice);
            }
            break; // no need to look past a working source
        }
        waiting = true;
        // A source already asked for is not asked again; its pending result keeps the search
        // waiting.
        if (!m_awaiting.contains(source))
            toCheck.append(source);
    }
    if (!toCheck.isEmpty()) {
        m_awaiting.append(toCheck);
        Decision decision;
        decision.kind = Decision::Kind::check;
        decision.toCheck = toCheck;
        return decision;
    }
    if (waiting)
        return {}; // the results asked for earlier decide
    // No source is left to check or wait for: the search ends and background rechecks start after
    // recheckFirst.
    m_choosing = false;
    m_exhausted = true;
    m_recheckPause = m_settings.recheckFirst;
    m_nextRecheck = now + m_recheckPause;
    Decision decision;
    decision.kind = Decision::Kind::giveUp;
    return decision;
}

SourceFailover::Decision SourceFailover::switchTo(int source, QString notice) {
    // Switching to the source already current leaves m_previous as it was.
    if (source != m_current)
        m_previous = m_current;
    m_current = source;
    m_played = false;
    m_choosing = false;
    m_exhausted = false;
    m_failed = -1;
    m_nextRecheck.reset();
    Decision decision;
    decision.kind = Decision::Kind::play;
    decision.source = source;
    decision.previous = m_previous;
    decision.notice = std::move(notice);
    return decision;
}

SourceFailover::Decision SourceFailover::checked(int source, bool works, TimePoint checkedAt, TimePoint now) {
    if (source < 0 || source >= m_labels.size())
        return {};
    // A result is kept even when no search runs, so a later search can use it while it is fresh.
    m_health.insert(source, Health{works, checkedAt});
    m_awaiting.removeAll(source);
    if (m_choosing)
        return choose(now);
    // After giving up, the first working result that is switchable and not resting is played at
    // once.
    if (m_exhausted && works && m_switchable.at(source) && !resting(source, now))
        return switchTo(source, QStringLiteral("Now playing %1").arg(labelOf(source)));
    return {};
}

SourceFailover::Decision SourceFailover::tick(TimePoint now) {
    if (!m_exhausted || !m_nextRecheck || now < *m_nextRecheck)
        return {};
    return scheduleRecheck(now);
}

SourceFailover::Decision SourceFailover::scheduleRecheck(TimePoint now) {
    // The pause doubles before each round: 30000 ms from giving up, then 60000, then 120000, and
    // it stays at recheckMax.
    m_recheckPause = std::min(m_recheckPause * 2, m_settings.recheckMax);
    m_nextRecheck = now + m_recheckPause;
    Decision decision;
    for (int source = 0; source < m_labels.size(); ++source) {
        if (m_switchable.at(source) && !resting(source, now) && !m_awaiting.contains(source))
            decision.toCheck.append(source);
    }
    // With nothing to ask for, the next recheck is still moved on, but no decision is returned.
    if (decision.toCheck.isEmpty())
        return {};
    m_awaiting.append(decision.toCheck);
    decision.kind = Decision::Kind::check;
    return decision;
}

SourceFailover::Decision SourceFailover::back(TimePoint) {
    // With no previous source, back does nothing.
    if (m_previous < 0 || m_previous >= m_labels.size())
        return {};
    const int source = m_previous;
    // The user asked for it: the rest after its failure does not apply.
    m_failedAt.remove(source);
    return switchTo(source, QString());
}

SourceFailover::Decision SourceFailover::retry(TimePoint now) {
    // The user asked: every source may be tried again, each checked anew, starting with the
    // one the window played last.
    m_failedAt.clear();
    // Dropping every result forces each source to be checked again, the current one included since
    // the search starts at itself.
    m_health.clear();
    m_exhausted = false;
    m_choosing = true;
    m_failed = -1;
    m_searchFrom = m_current;
    m_searchIncludesFrom = true;
    return choose(now);
}

} // namespace tarvo
