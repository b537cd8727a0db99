#pragma once

#include "http_server/http_server.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <memory>

namespace tarvo::http {

namespace detail {

// Suspends until HttpResponse::whenWritable() calls back. Built on the callback rather than
// on a signal: the callback also fires when the answer ends or is cancelled, and the
// awaiter's shared_ptr keeps the response alive until then.
class WritableAwaiter {
public:
    explicit WritableAwaiter(std::shared_ptr<HttpResponse> response)
        : m_response(std::move(response)) {}

    bool await_ready() const noexcept { return !m_response; }

    bool await_suspend(std::coroutine_handle<> handle) {
        auto state = m_state;
        m_response->whenWritable([state] {
            state->fired = true;
            if (state->handle)
                std::exchange(state->handle, {}).resume();
        });
        if (state->fired)
            return false; // called back at once: carry on without suspending
        state->handle = handle;
        return true;
    }

    bool await_resume() const noexcept {
        return m_response && !m_response->isFinished() && !m_response->isCancelled();
    }

private:
    struct State {
        bool fired = false;
        std::coroutine_handle<> handle;
    };
    std::shared_ptr<HttpResponse> m_response;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace detail

// Resumes once the producer may write to `response` again. False when the answer is over
// (ended, aborted or cancelled because the client went away): stop producing then.
inline QCoro::Task<bool> waitWritable(std::shared_ptr<HttpResponse> response) {
    co_return co_await detail::WritableAwaiter(std::move(response));
}

} // namespace tarvo::http
