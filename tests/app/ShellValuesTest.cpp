// Pages, platform names, community links and the support throttle, update checking.
#include "settings/QuillmereCommunity.h"
#include "app/QuillmereUpdates.h"
#include "pages/WorkspacePage.h"
#include "platform/http/HttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// A page's raw value is its visible title, matched exactly. "Post ideas" finds a page while "Post
// Ideas" gives no value at all, so a stored title that has changed case is not quietly mapped to
// some default page.
TEST(WorkspacePage, TitlesAreRawValuesAndCaseSensitive)
{
    EXPECT_EQ(fromRaw<WorkspacePage>(QStringLiteral("About Quillmere")), WorkspacePage::about);
    EXPECT_EQ(fromRaw<WorkspacePage>(QStringLiteral("Post ideas")), WorkspacePage::ideas);
    // The enumerator's own name is not a raw value; only the full title "About Quillmere" is.
    EXPECT_EQ(fromRaw<WorkspacePage>(QStringLiteral("about")), std::nullopt);
    EXPECT_EQ(fromRaw<WorkspacePage>(QStringLiteral("Post Ideas")), std::nullopt);
    // The round trip also catches two pages given the same title, since one of them would come
    // back as the other.
    for (WorkspacePage page : allWorkspacePages)
        EXPECT_EQ(fromRaw<WorkspacePage>(rawValue(page)), page);
}

TEST(PlatformName, TableThenCapitalizedWords)
{
    // The table is looked up by the exact key. "linkedin" is found there, but "LinkedIn" misses it
    // and falls through to word capitalizing, which lowers the later letters and gives "Linkedin".
    // Only a space starts a new word, so "sky-net" becomes "Sky-net". An empty key stays empty.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("x-article"), QStringLiteral("X article")},
        {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("LinkedIn"), QStringLiteral("Linkedin")},
        {QStringLiteral("mastodon"), QStringLiteral("Mastodon")},
        {QStringLiteral("blue sky-net"), QStringLiteral("Blue Sky-net")},
        {QString(), QString()},
    };
    for (const auto& [key, name] : cases)
        EXPECT_EQ(platformName(key), name) << key.toStdString();
}

TEST(QuillmereCommunity, LinksKeepQueryAndFragment)
{
    // Comparing the end of the finished address shows that the query and fragment were set as
    // such: a "?" put into the path of a QUrl would be printed as %3F.
    EXPECT_TRUE(QuillmereCommunity::feedback().toString().endsWith(QLatin1String("/apps?app=quillmere#feedback")));
    EXPECT_TRUE(QuillmereCommunity::support().toString().endsWith(QLatin1String("/support?app=quillmere")));
    EXPECT_TRUE(QuillmereCommunity::websiteHelp().toString().endsWith(QLatin1String("/help")));
    for (const QUrl& url : {QuillmereCommunity::website(), QuillmereCommunity::apps(), QuillmereCommunity::support(),
                            QuillmereCommunity::websiteHelp(), QuillmereCommunity::feedback(),
                            QuillmereCommunity::newsletter(), QuillmereCommunity::tips()})
        EXPECT_EQ(url.scheme(), QLatin1String("https"));
}

// Each test gets its own temporary preferences, so recorded actions and claim times do not leak
// between tests. The reference is initialized from the pointer, so it has to be declared after it.
// The start time is fixed in UTC, which keeps the week arithmetic independent of the local zone.
class SupportReminder : public ::testing::Test {
protected:
    std::unique_ptr<Preferences> preferences = Preferences::temporary();
    Preferences& defaults = *preferences;
    const QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
};

TEST_F(SupportReminder, RecordedActionsAreASortedSet)
{
    using namespace QuillmereSupportReminder;
    // Parsing skips the empty piece between the two commas and the unknown word, keeping the two
    // valid actions.
    EXPECT_EQ(clicked(QStringLiteral("tip,,share,bogus")), (std::set<Action>{Action::tip, Action::share}));
    EXPECT_TRUE(clicked(QString()).empty());
    // The result tells whether the set has just become complete. Four different actions and a
    // repeated tip answer false; the fifth different one, apps, answers true.
    EXPECT_FALSE(record(Action::tip, defaults));
    EXPECT_FALSE(record(Action::feedback, defaults));
    // Tip was recorded first but is stored second: the text follows the set's order, not the order
    // of clicks.
    EXPECT_EQ(defaults.get(Preferences::Key::supportActions).toString(), QStringLiteral("feedback,tip"));
    EXPECT_FALSE(record(Action::tip, defaults));
    EXPECT_EQ(defaults.get(Preferences::Key::supportActions).toString(), QStringLiteral("feedback,tip"));
    EXPECT_FALSE(record(Action::share, defaults));
    EXPECT_FALSE(record(Action::support, defaults));
    EXPECT_TRUE(record(Action::apps, defaults));
}

TEST_F(SupportReminder, ClaimThrottlesToOnceAWeekAfterFivePieces)
{
    using namespace QuillmereSupportReminder;
    defaults.set(Preferences::Key::completedWriting, 4);
    EXPECT_FALSE(claim(start, defaults));
    // A refused claim must leave no time behind, or it would start the week's wait without
    // anything having been shown.
    EXPECT_FALSE(defaults.contains(Preferences::Key::supportPresentedAt));

    defaults.set(Preferences::Key::completedWriting, 5);
    EXPECT_TRUE(claim(start, defaults));
    // A granted claim stores its own time, as seconds since the epoch with the milliseconds as a
    // fraction.
    EXPECT_DOUBLE_EQ(defaults.get(Preferences::Key::supportPresentedAt).toDouble(),
                     start.toMSecsSinceEpoch() / 1000.0);
    // One hour short of seven days is refused, and exactly 604800 seconds is granted, so the limit
    // itself counts as passed. The second grant moves the stored time on to day 7.
    EXPECT_FALSE(claim(start.addSecs(6 * 86400 + 23 * 3600), defaults));
    EXPECT_TRUE(claim(start.addSecs(604800), defaults));

    defaults.set(Preferences::Key::supportOptedOut, true);
    // Day 30 is 23 days after the last grant, so the weekly limit no longer applies and the
    // opt-out alone refuses.
    EXPECT_FALSE(claim(start.addSecs(30 * 86400), defaults));
    // Opting back in leaves the completed set of actions as the only reason for the refusal on day
    // 60.
    defaults.set(Preferences::Key::supportOptedOut, false);
    for (Action action : allActions)
        record(action, defaults);
    EXPECT_FALSE(claim(start.addSecs(60 * 86400), defaults));
}

TEST_F(SupportReminder, NoReviewRequestWithoutAnAppStore)
{
    EXPECT_FALSE(QuillmereReview::allowsRequest(QStringLiteral("Production")));
    EXPECT_FALSE(QuillmereReview::allowsRequest(std::nullopt));
    defaults.set(Preferences::Key::completedWriting, 4);
    // The review request has the same threshold of five finished pieces, and a granted claim is
    // used up: asking again at the same count is refused.
    EXPECT_FALSE(QuillmereReview::claimRequest(defaults));
    defaults.set(Preferences::Key::completedWriting, 5);
    EXPECT_TRUE(QuillmereReview::claimRequest(defaults));
    EXPECT_FALSE(QuillmereReview::claimRequest(defaults));
}

TEST(QuillmereUpdates, WithoutAFeedNothingStarts)
{
    int fetches = 0;
    // The fetch only counts its calls, proving that neither start nor checkNow reaches for the
    // network when there is no feed address.
    QuillmereUpdates updates(std::nullopt, [&](const QUrl&) -> QCoro::Task<QByteArray> {
        ++fetches;
        co_return QByteArray();
    });
    EXPECT_FALSE(updates.isConfigured());
    updates.start();
    updates.checkNow();
    EXPECT_FALSE(updates.isStarted());
    EXPECT_FALSE(updates.canCheck());
    EXPECT_EQ(fetches, 0);
}

TEST(QuillmereUpdates, AConfiguredFeedOnlyReportsANewerVersionAndItsPage)
{
    // The fetch captures this variable by reference, so assigning new text later changes what the
    // next check reads.
    QByteArray feed = R"({"version": "2.1.0", "url": "https://quillmere.app/download"})";
    QList<QUrl> fetched;
    QuillmereUpdates updates(QStringLiteral("https://quillmere.app/feed.json"),
                             [&](const QUrl& url) -> QCoro::Task<QByteArray> {
                                 fetched << url;
                                 co_return feed;
                             },
                             QStringLiteral("2.0.3"));
    QSignalSpy available(&updates, &QuillmereUpdates::updateAvailable);
    QSignalSpy current(&updates, &QuillmereUpdates::upToDate);
    EXPECT_TRUE(updates.isConfigured());
    // The stub never suspends, so the whole check finishes inside start and the signals can be
    // counted without waiting.
    updates.start();
    updates.start();
    ASSERT_EQ(fetched.size(), 1) << "a second start does nothing";
    EXPECT_TRUE(updates.canCheck());
    ASSERT_EQ(available.size(), 1);
    const auto update = available.at(0).at(0).value<AvailableUpdate>();
    EXPECT_EQ(update.version, QStringLiteral("2.1.0"));
    EXPECT_EQ(update.page, QUrl(QStringLiteral("https://quillmere.app/download")));

    // The feed now names the running version. That counts as up to date, and the count of
    // available updates stays at one from the first check.
    feed = R"({"version": "2.0.3", "url": "https://quillmere.app/download"})";
    updates.checkNow();
    EXPECT_EQ(current.size(), 1);
    EXPECT_EQ(available.size(), 1);
}

TEST(QuillmereUpdates, FeedsThatPointAtAnythingButAWebPageAreRefused)
{
    // Each feed breaks one rule: a file address, plain http, no version, and text that is not
    // JSON.
    EXPECT_FALSE(QuillmereUpdates::parseFeed(R"({"version": "9", "url": "file:///tmp/installer.sh"})"));
    EXPECT_FALSE(QuillmereUpdates::parseFeed(R"({"version": "9", "url": "http://example.com/x"})"));
    EXPECT_FALSE(QuillmereUpdates::parseFeed(R"({"url": "https://example.com/x"})"));
    EXPECT_FALSE(QuillmereUpdates::parseFeed("not json"));
    // Parts are compared as numbers, so 10 beats 9 although "1.10" sorts before "1.9.9" as text.
    // Missing parts count as zero, making 1.2.0 equal to 1.2. A part that is not a number makes
    // the version never newer, even with 3 against 2.
    EXPECT_TRUE(QuillmereUpdates::isNewer(QStringLiteral("1.10"), QStringLiteral("1.9.9")));
    EXPECT_FALSE(QuillmereUpdates::isNewer(QStringLiteral("1.2.0"), QStringLiteral("1.2")));
    EXPECT_FALSE(QuillmereUpdates::isNewer(QStringLiteral("1.3-beta"), QStringLiteral("1.2")));

    // The page address in this answer is acceptable and its version is high, so an update signal
    // here would mean the plain http feed address had been accepted.
    QuillmereUpdates plain(QStringLiteral("http://quillmere.app/feed.json"), [](const QUrl&) -> QCoro::Task<QByteArray> {
        co_return QByteArray(R"({"version": "9.0", "url": "https://quillmere.app/x"})");
    });
    QSignalSpy failed(&plain, &QuillmereUpdates::checkFailed);
    QSignalSpy available(&plain, &QuillmereUpdates::updateAvailable);
    plain.start();
    plain.checkNow();
    EXPECT_EQ(available.size(), 0);
    EXPECT_EQ(failed.size(), 1);
}

TEST(QuillmereUpdates, TheFeedIsReadOverHttpsThroughTheEndpointsMap)
{
    test::TempFolder folder;
    test::FakeHttpServer server;
    server.answerWithFixture("GET", QStringLiteral("/feed.json"), QStringLiteral("updates/feed.json"));
    // The redirect leads to a valid feed, so following it would show up as a success and as extra
    // requests.
    server.on("GET", QStringLiteral("/moved.json"), [](const test::RecordedRequest&) {
        test::FakeResponse response;
        response.status = 301;
        response.headers = {{"Location", "https://quillmere.app/feed.json"}};
        return response;
    });
    server.on("GET", QStringLiteral("/huge.json"), [](const test::RecordedRequest&) {
        test::FakeResponse response;
        // This is 65537 bytes, one more than 64 KiB.
        response.body = QByteArray(64 * 1024 + 1, ' ');
        return response;
    });
    // The environment has to be set up before the client is built, because the client takes its
    // endpoints from it. The map sends requests for the public host to the fake server.
    const test::EndpointsEnvironment environment(server.writeEndpointsFile(folder.path(), {QStringLiteral("quillmere.app")}));

    // The program's own fetch, through a client over the endpoints of the environment.
    HttpClient client(ServiceEndpoints::fromEnvironment());
    QuillmereUpdates updates(client, QStringLiteral("https://quillmere.app/feed.json"), QStringLiteral("2.0.3"));
    QSignalSpy available(&updates, &QuillmereUpdates::updateAvailable);
    updates.start();
    // Unlike the stubbed fetches, this one goes through a real client and finishes on a later turn
    // of the event loop.
    ASSERT_TRUE(available.wait(5000));
    EXPECT_EQ(available.at(0).at(0).value<AvailableUpdate>().version, QStringLiteral("2.1.0"));
    ASSERT_EQ(server.requests().size(), 1u);
    // The request still names the public host although the fake server answers it.
    EXPECT_EQ(server.requests().front().header("host"), "quillmere.app");

    struct Case {
        QString feed;
        QString failure;
    };
    const Case cases[] = {
        {QStringLiteral("https://quillmere.app/moved.json"), QStringLiteral("The update feed could not be reached.")},
        {QStringLiteral("https://quillmere.app/huge.json"), QStringLiteral("The update feed is too large.")},
        {QStringLiteral("https://quillmere.app/missing.json"), QStringLiteral("The update feed could not be reached.")},
    };
    for (const Case& c : cases) {
        QuillmereUpdates refused(c.feed, [&client](const QUrl& url) { return fetchUpdateFeed(client, url); });
        QSignalSpy failed(&refused, &QuillmereUpdates::checkFailed);
        refused.start();
        // Starting already runs one check. The explicit check waits until another is allowed, so
        // that it sends a request of its own.
        ASSERT_TRUE(test::waitUntil([&] { return refused.canCheck(); }));
        refused.checkNow();
        ASSERT_TRUE(failed.wait(5000)) << c.feed.toStdString();
        EXPECT_EQ(failed.at(0).at(0).toString(), c.failure);
    }
    // One request came from the successful check and two from each of the three refused feeds: 1 +
    // 3 × 2 = 7.
    EXPECT_EQ(server.requests().size(), 7u) << "the redirect was never followed";
}

} // namespace
} // namespace quillmere
