/*
 * Exercises one browser sign-in attempt from opening the address to its end. The fixture starts
 * the attempt's wait in the background, and a return address is then handed in through deliver,
 * which answers whether the attempt took it. Waiting has to begin first, because an earlier
 * delivery is refused. A wait ends with the matching address, a cancellation, a time limit or a
 * browser that won't open.
 */
#include "accounts/oauth/SignInAttempt.h"
#include "accounts/SignInWait.h"
#include "support/ErrorText.h"
#include "support/TestSupport.h"
#include "support/fakes/RecordingBrowser.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace std::chrono_literals;

namespace {

class SignInAttemptTest : public ::testing::Test {
protected:
    void run() { signIn.start(attempt.wait(QUrl("https://quillmere.app/api/desktop/connect/start?state=" + state))); }
    bool finished() { return signIn.finished(); }

    // Declared before the attempt, which is built from this state and the browser, because members
    // are initialised in the order they are declared.
    const QString state = oauth::newState(SocialPlatform::reddit);
    test::RecordingBrowser browser;
    SignInAttempt attempt{SocialPlatform::reddit, state, browser};
    test::SignInWait signIn;
};

} // namespace

TEST_F(SignInAttemptTest, TakesOnlyItsOwnReturnWhileItWaits)
{
    const QString good = "quillmere://oauth/reddit?code=c&state=" + state;
    EXPECT_FALSE(attempt.deliver(good)); // not waiting yet
    run();
    ASSERT_EQ(browser.opened.size(), 1);
    // Scheme, host, platform and state must all match exactly; even the capitals in OAUTH are
    // enough to refuse an address.
    for (const QString& other : QStringList{"quillmere://oauth/reddit?code=c&state=reddit.other",
                                 "quillmere://oauth/linkedin?code=c&state=" + state,
                                 "quillmere://OAUTH/reddit?code=c&state=" + state,
                                 "quillmere://oauth/reddit?state=" + state + "&state=" + state,
                                 "https://oauth/reddit?state=" + state,
                                 "quillmere://oauth/reddit?code=c"})
        EXPECT_FALSE(attempt.deliver(other)) << other.toStdString();
    EXPECT_TRUE(attempt.deliver(good));
    EXPECT_FALSE(attempt.deliver(good)); // once only
    ASSERT_TRUE(finished());
    EXPECT_EQ(signIn.result, good);
}

TEST_F(SignInAttemptTest, EndsWithoutAReturn)
{
    run();
    attempt.cancel();
    ASSERT_TRUE(finished());
    EXPECT_EQ(signIn.error, "cancelled");
    EXPECT_FALSE(attempt.deliver("quillmere://oauth/reddit?state=" + state));

    // Running out of time ends the wait as a cancellation, so a caller handles both alike.
    SignInAttempt slow(SocialPlatform::tiktok, oauth::newState(SocialPlatform::tiktok), browser);
    slow.setTimeLimit(50ms);
    test::SignInWait timedOut;
    timedOut.start(slow.wait(QUrl("https://quillmere.app/start")));
    ASSERT_TRUE(timedOut.finished());
    EXPECT_EQ(timedOut.error, "cancelled");

    browser.opens = false;
    SignInAttempt refused(SocialPlatform::tiktok, oauth::newState(SocialPlatform::tiktok), browser);
    EXPECT_EQ(test::errorOf([&] { test::await(refused.wait(QUrl("https://quillmere.app/start"))); }),
              "Couldn’t open browser sign-in.");
}
