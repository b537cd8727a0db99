#pragma once

#include "player_shell/playback_report.h"

#include <QObject>
#include <QTimer>

namespace tarvo::shell {

// Decides whether the screen must stay on: only while the window really plays. Paused, ended,
// failed or closed windows let the machine sleep; a stream that stalls (buffering, or loading
// again after a reload) keeps the hold for a short grace time, since it usually goes on, but
// not for longer. A window that never started playing holds nothing while it loads.
class IdleInhibitRule : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hold READ hold NOTIFY holdChanged)
public:
    struct Policy {
        int stallGraceMs = 30000; // a stall this long releases the hold
    };

    explicit IdleInhibitRule(Policy policy, QObject *parent = nullptr);
    explicit IdleInhibitRule(QObject *parent = nullptr)
        : IdleInhibitRule(Policy{}, parent) {}

    bool hold() const { return m_hold; }
    PlaybackState state() const { return m_state; }

    void setState(PlaybackState state);
    // The window closed: nothing is held from now on, whatever the page still says.
    void close();

signals:
    void holdChanged(bool hold);

private:
    void setHold(bool hold);

    Policy m_policy;
    PlaybackState m_state = PlaybackState::unknown;
    bool m_hold = false;
    bool m_closed = false;
    QTimer m_stall;
};

} // namespace tarvo::shell
