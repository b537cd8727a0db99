/*
 * Counts down to a kick-off for QML: setKickoff() stores it, takes one reading through tick() and
 * starts a one-second ticker while time remains. tick() computes whole seconds left from m_now and
 * stops the ticker once kick-off has passed, and cells() splits that into two-digit hours, minutes
 * and seconds.
 */
#include "desktop/features/match/match_countdown.h"

namespace tarvo {

namespace {

QString pad(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

MatchCountdown::MatchCountdown(QObject *parent)
    : QObject(parent) {
    m_ticker.setInterval(std::chrono::seconds(1));
    connect(&m_ticker, &QTimer::timeout, this, &MatchCountdown::tick);
}

void MatchCountdown::setKickoff(const QDateTime &kickoff) {
    m_kickoff = kickoff;
    m_ticker.stop();
    emit kickoffChanged();
    tick();
    if (m_kickoff.isValid() && m_remaining.count() > 0) {
        m_ticker.start();
        emit remainingChanged();
    }
}

void MatchCountdown::setFrozenNow(const QDateTime &now) {
    m_frozenNow = now;
    if (now.isValid()) {
        m_now = [now] { return now; };
    }
    setKickoff(m_kickoff);
}

void MatchCountdown::tick() {
    const qint64 difference = m_kickoff.isValid() ? m_now().msecsTo(m_kickoff) : -1;
    // Division truncates, so 1.5 seconds left shows 1 and any negative difference shows 0.
    m_remaining = std::chrono::seconds(std::max<qint64>(0, difference / 1000));
    if (difference < 0) {
        m_ticker.stop();
    }
    emit remainingChanged();
}

MatchCountdown::Cells MatchCountdown::cells(std::chrono::seconds remaining) {
    const qint64 total = remaining.count();
    const qint64 hours = total / 3600;
    const qint64 minutes = total / 60 - hours * 60;
    // 3725 seconds gives "01", "02", "05"; 100 hours stays "100".
    const qint64 seconds = total - (total / 60) * 60;
    return {pad(hours), pad(minutes), pad(seconds)};
}

} // namespace tarvo
