/*
 * Turns playback states into a hold flag. Playing sets it, stopping states clear it, and a stall
 * starts a single-shot timer that clears it after stallGraceMs. setHold emits holdChanged only
 * when the flag actually changes.
 */
#include "player_shell/idle_inhibit_rule.h"

namespace tarvo::shell {

IdleInhibitRule::IdleInhibitRule(Policy policy, QObject *parent)
    : QObject(parent)
    , m_policy(policy) {
    m_stall.setSingleShot(true);
    // The timeout only clears the hold; a later playing state sets it again.
    connect(&m_stall, &QTimer::timeout, this, [this] { setHold(false); });
}

void IdleInhibitRule::setState(PlaybackState state) {
    // After close() every state is ignored, so the hold cannot come back.
    if (m_closed)
        return;
    const PlaybackState before = m_state;
    m_state = state;
    switch (state) {
    case PlaybackState::playing:
        m_stall.stop();
        setHold(true);
        return;
    case PlaybackState::buffering:
    case PlaybackState::loading:
        // A hold survives a stall for the grace time, counted from when the stall began.
        if (!m_hold)
            return;
        // Moving between buffering and loading keeps the running timer. With a 30000 ms grace, 20
        // s of buffering followed by loading still releases the hold 30 s after the stall began.
        if (before != PlaybackState::buffering && before != PlaybackState::loading)
            m_stall.start(m_policy.stallGraceMs);
        return;
    case PlaybackState::paused:
    case PlaybackState::ended:
    case PlaybackState::error:
    case PlaybackState::unknown:
        m_stall.stop();
        setHold(false);
        return;
    }
}

void IdleInhibitRule::close() {
    m_closed = true;
    m_stall.stop();
    setHold(false);
}

void IdleInhibitRule::setHold(bool hold) {
    if (m_hold == hold)
        return;
    m_hold = hold;
    emit holdChanged(hold);
}

} // namespace tarvo::shell
