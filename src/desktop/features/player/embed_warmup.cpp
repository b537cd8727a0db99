/*
 * Runs two single-shot timers. finish, called directly or by the time limit's timeout, acts only
 * once: it stops the limit and starts the reveal pause, and when that pause ends, revealDue is
 * emitted.
 */
#include "desktop/features/player/embed_warmup.h"

namespace tarvo {

EmbedWarmup::EmbedWarmup(QObject *parent)
    : QObject(parent) {
    m_limit.setSingleShot(true);
    m_reveal.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, &EmbedWarmup::finish);
    connect(&m_reveal, &QTimer::timeout, this, &EmbedWarmup::revealDue);
}

void EmbedWarmup::start(std::chrono::milliseconds limit, std::chrono::milliseconds revealPause) {
    // Only the interval is set here; the reveal timer starts when finish runs.
    m_reveal.setInterval(revealPause);
    m_limit.start(limit);
}

void EmbedWarmup::finish() {
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_limit.stop();
    m_reveal.start();
}

void EmbedWarmup::cancel() {
    m_limit.stop();
    m_reveal.stop();
}

} // namespace tarvo
