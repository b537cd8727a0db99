#pragma once

#include "desktop/features/player/rivex_player/wakeup.h"

#include <QCoroTask>

namespace tarvo {

// A flow that waits for a view to close something (a page, a dialog). The view's call only
// marks it finished; the waiting flow resumes from the event loop.
class DialogWait {
public:
    void finish() {
        m_done = true;
        m_wakeup.notify();
    }
    bool done() const { return m_done; }
    QCoro::Task<> wait() {
        while (!m_done) {
            co_await m_wakeup.wait();
        }
    }

private:
    Wakeup m_wakeup;
    bool m_done = false;
};

} // namespace tarvo
