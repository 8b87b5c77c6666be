// The analytics page in the real window, driven as a writer drives it: the sidebar, the platform
// tabs and the Refresh button from the keyboard, over a real workspace, the window's in-memory
// keyring and a fake X API on 127.0.0.1. Pictures of each state go under test-output/audience/.

#include "audience/AccountAnalytics.h"
#include "audience/WorkspaceAudience.h"
#include "audience/ui/AnalyticsChart.h"
#include "audience/ui/AnalyticsPage.h"
#include "audience/ui/RankedPostList.h"
#include "base/Json.h"
#include "design/controls/StudioChoicePicker.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioScrollView.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "pages/SettingsRequest.h"
#include "support/MenuClicks.h"
#include "support/ShownWindow.h"
#include "support/fakes/FakeXService.h"

#include <QPointer>
#include <QAbstractButton>
#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTimeZone>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quillmere;
using audience::AnalyticsPage;

namespace {

// Gives the fake API's handlers a response body from a literal object, in compact form without
// line breaks or indentation.
QByteArray jsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Times in the seeded rows go through the workspace's own formatter, so they have the form the
// page reads back. storeRecords() also depends on the text starting with the date: it takes the
// first ten characters as the day in a snapshot's id.
QString stamp(const QDateTime& at)
{
    return workspaceTimestamp(at);
}

// Fixture for driving the analytics page. A test seeds first, with connectX() for the keyring and
// storeRecords() for the workspace, and then calls openPage(), which returns once the page has
// read its accounts. After that, shown() looks at the page as it stands, while waitShown() keeps
// turning the event loop until a widget appears. Widgets are found by object name, so renaming one
// in the page breaks these tests.
class AnalyticsPageTest : public test::ShownWindowTest {
protected:
    // The services are assigned in the body because x is a member of this class: it exists by the
    // time the body runs, so its endpoints can be handed over here.
    AnalyticsPageTest() { services = test::fakeServices(std::make_shared<test::FakeJobClock>(), x.endpoints()); }

    // The size matters to the check that the page fits without scrolling sideways. A test that
    // builds a window of its own has to call this itself.
    void prepare(WorkspaceWindow& window) override { window.resize(1280, 720); }

    // Call this before opening the page, which reads the connections when it is shown. The
    // settings test passes a narrower scope list to see that reading the profile alone is enough
    // for the daily snapshot switch.
    void connectX(const QString& scopes = QStringLiteral("users.read tweet.read"))
    {
        ManagedSocialAccount account;
        account.session.accessToken = QStringLiteral("token-42");
        // A year ahead, in milliseconds since the epoch, so the session does not count as expired
        // while a test runs.
        account.session.expiresAt = QDateTime::currentDateTimeUtc().addYears(1).toMSecsSinceEpoch();
        account.session.scopes = scopes;
        account.id = QStringLiteral("42");
        account.name = QStringLiteral("Ada Quill");
        account.username = QStringLiteral("adaquill");
        account.ownApp = true;
        // Fixed rather than taken from the clock, because the settings test expects this exact
        // text after the account id in the stored session, "42:2026-01-01T09:00:00.000Z".
        account.connectedAt = QStringLiteral("2026-01-01T09:00:00.000Z");
        test::await(services->secrets().write(QString::fromLatin1(social_account_keychain::service), QStringLiteral("x"),
                                              json::write(account.toJson())));
    }

    // A month of stored figures for X account 42, an older account's publication, and 51 posts.
    void storeRecords()
    {
        // One reading of the clock serves the whole set, so the distances in days between
        // snapshots, posts and publications are exact.
        const QDateTime now = ws->now();
        const QString key = audience::AccountAnalytics::accountKey(SocialPlatform::x, QStringLiteral("42"));
        QList<WorkspaceRecord> rows;
        // The follower counts come to 1500 - 60 = 1440, 1500 - 30 = 1470 and 1500 - 6 = 1494. The
        // newest count and the gain since the oldest, 1494 - 1440 = 54, are what the first card is
        // expected to say.
        for (int back : {20, 10, 2}) {
            const QString at = stamp(now.addDays(-back));
            // The same reading serves as the day's first and last, as on a day with a single
            // snapshot. The 120 posts repeat in the three rows, which lets a test check that the
            // note about them appears once.
            const QJsonObject seen{{"at", at}, {"followers", 1500 - back * 3}, {"accountPosts", 120}};
            rows.append(WorkspaceRecord("analytics-day", QJsonObject{{"id", QString("analytics-day-" + key + "-" + at.left(10))},
                                                                     {"platform", "x"}, {"accountId", "42"}, {"first", seen}, {"last", seen}}));
        }
        // Likes and views grow with the index while replies and shares stay level, so ranking by
        // interactions puts the highest index on top: row r of the list shows post 50 - r. Post 0
        // is the one that falls outside the fifty rows shown.
        for (int index = 0; index < 51; ++index) {
            QJsonObject metrics{{"likes", index}, {"replies", 0}, {"shares", 1}, {"views", index * 10}};
            QString url = QStringLiteral("https://x.com/i/web/status/%1").arg(index);
            // Posts 50 and 49 take the two top rows with addresses that must not become links:
            // this one is not https, the next carries a user name before the host.
            if (index == 50)
                url = QStringLiteral("http://x.com/i/web/status/50");
            if (index == 49)
                url = QStringLiteral("https://user@x.com/i/web/status/49");
            // Publication days run from 1 to 20 days back, so the 51 posts lie inside the default
            // thirty days. Post 48, in row 2, has no text but a good address, which makes it the
            // case for the "Media post" label.
            rows.append(WorkspaceRecord("analytics-post",
                                        QJsonObject{{"id", QStringLiteral("analytics-post-%1-%2").arg(key).arg(index)},
                                                    {"platform", "x"}, {"accountId", "42"}, {"postId", QString::number(index)},
                                                    {"publishedAt", stamp(now.addDays(-1 - index % 20))},
                                                    {"content", index == 48 ? QString() : QStringLiteral("Post number %1 about writing").arg(index)},
                                                    {"url", url}, {"metrics", metrics}, {"observedAt", stamp(now)}}));
        }
        audience::saveAnalyticsRows(*ws, rows);
        // The first two publications belong to account 42, one and two days back, and the second
        // of them is a reply. That gives "2 confirmed posts" and "1 replies". The third belongs to
        // an older account without a name, which the page has to label from the id.
        for (int index = 0; index < 3; ++index) {
            WorkspaceRecord publication = WorkspaceRecord::newRecord("publication", QString(), now);
            publication.fields.insert("platform", "x");
            publication.fields.insert("accountId", index == 2 ? "77771a2b" : "42");
            publication.fields.insert("accountName", index == 2 ? "" : "Ada Quill");
            publication.fields.insert("status", "published");
            publication.fields.insert("publishedAt", stamp(now.addDays(-index - 1)));
            publication.fields.insert("replyToId", index == 1 ? "5" : "");
            ws->put(publication);
        }
    }

    // Goes through the sidebar as a writer would, then waits until the page is visible and has
    // read its accounts. A failed click returns null; a wait that runs out records a failure and
    // returns whatever the last look found, so callers assert on the result before using it.
    AnalyticsPage* openPage()
    {
        auto* button = window->findChild<QAbstractButton*>(QStringLiteral("page.") + rawValue(WorkspacePage::analytics));
        EXPECT_TRUE(button);
        if (::testing::AssertionResult clicked = test::clickOn(button); !clicked) {
            ADD_FAILURE() << clicked.message();
            return nullptr;
        }
        AnalyticsPage* page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            page = window->findChild<AnalyticsPage*>();
            return page && page->isVisible() && page->accountsRead();
        }));
        // Gives the event loop a few more turns, so that work queued by the page's last update is
        // done before a test looks at its widgets.
        QTest::qWait(20);
        return page;
    }

    // Finds the first widget of this name and type that is not hidden within the page. Several can
    // share a name, and hidden ones are passed over. It does not wait, so null means "not there
    // now", which is what the tests for absent parts check.
    template <typename T = QWidget> T* shown(AnalyticsPage* page, const QString& name)
    {
        for (T* widget : page->findChildren<T*>(name)) {
            if (widget->isVisibleTo(page))
                return widget;
        }
        return nullptr;
    }

    // A widget the page built on its last update shows once the event loop has turned.
    template <typename T = QWidget> T* waitShown(AnalyticsPage* page, const QString& name)
    {
        // Assigned inside the condition, so it holds the result of the last look: the widget as
        // soon as one is shown, or null when the wait runs out.
        T* found = nullptr;
        QTest::qWaitFor([&] { return (found = shown<T>(page, name)) != nullptr; });
        return found;
    }

    // Collects the texts of the visible labels that share a name, as notes and warnings do. With
    // no such label the list is empty, so joining it gives an empty string rather than a failure.
    QStringList texts(AnalyticsPage* page, const QString& name)
    {
        QStringList list;
        for (QLabel* label : page->findChildren<QLabel*>(name)) {
            if (label->isVisibleTo(page))
                list << label->text();
        }
        return list;
    }

    // Saves the window as it looks now and, when the analytics page is showing, the page's full
    // content as a second picture. It expects nothing, so it can be called at any point without
    // changing a test's outcome.
    void picture(const QString& name)
    {
        QTest::qWait(30);
        const QString folder = test::outputFolder(QStringLiteral("audience")) + QLatin1Char('/');
        window->grab().save(folder + name + QStringLiteral(".png"));
        // The whole page, below the window's fold too.
        if (auto* page = window->findChild<AnalyticsPage*>(); page && page->isVisible()) {
            // The scroll view's inner widget is grabbed instead of the view itself, since the view
            // would give just the part inside its viewport.
            if (auto* scroll = page->findChild<StudioScrollView*>(); scroll && scroll->widget())
                scroll->widget()->grab().save(folder + name + QStringLiteral("-page.png"));
        }
    }

    test::FakeXService x;
};

} // namespace

// The page in a window whose workspace keeps its records on disk: the report, the accounts and
// the confirmed posts come from the analytics rows and receipts the store picks by their kinds,
// as over every record, and nothing reads every record.
TEST_F(AnalyticsPageTest, AWorkspaceLeftOnDiskShowsItsFiguresWithoutReadingEveryRecord)
{
    connectX();
    storeRecords();
    // Records of another kind, so that the store holds something the analytics page has no use for
    // and picking rows by kind makes a difference.
    for (int i = 0; i < 20; ++i) {
        WorkspaceRecord draft = WorkspaceRecord::newRecord("draft", ws->projectID(), ws->now());
        draft.fields.insert("title", "Filler");
        ws->put(draft);
    }
    // Counted over the complete records before the workspace is opened again, so the expected text
    // comes from the full read that the page's selective one has to match.
    const QString confirmed = QStringLiteral("%1 confirmed posts").arg(audience::AnalyticsReport::receipts(ws->records()).size());
    // The window was built on a reference to the current workspace, so it has to go before that
    // workspace is replaced. The services are then pointed at the new one before the new window
    // uses both.
    window.reset();
    ws = std::make_unique<Workspace>(folder.file(QStringLiteral("ws")), wallClock, Workspace::Opening::onDemand);
    services->watch(*ws);
    window = std::make_unique<WorkspaceWindow>(*ws, *services);
    prepare(*window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    AnalyticsPage* page = openPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->report().posts.size() == 51; }));
    EXPECT_EQ(page->savedAccountIDs(), (QStringList{"42", "77771a2b"}));
    EXPECT_EQ(shown(page, "analytics.card.0")->accessibleDescription(), QLocale().toString(1494) + ", +54 in range");
    EXPECT_EQ(shown<QLabel>(page, "analytics.confirmedCount")->text(), confirmed);
    // Checked last, after the cards, the accounts and the confirmed count were shown, so it covers
    // the reads those needed.
    EXPECT_FALSE(ws->recordsRead());
}

TEST_F(AnalyticsPageTest, EmptyPlatformOffersToConnect)
{
    // Nothing is seeded here, neither a connection nor records, so the page has no account to
    // offer and nothing to refresh.
    AnalyticsPage* page = openPage();
    ASSERT_TRUE(page);
    EXPECT_FALSE(shown(page, "analytics.accountRow"));
    EXPECT_FALSE(shown(page, "analytics.automatic"));
    EXPECT_FALSE(shown<QAbstractButton>(page, "analytics.refresh")->isEnabled());
    EXPECT_EQ(shown<QLabel>(page, "analytics.connectText")->text(), "Connect X to refresh analytics.");
    // A missing figure shows as a dash and not as 0, which would read as a real count. The text
    // after the comma says why there is none.
    EXPECT_EQ(shown(page, "analytics.card.0")->accessibleDescription(), "\u2014, Awaiting first snapshot");
    EXPECT_EQ(shown(page, "analytics.card.1")->accessibleDescription(), "\u2014, In selected range");
    EXPECT_EQ(shown(page, "analytics.card.2")->accessibleDescription(), "\u2014, 0 of 0 posts");
    EXPECT_TRUE(waitShown(page, "analytics.followers.empty"));
    EXPECT_TRUE(waitShown(page, "analytics.activity.empty"));
    EXPECT_TRUE(waitShown(page, "analytics.posts.empty"));
    picture("analytics-empty");

    // Open Connections from the keyboard.
    auto* open = shown<QAbstractButton>(page, "analytics.openConnections");
    ASSERT_TRUE(test::tabTo(open));
    ASSERT_TRUE(test::pressKey(open, Qt::Key_Space));
    // The key press and the change of page are separate steps, so the result is waited for instead
    // of read at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->page() == WorkspacePage::connections; }));
}

TEST_F(AnalyticsPageTest, StoredFiguresShowAsCardsChartsAndRankedPosts)
{
    connectX();
    storeRecords();
    AnalyticsPage* page = openPage();
    ASSERT_TRUE(page);
    // The page can be visible before its report is complete. The 51 posts are the sign that the
    // stored rows have arrived, and the checks below depend on them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->report().posts.size() == 51; }));

    // Two accounts: the connected one first, labelled by its username; the other by the last of its id.
    auto* account = waitShown<StudioChoicePicker>(page, "analytics.account");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->options(), (QVariantList{"42", "77771a2b"}));
    EXPECT_EQ(account->selection(), "42");
    EXPECT_TRUE(shown(page, "analytics.automatic"));
    EXPECT_TRUE(shown<QAbstractButton>(page, "analytics.refresh")->isEnabled());

    EXPECT_EQ(shown(page, "analytics.card.0")->accessibleDescription(), QLocale().toString(1494) + ", +54 in range");
    EXPECT_TRUE(shown(page, "analytics.card.1")->accessibleDescription().startsWith("51, Oldest "));
    // Counting the sentence, instead of looking for it, catches a note repeated for the three
    // snapshots that carry the same 120.
    EXPECT_EQ(texts(page, "analytics.notes").join("\n").count("The platform reports 120 posts on this profile."), 1);

    auto* followers = waitShown<audience::AnalyticsChart>(page, "analytics.followers.chart");
    ASSERT_TRUE(followers);
    // One point for each of the three snapshot days.
    EXPECT_EQ(followers->points().size(), 3);
    EXPECT_TRUE(followers->accessibleDescription().startsWith("Followers, oldest first. "));
    auto* activity = waitShown<audience::AnalyticsChart>(page, "analytics.activity.chart");
    ASSERT_TRUE(activity);
    EXPECT_FALSE(activity->accessibleDescription().isEmpty());
    ASSERT_TRUE(waitShown(page, "analytics.activity.caption"));
    EXPECT_EQ(texts(page, "analytics.activity.caption"), QStringList{"2 confirmed posts \u00B7 1 replies \u00B7 UTC"});

    // Fifty rows of 51, ranked by interactions, with the note; unsafe links show no link.
    ASSERT_TRUE(waitShown(page, "analytics.posts.more"));
    EXPECT_EQ(texts(page, "analytics.posts.more"), QStringList{"Showing the top 50 of 51 imported posts."});
    auto* ranked = waitShown<audience::RankedPostList>(page, "analytics.posts");
    ASSERT_TRUE(ranked);
    const audience::RankedPostModel& rows = ranked->posts();
    EXPECT_EQ(rows.rowCount(), 50);
    // Row 0 is post 50: 50 likes, no replies, 1 share and 50 * 10 = 500 views.
    EXPECT_EQ(rows.post(0).metrics, "Likes 50    Replies 0    Shares 1    Views 500");
    EXPECT_FALSE(rows.post(0).link);
    EXPECT_FALSE(rows.post(1).link);
    EXPECT_EQ(rows.post(2).text, "Media post");
    // Row 3 is post 47, the first in the ranking with both a text and an acceptable address.
    ASSERT_TRUE(rows.post(3).link);
    EXPECT_EQ(rows.post(3).linkTitle, "View on X");
    // A screen reader reads each post as an item of the list, its text first.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(ranked);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->text(QAccessible::Name), "Top posts");
    ASSERT_EQ(list->childCount(), 50);
    EXPECT_EQ(list->child(2)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->child(2)->text(QAccessible::Name), "Media post");
    EXPECT_TRUE(list->child(3)->text(QAccessible::Description).contains("Likes 47")) << list->child(3)->text(QAccessible::Description).toStdString();
    // The list is as tall as its rows: the page scrolls, the list never does.
    EXPECT_EQ(ranked->verticalScrollBar()->maximum(), 0);
    // Fifty rows of at least three text lines each. A list squeezed to a smaller height would fail
    // here even if its scroll bar had no range.
    EXPECT_GT(ranked->height(), 50 * QFontMetrics(ranked->font()).height() * 3);

    // The page fits 1280x720 without scrolling sideways.
    auto* scroll = page->findChild<StudioScrollView*>();
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    picture("analytics-x");

    for (const char* theme : {"graphite", "native-light", "warm-paper"}) {
        ws->set("theme", QString::fromLatin1(theme));
        QTest::qWait(50);
        // Looked up again for each theme instead of reusing the earlier pointer, so the check also
        // holds when a theme change gives the page a new chart.
        auto* chart = waitShown<audience::AnalyticsChart>(page, "analytics.followers.chart");
        ASSERT_TRUE(chart) << theme;
        EXPECT_EQ(chart->accent(), window->studioPalette().accent()) << theme;
        picture(QStringLiteral("analytics-x-") + QString::fromLatin1(theme));
    }

    // Reddit from the keyboard: the ranking turns to the net score, offered only there.
    auto* tabs = shown<StudioTabs>(page, "analytics.platforms");
    StudioTabButton* reddit = tabs->buttons().at(3);
    ASSERT_TRUE(test::tabTo(reddit));
    ASSERT_TRUE(test::pressKey(reddit, Qt::Key_Space));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->platform() == SocialPlatform::reddit; }));
    EXPECT_EQ(page->sort(), audience::AnalyticsReport::Metric::score);
    // The picker is looked up inside the wait, because the change of platform may replace it and a
    // pointer taken before could be the old one.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* rankBy = shown<StudioChoicePicker>(page, "analytics.rankBy");
        return rankBy && rankBy->options().contains("score");
    }));
    EXPECT_EQ(shown<QLabel>(page, "analytics.connectText")->text(), "Connect Reddit to refresh analytics.");
    StudioTabButton* first = tabs->buttons().at(0);
    ASSERT_TRUE(test::tabUntil(page, [first](QWidget* focus) { return focus == first; }, 10, true));
    ASSERT_TRUE(test::pressKey(first, Qt::Key_Space));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->platform() == SocialPlatform::x; }));
    // Back on X the ranking is by interactions again; the net score does not carry over from
    // Reddit.
    EXPECT_EQ(page->sort(), audience::AnalyticsReport::Metric::engagement);

    // The chart spans the chosen range: the same two days stand wider apart over a week than over
    // thirty days.
    const auto barsApart = [](const audience::AnalyticsChart* chart) {
        const QList<audience::AnalyticsChart::Point>& points = chart->points();
        return chart->xOf(points.last().at) - chart->xOf(points.first().at);
    };
    // The change of range replaces this chart. A QPointer turns null when its object is deleted,
    // so the comparison below cannot be misled by a new chart placed at the old one's address, as
    // it could be with a plain pointer.
    QPointer<audience::AnalyticsChart> month = waitShown<audience::AnalyticsChart>(page, "analytics.activity.chart");
    ASSERT_TRUE(month);
    ASSERT_EQ(month->points().size(), 2);
    const qreal apartInMonth = barsApart(month);
    ASSERT_TRUE(test::clickMenuItem(shown<StudioChoicePicker>(page, "analytics.interval")->opener(), "7 days"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->interval() == 7; }));
    audience::AnalyticsChart* week = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        week = shown<audience::AnalyticsChart>(page, "analytics.activity.chart");
        return week && week != month;
    }));
    ASSERT_EQ(week->points().size(), 2);
    // Both publications, one and two days back, lie in either range. Over 7 days instead of 30 the
    // gap should grow about 30 / 7 = 4.3 times; asking for more than 3 leaves room for the chart's
    // margins.
    EXPECT_GT(barsApart(week), 3 * apartInMonth) << barsApart(week) << " " << apartInMonth;
    picture("analytics-x-week");
}

// The ranked posts are one list: Tab reaches it, the arrows move through the posts (the page
// scrolling to each), Enter opens the current post's link and a click on a link opens it; a post
// whose stored address fails the host check opens nothing.
TEST_F(AnalyticsPageTest, RankedPostsOpenTheirLinksFromTheKeyboardAndTheMouse)
{
    QList<QUrl> opened;
    // Takes the place of the real opener, so links are collected here and no browser starts.
    StudioLinks::setOpenerForTesting([&opened](const QUrl& url) { opened << url; });
    // A failed ASSERT returns from the test at once, so the opener is put back by a guard. The
    // guard is declared after the list, and so runs before the list that the opener refers to is
    // destroyed.
    const auto restore = qScopeGuard([] { StudioLinks::setOpenerForTesting({}); });
    connectX();
    storeRecords();
    AnalyticsPage* page = openPage();
    ASSERT_TRUE(page);
    auto* ranked = waitShown<audience::RankedPostList>(page, "analytics.posts");
    ASSERT_TRUE(ranked);
    ASSERT_EQ(ranked->posts().rowCount(), 50);

    ASSERT_TRUE(test::tabTo(ranked));
    EXPECT_EQ(ranked->currentIndex().row(), 0);
    // The top post's address is plain http: Enter opens nothing.
    ASSERT_TRUE(test::pressKey(ranked, Qt::Key_Return));
    // Proving that nothing opens needs some time to pass; without it a link opened a moment later
    // would go unnoticed.
    QTest::qWait(20);
    EXPECT_TRUE(opened.isEmpty());
    // Two steps pass over row 1, whose address has a user name in it, and reach row 2. That is
    // post 48, since 50 - 2 = 48, which has no text but does have a link.
    ASSERT_TRUE(test::pressKey(ranked, Qt::Key_Down));
    ASSERT_TRUE(test::pressKey(ranked, Qt::Key_Down));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranked->currentIndex().row() == 2; }));
    ASSERT_TRUE(test::pressKey(ranked, Qt::Key_Return));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://x.com/i/web/status/48")});

    // Far down the list, the page scrolls to the current post.
    for (int row = 2; row < 40; ++row)
        ASSERT_TRUE(test::pressKey(ranked, Qt::Key_Down));
    // The 38 presses, from row 2 up to 39, end on row 40.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ranked->currentIndex().row() == 40; }));
    auto* scroll = page->findChild<StudioScrollView*>();
    ASSERT_TRUE(scroll);
    const QRect fortieth = ranked->visualRect(ranked->currentIndex());
    // The row's position is relative to the list's viewport, so it is translated to the page's
    // before the comparison. The list has no scrolling of its own, so the row can come into view
    // only if the page moved.
    EXPECT_TRUE(scroll->viewport()->rect().contains(ranked->viewport()->mapTo(scroll->viewport(), fortieth.center())));
    picture("analytics-ranked-focus");

    // A click on a post's link opens it: the post in the middle of the list, where a person who
    // brings the list into view sees it.
    const QModelIndex middle = ranked->indexAt(QPoint(10, ranked->viewport()->height() / 2));
    ASSERT_TRUE(middle.isValid());
    // Asks the delegate for the link's place within the row, so the click follows the layout that
    // is drawn instead of a guessed offset.
    const QRect link = audience::RankedPostDelegate::linkArea(ranked->posts().post(middle.row()), ranked->visualRect(middle));
    // The click goes to the viewport, the widget that the row's coordinates belong to.
    ASSERT_TRUE(test::clickOn(ranked->viewport(), Qt::LeftButton, {}, link.center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }));
    // The expected address follows from the row that was hit: row 25, for example, is post 25. The
    // test therefore does not depend on the exact row height.
    EXPECT_EQ(opened.last(), QUrl(QStringLiteral("https://x.com/i/web/status/%1").arg(50 - middle.row())));
}

TEST_F(AnalyticsPageTest, RefreshFromTheKeyboardStoresAndShowsItsWarnings)
{
    connectX();
    // The profile request succeeds while the posts request is refused with 429, so one refresh has
    // both a figure to store and a warning to show. No records are seeded, so what the page shows
    // comes from this refresh.
    x.on("GET", "/2/users/42", [](const test::RecordedRequest&) {
        return test::answer(200, jsonText({{"data", QJsonObject{{"id", "42"}, {"public_metrics", QJsonObject{{"followers_count", 321}}}}}}));
    });
    x.on("GET", "/2/users/42/tweets", [](const test::RecordedRequest&) { return test::answer(429, "{}"); });
    AnalyticsPage* page = openPage();
    ASSERT_TRUE(page);
    auto* refresh = shown<QAbstractButton>(page, "analytics.refresh");
    ASSERT_TRUE(QTest::qWaitFor([&] { return refresh->isEnabled(); }));

    // Tab reaches Refresh with visible focus.
    ASSERT_TRUE(test::tabTo(refresh));
    EXPECT_TRUE(test::tabStops(*page).contains(refresh));
    ASSERT_TRUE(test::pressKey(refresh, Qt::Key_Space));
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts(page, "analytics.warnings").join("").contains("Post metrics were unavailable"); }));
    // The follower count is kept although the posts request failed: half a refresh still counts.
    EXPECT_EQ(page->report().latestFollowers->count, 321);
    // A single reading gives no line to draw yet, so the page shows this part in place of the
    // chart.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(page, "analytics.followers.first") != nullptr; }));
    EXPECT_TRUE(shown(page, "analytics.card.1")->accessibleDescription().startsWith("\u2014"));
    picture("analytics-refreshed");

    // The daily snapshot switch, from the keyboard.
    auto* automatic = shown<QAbstractButton>(page, "analytics.automatic");
    ASSERT_TRUE(test::tabTo(automatic));
    ASSERT_TRUE(test::pressKey(automatic, Qt::Key_Space));
    // Waits for both sides of the switch, the control on screen and the stored setting, since
    // either may change first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return automatic->isChecked() && ws->settings().contains("analyticsAutomatic"); }));
    EXPECT_EQ(ws->settings().value("analyticsAutomatic").toObject().value("x").toObject().value("enabled"), true);
}

TEST_F(AnalyticsPageTest, SettingsSwitchTheDailySnapshotOfEachConnection)
{
    connectX(QStringLiteral("users.read"));
    openSettingsSection(*window, QStringLiteral("Connections"));
    // This local name hides the fixture's member x for the rest of the test.
    QAbstractButton* x = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        x = window->findChild<QAbstractButton*>(QStringLiteral("settings.analytics.x"));
        return x && x->isVisible() && x->isEnabled();
    }));
    auto* tiktok = window->findChild<QAbstractButton*>(QStringLiteral("settings.analytics.tiktok"));
    ASSERT_TRUE(tiktok);
    // No TikTok account is connected, so its switch is there but cannot be used.
    EXPECT_FALSE(tiktok->isEnabled());

    ASSERT_TRUE(test::tabTo(x, 200));
    ASSERT_TRUE(test::pressKey(x, Qt::Key_Space));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ws->settings().contains("analyticsAutomatic"); }));
    // The stored choice names the connection as well as being on: the account id, a colon and the
    // time it was connected, as connectX() wrote them.
    EXPECT_EQ(ws->settings().value("analyticsAutomatic").toObject().value("x").toObject(),
              (QJsonObject{{"enabled", true}, {"session", "42:2026-01-01T09:00:00.000Z"}}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return x->isChecked(); }));
    picture("analytics-settings");
}

// The page's choices last one visit: after the writer goes to another page and comes back, it
// shows X, 30 days and the connected account ranked by interactions again, and a refresh started
// in the earlier visit keeps its warnings to itself.
TEST_F(AnalyticsPageTest, ComingBackToThePageStartsAfresh)
{
    connectX();
    storeRecords();
    // Shared between the test and the handler, which has to stay blocked while the test goes on
    // working with the page; hence atomics.
    std::atomic<bool> asked = false;
    std::atomic<bool> release = false;
    x.on("GET", "/2/users/42", [](const test::RecordedRequest&) {
        // 1600 differs from the stored 1494, so the test can tell when this refresh's own row has
        // reached the report.
        return test::answer(200, jsonText({{"data", QJsonObject{{"id", "42"}, {"public_metrics", QJsonObject{{"followers_count", 1600}}}}}}));
    });
    x.on("GET", "/2/users/42/tweets", [&](const test::RecordedRequest&) {
        asked = true;
        // Holds the answer back until the test releases it, but for no longer than 500 waits of 10
        // ms, about five seconds, so a test that stops early does not keep the handler waiting for
        // ever.
        for (int wait = 0; wait < 500 && !release; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return test::answer(429, "{}");
    });
    AnalyticsPage* page = openPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->report().posts.size() == 51; }));

    // A refresh that is still waiting for the posts when the writer leaves.
    auto* refresh = shown<QAbstractButton>(page, "analytics.refresh");
    ASSERT_TRUE(QTest::qWaitFor([&] { return refresh->isEnabled(); }));
    ASSERT_TRUE(test::tabTo(refresh));
    ASSERT_TRUE(test::pressKey(refresh, Qt::Key_Space));
    // From here the refresh is known to be in the middle of its second request, so leaving the
    // page happens at a definite point and not by luck of timing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.load(); }));

    // Meanwhile the writer opens the saved counts, picks a week, ranking by likes and the older account.
    auto* savedCounts = waitShown<QAbstractButton>(page, "analytics.followers.savedToggle");
    ASSERT_TRUE(savedCounts);
    ASSERT_TRUE(test::clickOn(savedCounts));
    ASSERT_TRUE(waitShown(page, "analytics.followers.saved"));
    ASSERT_TRUE(test::clickMenuItem(shown<StudioChoicePicker>(page, "analytics.interval")->opener(), "7 days"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->interval() == 7; }));
    ASSERT_TRUE(test::clickMenuItem(waitShown<StudioChoicePicker>(page, "analytics.rankBy")->opener(), "Likes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->sort() == audience::AnalyticsReport::Metric::likes; }));
    auto* account = waitShown<StudioChoicePicker>(page, "analytics.account");
    ASSERT_TRUE(account);
    // The older account has no stored name, so its label ends in the last four characters of its
    // id: 77771a2b gives 1a2b.
    ASSERT_TRUE(test::clickMenuItem(account->opener(), QString::fromUtf8("Saved X account \u00B7 1a2b")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->accountSelection() == "77771a2b"; }));
    picture("analytics-before-leaving");

    ASSERT_TRUE(test::clickOn(window->findChild<QAbstractButton*>(QStringLiteral("page.") + rawValue(WorkspacePage::replies))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->page() == WorkspacePage::replies && !page->isVisible(); }));
    // The window keeps the same page object across visits. The defaults checked below are
    // therefore restored by the page itself and do not come from a newly built one.
    ASSERT_EQ(openPage(), page);
    EXPECT_EQ(page->platform(), SocialPlatform::x);
    // Empty means that no account was picked in this visit. The picker still shows 42, because the
    // page falls back to the connected account.
    EXPECT_EQ(page->accountSelection(), "");
    EXPECT_EQ(page->interval(), 30);
    EXPECT_EQ(page->sort(), audience::AnalyticsReport::Metric::engagement);
    EXPECT_EQ(shown<StudioChoicePicker>(page, "analytics.interval")->selection(), 30);
    // The connected account goes by its username, whenever its connection was read.
    account = waitShown<StudioChoicePicker>(page, "analytics.account");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->selection(), "42");
    EXPECT_EQ(account->accessibleDescription(), "adaquill");
    EXPECT_EQ(waitShown<StudioChoicePicker>(page, "analytics.rankBy")->selection(), "engagement");
    EXPECT_TRUE(waitShown(page, "analytics.followers.savedToggle"));
    // The saved counts that were opened before leaving are folded away again, while the button
    // that opens them is back.
    EXPECT_FALSE(shown(page, "analytics.followers.saved"));

    // The earlier visit's refresh ends: its rows land and the state record's failure shows, but the
    // warnings it returned stay with the visit that started it.
    release = true;
    // The count is looked at only once there is one, as the report may have no follower reading.
    // Its arrival shows that rows from an earlier visit's refresh still reach the current report.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->report().latestFollowers && page->report().latestFollowers->count == 1600; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown<QAbstractButton>(page, "analytics.refresh")->isEnabled(); }));
    // The refresh has ended by now; the extra time lets a late warning turn up before the test
    // says there is none.
    QTest::qWait(50);
    EXPECT_TRUE(page->warnings().isEmpty());
    picture("analytics-after-coming-back");
}
