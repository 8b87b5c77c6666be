/*
 * Ends a pending wait: resolve() and fail() store the first outcome in the shared state, and
 * resume() queues the waiter's continuation.
 */
#include "accounts/oauth/PendingReturn.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace quillmere::oauth {

bool PendingReturn::resolve(QString address)
{
    if (m_state->resolved)
        return false;
    m_state->address = std::move(address);
    resume();
    return true;
}

bool PendingReturn::fail(std::exception_ptr error)
{
    if (m_state->resolved)
        return false;
    m_state->error = std::move(error);
    resume();
    return true;
}

void PendingReturn::resume()
{
    m_state->resolved = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state = m_state] {
            // Null when nothing is suspended yet; a later co_await then finds resolved set and
            // does not suspend.
            if (const auto waiter = std::exchange(state->waiter, nullptr))
                waiter.resume();
        },
        Qt::QueuedConnection);
}

} // namespace quillmere::oauth
