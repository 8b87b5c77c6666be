#pragma once
// A shareable request to stop a long operation. QCoro has no task cancellation, so a network
// exchange, a child process or a periodic job takes a token and watches it: copies share one
// state, cancel() sets it once and fires the notifier, and whoever subscribes after that is
// called at once, so a token cancelled before anyone listens is never missed.

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace quillmere {

// The shared state of a token; `cancelled` fires once, on the thread that cancels.
class CancellationNotifier final : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled.load(); }

Q_SIGNALS:
    void cancelled();

private:
    friend class CancellationToken;
    std::atomic<bool> m_cancelled{false};
};

class CancellationToken {
public:
    // A fresh token, not cancelled.
    CancellationToken();

    // Cancels every copy of this token; only the first call notifies.
    void cancel() const;
    bool isCancelled() const;

    // Calls `callback` once when the token is cancelled, in `context`'s thread and only while
    // `context` lives; at once, before returning, when it is already cancelled.
    QMetaObject::Connection onCancelled(const QObject* context, std::function<void()> callback) const;

    // For qCoro(token.notifier(), &CancellationNotifier::cancelled) and signal connections.
    CancellationNotifier* notifier() const { return m_state.get(); }

    // Copies of one token compare equal.
    bool operator==(const CancellationToken& other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<CancellationNotifier> m_state;
};

} // namespace quillmere
