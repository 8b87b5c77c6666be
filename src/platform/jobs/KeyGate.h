#pragma once
// The one gate for work done per key: a draft's due post, an account's publishing lane, a
// newsletter's refresh, an account's poll. Per key it keeps a busy flag and a "not before" instant
// on the job clock. Whoever works on a key first takes the key's turn, either at once or refused
// (tryTake), or after waiting for the key's "not before" up to a limit (take): a busy key, or a
// wait longer than the limit, is refused at once, and a wait ends early, refused, when the
// caller's token fires or the gate closes (the program quits). The turn is an object: while it
// lives the key is busy, its holder may push the key's "not before" later (a spacing after the
// work, a 429's wait, a backoff after a failure), and dropping it frees the key. A feature pacing
// its own keys keeps one gate (copies share it) and asks for a turn around each piece of work;
// KeyedRuns and the publishing queue are built this way. Everything is kept in memory; a feature
// whose keys are shared by processes (the publishing lanes) keeps its own store beside the gate
// and hands the gate what it learns there (holdFor).

#include "base/CancellationToken.h"
#include "platform/jobs/JobClock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace quillmere {

class KeyGate {
    struct Shared;

public:
    // An instant on the job clock.
    using Instant = std::chrono::milliseconds;

    // Why no turn was given.
    enum class Refusal {
        // Another turn of the key is held.
        busy,
        // The key's "not before" lies ahead (beyond the wait allowed).
        notYet,
        // The caller's token fired or the gate is closed.
        cancelled,
    };

    // A key's turn: the key is busy until the turn is dropped. Move only.
    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

        // No turn of the key starts before `wait` from now, unless its "not before" lies later
        // already (a hold is only ever pushed later).
        void holdFor(std::chrono::milliseconds wait);

    private:
        friend class KeyGate;
        Turn(std::shared_ptr<Shared> shared, QString key);
        void release() noexcept;

        std::shared_ptr<Shared> m_shared;
        QString m_key;
    };

    // What asking for a turn gave: the turn, or (without one) why not.
    struct Answer {
        std::optional<Turn> turn;
        Refusal refusal = Refusal::busy;
    };

    // The gate closes when `closed` fires: every wait ends and no turn is given after.
    explicit KeyGate(std::shared_ptr<JobClock> clock, CancellationToken closed = {});

    // The key's turn now, or why not.
    Answer tryTake(const QString& key) const;
    // What take does while another turn of the key is held.
    enum class WhenBusy {
        // Refuse at once (Refusal::busy).
        refuse,
        // Wait for that turn to end, within the same longest wait; when it ends one waiter takes
        // the key and the others wait on.
        wait,
    };
    // The key's turn once its "not before" has passed, waiting at most `longestWait`. The key is
    // the caller's from the moment the wait for its "not before" begins, so nobody overtakes it.
    QCoro::Task<Answer> take(QString key, std::chrono::milliseconds longestWait, CancellationToken cancellation,
                             WhenBusy whenBusy = WhenBusy::refuse) const;

    // Why a turn of `key` would be refused now; none when tryTake would give it.
    std::optional<Refusal> refusal(const QString& key) const;
    bool isBusy(const QString& key) const;
    // The instant before which no turn of the key starts; zero when none is kept. An instant that
    // has passed is dropped when the key's next turn is given.
    Instant notBefore(const QString& key) const;
    // No turn of the key starts before `wait` from now, unless its "not before" lies later
    // already: a hold learnt from elsewhere (another process), taken without a turn.
    void holdFor(const QString& key, std::chrono::milliseconds wait) const;
    // Drops the key's "not before" (a key nobody calls for any more).
    void forget(const QString& key) const;

    // Fires when the gate closes; a holder may watch it to stop early.
    const CancellationToken& closed() const;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace quillmere
