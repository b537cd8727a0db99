#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace tarvo {

// The hidden first load of an embedded page. It ends at the first of: the load's end, a
// main-frame error, or the time limit; once, and a short pause later the page is due to be
// revealed (replaced by a visible copy that loads the page again).
class EmbedWarmup : public QObject {
    Q_OBJECT

public:
    explicit EmbedWarmup(QObject *parent = nullptr);

    // Starts the time limit (an earlier one is cancelled).
    void start(std::chrono::milliseconds limit, std::chrono::milliseconds revealPause);
    // The warm-up's end; later calls do nothing.
    void finish();
    // Nothing more happens: no end, no reveal.
    void cancel();
    bool finished() const { return m_finished; }

signals:
    void revealDue();

private:
    QTimer m_limit;
    QTimer m_reveal;
    bool m_finished = false;
};

} // namespace tarvo
