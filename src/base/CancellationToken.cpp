#include "base/CancellationToken.h"

namespace quillmere {

CancellationToken::CancellationToken()
    : m_state(std::make_shared<CancellationNotifier>())
{
}

void CancellationToken::cancel() const
{
    if (m_state->m_cancelled.exchange(true))
        return;
    // Keep the state alive while listeners run, even if one of them drops the last other copy.
    const std::shared_ptr<CancellationNotifier> state = m_state;
    Q_EMIT state->cancelled();
}

bool CancellationToken::isCancelled() const { return m_state->isCancelled(); }

QMetaObject::Connection CancellationToken::onCancelled(const QObject* context, std::function<void()> callback) const
{
    // Connect first, then look: a cancel between the two calls the callback once, not never.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    auto once = [fired, callback = std::move(callback)] {
        if (!fired->exchange(true))
            callback();
    };
    QMetaObject::Connection connection = QObject::connect(m_state.get(), &CancellationNotifier::cancelled, context, once);
    if (isCancelled()) {
        QObject::disconnect(connection);
        once();
        return {};
    }
    return connection;
}

} // namespace quillmere
