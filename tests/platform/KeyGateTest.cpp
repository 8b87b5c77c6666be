// The per-key gate on the fake job clock: a busy key refuses, a turn waits for the key's "not
// before" up to its limit, the holder pushes "not before" later, and a cancelled or closed wait
// ends at once and frees the key.
#include "platform/jobs/KeyGate.h"
#include "support/fakes/FakeJobClock.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace quillmere {
namespace {

using test::FakeJobClock;
using Refusal = KeyGate::Refusal;

// One caller waiting for a key's turn; the test drops the turn when it likes.
struct Asked {
    std::optional<KeyGate::Turn> turn;
    std::optional<Refusal> refusal;
    bool answered = false;
};

QCoro::Task<void> askFor(KeyGate gate, QString key, std::chrono::milliseconds longestWait,
                         CancellationToken cancellation, std::shared_ptr<Asked> asked)
{
    KeyGate::Answer answer = co_await gate.take(std::move(key), longestWait, std::move(cancellation));
    if (answer.turn)
        asked->turn = std::move(answer.turn);
    else
        asked->refusal = answer.refusal;
    asked->answered = true;
}

std::shared_ptr<Asked> ask(const KeyGate& gate, const QString& key, std::chrono::milliseconds longestWait,
                           CancellationToken cancellation = {})
{
    auto asked = std::make_shared<Asked>();
    QCoro::connect(askFor(gate, key, longestWait, std::move(cancellation), asked), qApp, [] {});
    FakeJobClock::settle();
    return asked;
}

class KeyGateTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeJobClock> clock = std::make_shared<FakeJobClock>();
    KeyGate gate{clock};
    const QString key = QStringLiteral("x:42");
    const QString other = QStringLiteral("linkedin:42");
};

} // namespace

TEST_F(KeyGateTest, ABusyKeyIsRefusedAtOnceWhileOtherKeysGoOn)
{
    KeyGate::Answer first = gate.tryTake(key);
    ASSERT_TRUE(first.turn);
    EXPECT_TRUE(gate.isBusy(key));
    EXPECT_EQ(gate.tryTake(key).refusal, Refusal::busy);
    auto waiting = ask(gate, key, 1h);
    EXPECT_TRUE(waiting->answered) << "a busy key is not waited for";
    EXPECT_EQ(waiting->refusal, Refusal::busy);
    EXPECT_TRUE(gate.tryTake(other).turn);

    // A moved turn still holds the key; dropping it frees the key.
    std::optional<KeyGate::Turn> moved = std::move(first.turn);
    first.turn.reset();
    EXPECT_TRUE(gate.isBusy(key));
    moved.reset();
    EXPECT_FALSE(gate.isBusy(key));
    EXPECT_TRUE(gate.tryTake(key).turn);
}

TEST_F(KeyGateTest, TheHolderPushesNotBeforeLaterAndATurnWaitsForItUpToItsLimit)
{
    {
        KeyGate::Turn turn = std::move(*gate.tryTake(key).turn);
        turn.holdFor(10s);
        turn.holdFor(2s);
    }
    EXPECT_EQ(gate.notBefore(key), 10s) << "a hold is only ever pushed later";
    EXPECT_EQ(gate.tryTake(key).refusal, Refusal::notYet);
    auto impatient = ask(gate, key, 9999ms);
    EXPECT_TRUE(impatient->answered) << "a wait past the limit is refused at once";
    EXPECT_EQ(impatient->refusal, Refusal::notYet);
    EXPECT_FALSE(gate.isBusy(key));

    auto patient = ask(gate, key, 10s);
    EXPECT_FALSE(patient->answered);
    EXPECT_EQ(gate.tryTake(key).refusal, Refusal::busy) << "the key is the waiter's during its wait";
    clock->advance(10s - 1ms);
    EXPECT_FALSE(patient->answered);
    clock->advance(1ms);
    ASSERT_TRUE(patient->turn);
    EXPECT_EQ(gate.notBefore(key), 0s) << "a hold that has passed is dropped with the turn given";

    // A hold pushed while the turn is held applies to the next turn.
    patient->turn->holdFor(5s);
    patient->turn.reset();
    clock->advance(4s);
    EXPECT_EQ(gate.tryTake(key).refusal, Refusal::notYet);
    clock->advance(1s);
    EXPECT_TRUE(gate.tryTake(key).turn);
}

TEST_F(KeyGateTest, ACancelledWaitEndsAtOnceAndFreesTheKey)
{
    struct Case {
        const char* name;
        bool closeTheGate;
    };
    for (const Case c : {Case{"the caller's token", false}, Case{"the gate closes", true}}) {
        SCOPED_TRACE(c.name);
        auto stillClock = std::make_shared<FakeJobClock>();
        const CancellationToken closes;
        const KeyGate closable(stillClock, closes);
        closable.tryTake(key).turn->holdFor(30s);

        const CancellationToken cancellation;
        auto waiting = ask(closable, key, 1min, cancellation);
        stillClock->advance(1s);
        EXPECT_FALSE(waiting->answered);
        if (c.closeTheGate)
            closes.cancel();
        else
            cancellation.cancel();
        FakeJobClock::settle();
        EXPECT_TRUE(waiting->answered) << "answered without the clock moving";
        EXPECT_EQ(waiting->refusal, Refusal::cancelled);
        EXPECT_EQ(stillClock->sleeping(), 0);
        EXPECT_FALSE(closable.isBusy(key));
        EXPECT_EQ(closable.notBefore(key), 30s) << "the hold stays for the next caller";

        // A cancelled caller is refused without waiting, and so is everyone once the gate is closed.
        EXPECT_EQ(ask(closable, other, 1min, cancellation)->refusal, Refusal::cancelled);
        std::optional<Refusal> refusal;
        if (c.closeTheGate)
            refusal = Refusal::cancelled;
        EXPECT_EQ(closable.refusal(other), refusal);
    }
}

} // namespace quillmere
