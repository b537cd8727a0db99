#pragma once

#include <QCoreApplication>

#include <coroutine>
#include <memory>
#include <utility>

namespace tarvo {

// Wakes one waiting coroutine when something it waits for may have happened. Level
// triggered: a notification while nobody waits is kept, so the next wait() returns at once.
// The waiter checks its conditions again after every wake-up. Copies share one state, so
// several event sources (a network reply, a timer, the client socket) can wake one loop.
//
// The waiter is resumed from the event loop, never inside the notifier's call: a network
// reply or timer that notifies from its own signal may then be destroyed by the waiter.
class Wakeup {
public:
    Wakeup()
        : m_state(std::make_shared<State>()) {}

    // Schedules the waiter's resumption, or remembers the notification for the next wait().
    void notify() const {
        const std::shared_ptr<State> state = m_state;
        state->pending = true;
        if (!state->handle || state->scheduled)
            return;
        state->scheduled = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                state->scheduled = false;
                if (state->handle && std::exchange(state->pending, false))
                    std::exchange(state->handle, {}).resume();
            },
            Qt::QueuedConnection);
    }

    auto wait() const {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return std::exchange(state->pending, false); }
            void await_suspend(std::coroutine_handle<> handle) noexcept { state->handle = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        bool pending = false;
        bool scheduled = false;
        std::coroutine_handle<> handle;
    };
    std::shared_ptr<State> m_state;
};

} // namespace tarvo
