// Shared runs per key: a second caller waits for the run under way and gets its outcome, a caller
// that cancels stops waiting without ending the run for the others, the run is cancelled once
// nobody waits, and a run that was cancelled is never joined.
#include "platform/jobs/SingleFlight.h"
#include "support/fakes/FakeJobClock.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using test::FakeJobClock;

// A run the test ends when it likes, counting how often one was started.
struct Runs {
    int started = 0;
    QList<CancellationToken> tokens;
    FlightSignal release;
    QString answer = QStringLiteral("brief");
    bool fails = false;

    SingleFlight<QString>::Start start()
    {
        return [this](CancellationToken token) -> QCoro::Task<QString> {
            const int number = ++started;
            tokens.append(token);
            co_await qCoro(&release, &FlightSignal::ended);
            if (fails)
                throw Error(QStringLiteral("No research source responded."));
            co_return answer + QString::number(number);
        };
    }
};

// One caller's outcome.
struct Asked {
    std::optional<QString> result;
    std::optional<QString> failure;
    bool answered() const { return result || failure; }
};

QCoro::Task<void> askFor(SingleFlight<QString> flight, QString key, SingleFlight<QString>::Start start,
                         CancellationToken cancellation, std::shared_ptr<Asked> asked)
{
    try {
        asked->result = co_await flight.run(std::move(key), std::move(start), std::move(cancellation));
    } catch (const Error& error) {
        asked->failure = error.message();
    }
}

std::shared_ptr<Asked> ask(const SingleFlight<QString>& flight, Runs& runs, const QString& key,
                           CancellationToken cancellation = {})
{
    auto asked = std::make_shared<Asked>();
    QCoro::connect(askFor(flight, key, runs.start(), std::move(cancellation), asked), qApp, [] {});
    FakeJobClock::settle();
    return asked;
}

void finish(Runs& runs)
{
    Q_EMIT runs.release.ended();
    FakeJobClock::settle();
    FakeJobClock::settle();
}

class SingleFlightTest : public ::testing::Test {
protected:
    SingleFlight<QString> flight{QStringLiteral("The search was cancelled.")};
    Runs runs;
};

} // namespace

TEST_F(SingleFlightTest, CallersOfOneKeyShareOneRunAndItsOutcome)
{
    const auto first = ask(flight, runs, QStringLiteral("p1 ai"));
    const auto second = ask(flight, runs, QStringLiteral("p1 ai"));
    const auto other = ask(flight, runs, QStringLiteral("p2 ai"));
    EXPECT_EQ(runs.started, 2);
    EXPECT_TRUE(flight.isRunning(QStringLiteral("p1 ai")));
    finish(runs);
    ASSERT_TRUE(first->result && second->result && other->result);
    EXPECT_EQ(*first->result, *second->result);
    EXPECT_NE(*first->result, *other->result);
    EXPECT_FALSE(flight.isRunning(QStringLiteral("p1 ai")));

    // The run is over: the next caller starts afresh, and a failure reaches every caller.
    runs.fails = true;
    const auto third = ask(flight, runs, QStringLiteral("p1 ai"));
    const auto fourth = ask(flight, runs, QStringLiteral("p1 ai"));
    EXPECT_EQ(runs.started, 3);
    finish(runs);
    EXPECT_EQ(third->failure, QStringLiteral("No research source responded."));
    EXPECT_EQ(fourth->failure, QStringLiteral("No research source responded."));
}

TEST_F(SingleFlightTest, TheRunIsCancelledOnlyWhenNobodyWaitsAndIsThenNeverJoined)
{
    CancellationToken leaves;
    CancellationToken stays;
    const auto first = ask(flight, runs, QStringLiteral("k"), leaves);
    const auto second = ask(flight, runs, QStringLiteral("k"), stays);
    leaves.cancel();
    FakeJobClock::settle();
    EXPECT_EQ(first->failure, QStringLiteral("The search was cancelled."));
    EXPECT_FALSE(runs.tokens.at(0).isCancelled());
    EXPECT_FALSE(second->answered());

    stays.cancel();
    FakeJobClock::settle();
    EXPECT_EQ(second->failure, QStringLiteral("The search was cancelled."));
    EXPECT_TRUE(runs.tokens.at(0).isCancelled());

    // A caller arriving while the cancelled run winds down waits for it, then runs its own.
    const auto third = ask(flight, runs, QStringLiteral("k"));
    EXPECT_EQ(runs.started, 1);
    finish(runs);
    EXPECT_EQ(runs.started, 2);
    EXPECT_FALSE(third->answered());
    finish(runs);
    EXPECT_EQ(third->result, QStringLiteral("brief2"));

    // A caller cancelled before asking never starts a run.
    CancellationToken already;
    already.cancel();
    const auto fourth = ask(flight, runs, QStringLiteral("k"), already);
    EXPECT_EQ(fourth->failure, QStringLiteral("The search was cancelled."));
    EXPECT_EQ(runs.started, 2);
}

} // namespace quillmere
