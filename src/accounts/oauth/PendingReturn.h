#pragma once
// The one pending wait of a sign-in for the address it comes back to. It is resolved at most once,
// with an address or an error; the waiting coroutine is resumed from the event loop, never inside
// the call that resolves it, so the resolver may be deleted by what the waiter does next. The
// state is shared with the waiter, which therefore never touches its owner after resuming.

#include <QString>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace quillmere::oauth {

class PendingReturn {
public:
    struct State {
        bool resolved = false;
        std::optional<QString> address;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->resolved; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        QString await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
            return *state->address;
        }
    };

    PendingReturn() = default;

    // co_await it for the address, or the error it was resolved with.
    Awaiter wait() const { return Awaiter{m_state}; }
    bool isResolved() const { return m_state->resolved; }
    // Each returns false, doing nothing, when the wait was already resolved.
    bool resolve(QString address);
    bool fail(std::exception_ptr error);

private:
    void resume();
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace quillmere::oauth
