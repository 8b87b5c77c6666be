#include "publishing/PublishingQueue.h"
#include "workspace/PublicationLease.h"

#include "social/SocialTransport.h"
#include "support/fakes/FakeJobClock.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <optional>

using namespace quillmere;
using namespace quillmere::publishing;
using namespace std::chrono_literals;

namespace {

// One publish asking the queue for its lane's turn; the test lets go of the turn when it likes.
struct Publish {
    std::shared_ptr<PublishingQueue::Turn> turn;
    std::optional<QString> refusal;
    // The refusal only means "not now" (a busy lane, a held lane): the due-post runner keeps the
    // post queued for a later pass instead of failing it.
    bool onlyNotNow = false;
    bool answered = false;
};

QCoro::Task<void> askForTurn(PublishingQueue* queue, QString lane, CancellationToken cancellation,
                             std::shared_ptr<Publish> publish, KeyGate::WhenBusy whenBusy = KeyGate::WhenBusy::refuse)
{
    try {
        publish->turn = co_await queue->take(lane, cancellation, nullptr, whenBusy);
    } catch (const PublicationLeaseBusy& error) {
        publish->refusal = error.message();
        publish->onlyNotNow = true;
    } catch (const PublishingLaneHeld& error) {
        publish->refusal = error.message();
        publish->onlyNotNow = true;
    } catch (const PublishingTurnCancelled& error) {
        publish->refusal = error.message();
        publish->onlyNotNow = true;
    } catch (const WorkspaceError& error) {
        publish->refusal = error.message();
    }
    publish->answered = true;
}

std::shared_ptr<Publish> ask(PublishingQueue& queue, const QString& lane, CancellationToken cancellation = {})
{
    auto publish = std::make_shared<Publish>();
    QCoro::connect(askForTurn(&queue, lane, std::move(cancellation), publish), qApp, [] {});
    test::FakeJobClock::settle();
    return publish;
}

// A poll of the account (replies, analytics) asking for the lane: it waits while the lane is held.
std::shared_ptr<Publish> poll(PublishingQueue& queue, const QString& lane)
{
    auto polled = std::make_shared<Publish>();
    QCoro::connect(askForTurn(&queue, lane, {}, polled, KeyGate::WhenBusy::wait), qApp, [] {});
    test::FakeJobClock::settle();
    return polled;
}

class PublishingQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeJobClock> clock = std::make_shared<test::FakeJobClock>();
    KeyGate gate{clock};
    PublishingQueue queue{gate, PublishingQueue::Pace{.spacing = 3s, .longestWait = 30s}};
    const QString x = PublishingQueue::lane(SocialPlatform::x, QStringLiteral("42"));
    const QString linkedIn = PublishingQueue::lane(SocialPlatform::linkedin, QStringLiteral("42"));

    // A publish of the lane that gets its turn exactly `wait` from now, and not a moment sooner.
    std::shared_ptr<Publish> turnAfter(std::chrono::milliseconds wait)
    {
        auto publish = ask(queue, x);
        EXPECT_FALSE(publish->answered);
        clock->advance(wait - 1ms);
        EXPECT_FALSE(publish->answered);
        clock->advance(1ms);
        EXPECT_TRUE(publish->turn);
        return publish;
    }
};

} // namespace

TEST_F(PublishingQueueTest, ALaneRunsOnePublishAtATimeSpacedWhileOtherLanesGoOn)
{
    auto first = ask(queue, x);
    ASSERT_TRUE(first->turn);

    // The same account meanwhile is told to wait; another platform's account is not held up.
    auto overlapping = ask(queue, x);
    EXPECT_FALSE(overlapping->turn);
    EXPECT_EQ(overlapping->refusal, QStringLiteral("Wait for the current publishing attempt to finish."));
    EXPECT_TRUE(overlapping->onlyNotNow);
    auto other = ask(queue, linkedIn);
    EXPECT_TRUE(other->turn);

    // The next publish of the lane waits out the spacing after the first lets go, then goes.
    first->turn.reset();
    auto next = turnAfter(3s);
    // While it waited, the lane was already its own.
    EXPECT_EQ(ask(queue, x)->refusal, QStringLiteral("Wait for the current publishing attempt to finish."));
}

TEST_F(PublishingQueueTest, ARateLimitAnswerHoldsTheLaneForAsLongAsItAsked)
{
    auto limited = ask(queue, x);
    ASSERT_TRUE(limited->turn);
    SocialRequestError error(QStringLiteral("The platform reached a rate limit. Wait before retrying."), false, 429);
    error.setRetryAfter(120s);
    limited->turn->failed(std::make_exception_ptr(error));
    limited->turn.reset();

    // Past the longest wait a publish is refused at once rather than left hanging.
    auto early = ask(queue, x);
    EXPECT_FALSE(early->turn);
    EXPECT_EQ(early->refusal, QStringLiteral("The platform reached a rate limit. Wait before retrying."));
    EXPECT_TRUE(early->onlyNotNow);

    // Within it, a publish waits for the end of the hold and then goes.
    clock->advance(100s);
    auto patient = turnAfter(20s);
    ASSERT_TRUE(patient->turn);

    // Any other failure holds the lane no longer than the spacing.
    patient->turn->failed(std::make_exception_ptr(WorkspaceError(QStringLiteral("The draft changed. Open the review again."))));
    patient->turn.reset();
    clock->advance(3s);
    EXPECT_TRUE(ask(queue, x)->turn);
}

TEST_F(PublishingQueueTest, AQuitOrTheCallersTokenCutsAWaitForTheLaneShort)
{
    const CancellationToken quitting;
    PublishingQueue closable{KeyGate(clock, quitting), PublishingQueue::Pace{.spacing = 3s, .longestWait = 30s}};
    ask(closable, x)->turn.reset();

    const CancellationToken closedPage;
    auto cancelled = ask(closable, x, closedPage);
    EXPECT_FALSE(cancelled->answered);
    closedPage.cancel();
    test::FakeJobClock::settle();
    EXPECT_FALSE(cancelled->turn);
    EXPECT_EQ(cancelled->refusal, QStringLiteral("Publishing stopped before it began."));
    EXPECT_TRUE(cancelled->onlyNotNow) << "the due post stays queued";

    // The lane is free again for the next publish, which waits out the rest of the spacing.
    clock->advance(1s);
    auto waiting = ask(closable, x);
    EXPECT_FALSE(waiting->answered);
    quitting.cancel();
    test::FakeJobClock::settle();
    EXPECT_EQ(waiting->refusal, QStringLiteral("Publishing stopped before it began."));
    EXPECT_EQ(clock->sleeping(), 0) << "nobody is left waiting on the clock";
    EXPECT_EQ(ask(closable, linkedIn)->refusal, QStringLiteral("Publishing stopped before it began."))
        << "no turn is given after the quit";
}

// The lanes are keys of the gate the queue was given, the program's one gate: another user of the
// gate sees a lane busy while a publish holds it and its spacing after, and a key of its own is
// never held up by a lane.
TEST_F(PublishingQueueTest, TheLanesAreKeysOfTheProgramsOneGate)
{
    auto publish = ask(queue, x);
    ASSERT_TRUE(publish->turn);
    EXPECT_TRUE(gate.isBusy(x));
    EXPECT_EQ(gate.refusal(x), KeyGate::Refusal::busy);
    EXPECT_FALSE(gate.refusal(QStringLiteral("substack:web")));
    publish->turn.reset();
    EXPECT_FALSE(gate.isBusy(x));
    EXPECT_EQ(gate.notBefore(x), clock->now() + 3s);

    // A hold another part of the program learnt on the gate holds the lane's next publish too.
    clock->advance(3s);
    gate.holdFor(x, 5s);
    turnAfter(5s);
}

TEST_F(PublishingQueueTest, APollWaitsForTheTurnHeldOnItsLaneWhereAPublishIsRefused)
{
    // The reply poll holds the account's lane; the analytics poll, due at the same start, waits.
    auto replies = poll(queue, x);
    ASSERT_TRUE(replies->turn);
    replies->turn->unused();
    auto analytics = poll(queue, x);
    auto later = poll(queue, x);
    EXPECT_FALSE(analytics->answered);
    EXPECT_EQ(ask(queue, x)->refusal, QStringLiteral("Wait for the current publishing attempt to finish."));
    clock->advance(5s);
    EXPECT_FALSE(analytics->answered);
    // The reply poll ends: one waiting poll goes at once, and the other waits for it in turn.
    replies->turn.reset();
    test::FakeJobClock::settle();
    ASSERT_NE(bool(analytics->turn), bool(later->turn));
    std::shared_ptr<Publish> first = analytics->turn ? analytics : later;
    std::shared_ptr<Publish> second = analytics->turn ? later : analytics;
    EXPECT_FALSE(second->answered);
    first->turn->unused();
    first->turn.reset();
    test::FakeJobClock::settle();
    ASSERT_TRUE(second->turn);

    // A poll that would wait past the longest wait is refused then, as a publish is.
    second->turn->unused();
    auto stuck = poll(queue, x);
    clock->advance(30s);
    EXPECT_EQ(stuck->refusal, QStringLiteral("Wait for the current publishing attempt to finish."));
    EXPECT_FALSE(stuck->turn);
}
