#pragma once
// One run per key at a time, shared by whoever asks for it: a caller asking for a key's run while
// one is under way waits for that run and gets its outcome (its result or its failure) instead of
// starting a second one. Each caller brings its own cancellation: a caller that cancels stops
// waiting at once with the cancelled sentence, and the run itself is cancelled only when no caller
// waits for it any more. A run that was cancelled is not joined: a caller arriving then waits for
// it to end and starts a fresh one. Kept in memory, for one process; copies share one state.

#include "base/CancellationToken.h"
#include "base/Error.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// Fires once when a shared run ends (or, for one caller, when that caller cancels).
class FlightSignal final : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};

template <class Result>
class SingleFlight {
public:
    using Start = std::function<QCoro::Task<Result>(CancellationToken runCancellation)>;

    explicit SingleFlight(QString cancelledSentence)
        : m_shared(std::make_shared<Shared>())
    {
        m_shared->cancelledSentence = std::move(cancelledSentence);
    }

    // The outcome of `key`'s run: the one under way, or a new one made by `start` with a token of
    // its own. Throws the run's failure, or the cancelled sentence once `cancellation` fires.
    QCoro::Task<Result> run(QString key, Start start, CancellationToken cancellation) const
    {
        const std::shared_ptr<Shared> shared = m_shared;
        for (;;) {
            if (cancellation.isCancelled())
                throw Error(shared->cancelledSentence);
            std::shared_ptr<Flight> flight = shared->flights.value(key);
            if (!flight) {
                flight = std::make_shared<Flight>();
                shared->flights.insert(key, flight);
                // Not awaited: the run ends on its own and tells whoever waits.
                drive(shared, key, flight, start);
            }
            const bool joined = !flight->cancellation.isCancelled();
            if (!flight->ended) {
                if (joined)
                    ++flight->waiting;
                FlightSignal waiter;
                QObject::connect(flight->signal.get(), &FlightSignal::ended, &waiter, &FlightSignal::ended);
                cancellation.onCancelled(&waiter, [&waiter] { Q_EMIT waiter.ended(); });
                co_await qCoro(&waiter, &FlightSignal::ended);
                if (joined && !flight->ended && --flight->waiting == 0)
                    flight->cancellation.cancel();
            }
            if (cancellation.isCancelled())
                throw Error(shared->cancelledSentence);
            if (!joined)
                continue;
            if (flight->failure)
                std::rethrow_exception(flight->failure);
            // A copy: QCoro moves from a co_returned lvalue, and the outcome is every caller's.
            co_return Result(*flight->result);
        }
    }

    bool isRunning(const QString& key) const { return m_shared->flights.contains(key); }

private:
    struct Flight {
        CancellationToken cancellation;
        std::unique_ptr<FlightSignal> signal = std::make_unique<FlightSignal>();
        int waiting = 0;
        bool ended = false;
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    struct Shared {
        QString cancelledSentence;
        QHash<QString, std::shared_ptr<Flight>> flights;
    };

    static QCoro::Task<void> drive(std::shared_ptr<Shared> shared, QString key, std::shared_ptr<Flight> flight, Start start)
    {
        try {
            flight->result = co_await start(flight->cancellation);
        } catch (...) {
            flight->failure = std::current_exception();
        }
        flight->ended = true;
        if (shared->flights.value(key) == flight)
            shared->flights.remove(key);
        Q_EMIT flight->signal->ended();
    }

    std::shared_ptr<Shared> m_shared;
};

} // namespace quillmere
