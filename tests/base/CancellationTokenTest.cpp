/*
 * Pins down how cancelling reaches listeners: copies share one state, a second cancel is silent,
 * and a late subscriber is called at once. Each callback is bound to a context QObject, whose
 * lifetime and thread decide whether and where it runs. The coroutine and cross-thread tests use
 * test::waitUntil because the wake-up may arrive after cancel() has returned.
 */
#include "base/CancellationToken.h"

#include "support/TestSupport.h"

#include <QCoro/QCoroSignal>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace quillmere;

TEST(CancellationToken, CopiesShareOneStateAndListenersHearOnce)
{
    const CancellationToken token;
    const CancellationToken copy = token;
    QObject context;
    int calls = 0;
    token.onCancelled(&context, [&] { ++calls; });
    EXPECT_FALSE(copy.isCancelled());

    copy.cancel();
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(calls, 1) << "a second cancel notifies nobody again";
    EXPECT_FALSE(CancellationToken().isCancelled()) << "a new token is its own";
    EXPECT_FALSE(CancellationToken() == token);
}

TEST(CancellationToken, ASubscriberAfterCancellingIsCalledAtOnce)
{
    const CancellationToken token;
    token.cancel();
    QObject context;
    int calls = 0;
    token.onCancelled(&context, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(CancellationToken, AGoneContextIsNotCalled)
{
    const CancellationToken token;
    int calls = 0;
    {
        QObject context;
        token.onCancelled(&context, [&] { ++calls; });
    }
    // The context died with the block above, but calls is still alive, so a callback that ran
    // anyway would be counted.
    token.cancel();
    EXPECT_EQ(calls, 0);
}

TEST(CancellationToken, AwaitingTheNotifierWakesACoroutine)
{
    const CancellationToken token;
    bool woke = false;
    auto waiter = [&]() -> QCoro::Task<void> {
        co_await qCoro(token.notifier(), &CancellationNotifier::cancelled);
        woke = true;
    };
    // A QCoro task starts eagerly and runs to its co_await, so it is already listening before
    // cancel().
    auto running = waiter();
    EXPECT_FALSE(woke);
    token.cancel();
    EXPECT_TRUE(test::waitUntil([&] { return woke; }));
}

TEST(CancellationToken, CancellingFromAnotherThreadReachesTheListenersThread)
{
    const CancellationToken token;
    QObject context;
    Qt::HANDLE calledOn = nullptr;
    token.onCancelled(&context, [&] { calledOn = QThread::currentThreadId(); });
    std::unique_ptr<QThread> thread(QThread::create([token] { token.cancel(); }));
    thread->start();
    // Blocks without running this thread's event loop, so a queued callback can arrive only in
    // waitUntil.
    thread->wait();
    EXPECT_TRUE(test::waitUntil([&] { return calledOn != nullptr; }));
    EXPECT_EQ(calledOn, QThread::currentThreadId());
}
