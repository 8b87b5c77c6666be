// The research page as a writer drives it: a real page over a real workspace file at 1280x720,
// clicked and typed at, with scripted searches and pictures under the test output folder.
#include "../library/TestNavigator.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioIconButton.h"
#include "design/controls/StudioLinks.h"
#include "design/controls/StudioSearchField.h"
#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioTabs.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioPalette.h"
#include "research/ui/RecommendationCard.h"
#include "research/ui/ReferenceGrid.h"
#include "research/ui/ResearchPage.h"
#include "research/ui/ResearchSections.h"
#include "research/ui/SavedReferencesSection.h"
#include "pages/SettingsRequest.h"
#include "support/MenuClicks.h"
#include "support/TestSupport.h"
#include "support/WorkspaceFixture.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QAction>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QSettings>
#include <QTest>
#include <QToolButton>

using namespace quillmere;
using namespace quillmere::research;

// Scripts the page's searches and records what the page asks of its surroundings. A test seeds
// records, sets the script fields, calls showPage, then works the widgets and reads back the page,
// the workspace and the navigator. The run callbacks read the script fields while a search runs,
// so a test can change them between searches, but must set them before the search they are meant
// for. Opening the page with no saved brief starts a search by itself, so some fields have to be
// set before showPage. Scripted results are stored as real records, so saved and searched content
// reach the page the same way.
class ResearchPageView : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first: the lines below use its folder and workspace.
        WorkspaceFixture::SetUp();
        // QSettings applies a new path only to objects made afterwards, so this comes before the
        // navigator and the page exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file(QStringLiteral("preferences")));
        navigator = std::make_unique<test::TestNavigator>(*workspace);
        // Links are collected in openedLinks instead of reaching a browser. The callback holds
        // this fixture's pointer, so TearDown has to take it out again.
        StudioLinks::setOpenerForTesting([this](const QUrl& url) { openedLinks << url; });
    }
    void TearDown() override
    {
        StudioLinks::setOpenerForTesting({});
        // The page was built with a reference to the navigator, so the page has to go first.
        page.reset();
        navigator.reset();
    }

    // Counts back from the workspace's own clock, so ages hold whatever time the test runs:
    // ago(7200) is two hours before now.
    QString ago(qint64 seconds) const { return workspaceTimestamp(workspace->now().addSecs(-seconds)); }
    // Builds one search result. The URL doubles as the result's id, so results in one record need
    // different URLs. The source fields are the same for each platform, so a News item made here
    // still carries an X origin.
    QJsonObject item(const QString& headline, const QString& url, const QString& topic = {}) const
    {
        QJsonObject source{{"title", QString(headline + " source")}, {"text", QString("The source text of " + headline + ".")},
                           {"url", url}, {"origin", "X \u00b7 Direct API"}, {"author", "writer"},
                           {"postedAt", ago(7200)}, {"likes", 1200}, {"replies", 8}};
        QJsonObject result{{"id", url}, {"headline", headline}, {"hook", QString("Hook for " + headline)},
                           {"angle", QString("Angle on " + headline)}, {"whyItFits", "It fits the project."}, {"source", source}};
        // An item without a topic lacks the key altogether, rather than holding an empty string.
        if (!topic.isEmpty())
            result.insert("topic", topic);
        return result;
    }
    // Stores a search result for the current project. Without a searchedAt it is stamped one
    // minute old, which the page takes as fresh and shows without searching; a test that needs an
    // older one passes its own.
    WorkspaceRecord discovery(QJsonObject fields)
    {
        if (!fields.contains("searchedAt"))
            fields.insert("searchedAt", ago(60));
        return put(QString(RecordKind::discovery), fields, projectID);
    }

    // Builds the page around scripted searches and shows it. The script fields are read through
    // this fixture rather than copied here, so later changes to them reach the next search.
    ResearchPage* showPage()
    {
        ResearchRuns runs;
        // Request and token are taken by value, so the coroutine keeps its own copies across each
        // co_await.
        runs.brief = [this](BriefRunRequest request, CancellationToken cancellation) -> QCoro::Task<WorkspaceRecord> {
            // Noted before the first wait, so briefRuns counts searches started, not searches
            // finished.
            briefRuns << request;
            if (stepBrief) {
                // Each source reports in turn; the brief lands when the test lets it.
                using enum RecentResearchSource;
                QList<SourceProgress> progress{{news, std::nullopt, {}}, {hackernews, std::nullopt, {}}, {github, std::nullopt, {}}};
                request.progress(progress);
                // Runs one turn more than there are sources. With three sources, releases one to
                // three each mark a source as searched, and the fourth only lets the brief land.
                for (int step = 0; step <= progress.size(); ++step) {
                    // Step 0 waits until releasedSteps is 1, step 1 until it is 2, and so on.
                    // Sleeping through QCoro hands control back to the event loop, so the page can
                    // repaint and the test can go on while the search waits.
                    while (releasedSteps <= step)
                        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                    if (step < progress.size()) {
                        progress[step].outcome = CoverageStatus::searched;
                        request.progress(progress);
                    }
                }
                // The count is a running total within one search; without this reset a second
                // search would run straight through on the releases of the first.
                releasedSteps = 0;
            }
            if (holdBrief) {
                // News answers, GitHub fails, Hacker News keeps searching until the run is stopped.
                using enum RecentResearchSource;
                QList<SourceProgress> progress{{news, std::nullopt, {}}, {hackernews, std::nullopt, {}}, {github, std::nullopt, {}}};
                request.progress(progress);
                progress[0].outcome = CoverageStatus::searched;
                progress[2] = {github, CoverageStatus::failed, QStringLiteral("GitHub: The service returned HTTP 500.")};
                request.progress(progress);
                // Set after both progress reports, so a test that sees heldRun filled knows the
                // page has been sent the mixed outcome. The kept token also lets the test check
                // that Stop cancelled this very run.
                heldRun = cancellation;
                // Nothing but the cancel signal resumes the run from here. The throw that follows
                // skips the put below, so a stopped search stores no record.
                co_await qCoro(cancellation.notifier(), &CancellationNotifier::cancelled);
                throw WorkspaceError(QStringLiteral("The search was cancelled."));
            }
            // Checked on each run, so a test can let one search succeed and make the next one
            // fail.
            if (briefFailure)
                throw WorkspaceError(*briefFailure);
            // The record is titled with the topic asked for, and takes briefItems as they stand
            // when the search lands, not when it began.
            co_return put(QString(RecordKind::discovery),
                          {{"platform", request.starter ? "research-starter" : "last30days"}, {"title", request.topic},
                           {"searchedAt", workspaceTimestamp(workspace->now())}, {"items", briefItems}},
                          request.projectID);
        };
        // Feeds finish without waiting and ignore cancellation. The record copies the project's
        // updatedAt into profileUpdatedAt, tying the feed to the project as it was when searched.
        runs.browse = [this](PlatformRunRequest request, CancellationToken) -> QCoro::Task<WorkspaceRecord> {
            browseRuns << request;
            co_return put(QString(RecordKind::discovery),
                          {{"platform", rawValue(request.platform)}, {"searchedAt", workspaceTimestamp(workspace->now())},
                           {"profileUpdatedAt", (*workspace->project())["updatedAt"]}, {"items", feedItems},
                           {"topics", QJsonArray{"Batteries"}}},
                          request.projectID);
        };
        // Both kinds of feed search share one script, so browseRuns holds the requests of either.
        runs.discover = runs.browse;
        // Credentials are read when the page asks for them, so a test sets them before it shows
        // the page.
        page.reset(new ResearchPage(*navigator, runs, [this]() -> QCoro::Task<ResearchCredentials> { co_return credentials; }));
        studioAppearance(page.get(), StudioPalette{StudioTheme::paper});
        page->resize(1280, 720);
        page->show();
        // EXPECT rather than ASSERT, because a fatal GoogleTest check cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        test::settleEvents();
        return page.get();
    }
    // Finds the tab by its exact visible label. A failed ASSERT leaves only this helper, not the
    // calling test; the failure is still recorded, but the test runs on.
    void chooseTab(const QString& label)
    {
        for (StudioTabButton* button : page->tabs()->buttons()) {
            if (button->text() == label) {
                ASSERT_TRUE(test::clickOn(button)) << label.toStdString();
                test::settleEvents();
                return;
            }
        }
        ADD_FAILURE() << "no tab " << label.toStdString();
    }
    // Clicks into the topic field, replaces its words and presses Return.
    static ::testing::AssertionResult askForTopic(QLineEdit* field, const QString& topic)
    {
        ::testing::AssertionResult done = test::clickOn(field);
        // Each step runs only if the one before it succeeded, so the result returned carries the
        // message of the first step that failed.
        if (done)
            done = test::waitForFocus(field);
        // Selects the present words so that typing replaces them; otherwise the new topic would be
        // added to the old one.
        if (done)
            done = test::pressKey(field, Qt::Key_A, Qt::ControlModifier);
        if (done)
            done = test::typeText(field, topic);
        if (done)
            done = test::pressKey(field, Qt::Key_Return);
        return done;
    }
    // Accepts null, so a lookup through named can be passed straight in: a missing widget becomes
    // a test failure instead of a crash. Like chooseTab, a failure ends the helper and not the
    // test.
    static void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        ASSERT_TRUE(test::clickOn(widget));
        test::settleEvents();
    }
    // Lists the cards that are not hidden within the page. Cards scrolled out of sight still
    // count, while those under a hidden section do not. The list is gathered anew on each call, so
    // tests call it again after an action instead of keeping old pointers.
    QList<RecommendationCard*> cards() const
    {
        QList<RecommendationCard*> shown;
        for (RecommendationCard* card : page->findChildren<RecommendationCard*>()) {
            if (card->isVisibleTo(page.get()))
                shown << card;
        }
        return shown;
    }
    // Returns the first widget of this type and object name that is not hidden within the page, or
    // null. Null therefore means absent or hidden, which lets tests check that a control is not
    // offered.
    template <typename W = QWidget> W* named(const QString& name) const
    {
        for (W* widget : page->findChildren<W*>(name)) {
            if (widget->isVisibleTo(page.get()))
                return widget;
        }
        return nullptr;
    }
    // A picture that cannot be saved fails the test but does not stop it.
    void picture(const QString& name) const
    {
        EXPECT_TRUE(page->grab().save(test::outputFolder(QStringLiteral("research")) + QLatin1Char('/') + name + ".png"));
    }

    // Declared ahead of the page, since members are destroyed in reverse order and the page refers
    // to the navigator.
    std::unique_ptr<test::TestNavigator> navigator;
    std::unique_ptr<ResearchPage> page;
    ResearchCredentials credentials;
    QList<BriefRunRequest> briefRuns;
    QList<PlatformRunRequest> browseRuns;
    QJsonArray briefItems;
    QJsonArray feedItems;
    std::optional<QString> briefFailure;
    bool holdBrief = false;
    bool stepBrief = false;
    // Raised by the test, read by the waiting search, and set back to zero by the search once its
    // last step has passed.
    int releasedSteps = 0;
    // Empty until a held search has reached its waiting point, so it serves as a signal as well as
    // a handle.
    std::optional<CancellationToken> heldRun;
    QList<QUrl> openedLinks;
};

// Covers both ways content arrives: a saved brief shown without a search, then a tab with nothing
// saved, which searches once.
TEST_F(ResearchPageView, ASavedBriefShowsAtOnceAndTheNewsTabSearches)
{
    WorkspaceRecord project = *workspace->project();
    // The focus matches the saved brief's title below. The page takes it as its topic, finds that
    // brief and has no need to search.
    project.setText("researchFocus", "Battery chemistry");
    workspace->save(project);
    const QJsonArray items{item("Solid-state cells ship", "https://x.com/lab/status/111"),
                           item("Sodium-ion grid packs", "https://example.com/sodium")};
    // The coverage list mixes a counted source with a failed one to show both wordings. The
    // finding cites one https and one http address, and only the first may become a link.
    discovery({{"platform", "last30days"}, {"title", "Battery chemistry"}, {"windowStart", ago(30 * 86400)},
               {"focus", "For a project on battery chemistry."}, {"items", items},
               {"coverage", QJsonArray{QJsonObject{{"platform", "News"}, {"status", "searched"}, {"count", 4}},
                                       QJsonObject{{"platform", "Reddit"}, {"status", "failed"}}}},
               {"findings", QJsonArray{QJsonObject{{"title", "Cells are shipping"}, {"text", "Two labs shipped cells."},
                                                   {"sourceURLs", QJsonArray{"https://x.com/lab/status/111",
                                                                             "http://example.com/sodium"}}}}}});
    showPage();

    EXPECT_TRUE(briefRuns.isEmpty()) << "a fresh brief of the topic is shown as saved";
    EXPECT_EQ(page->tabs()->selection().toString(), "last30days");
    EXPECT_EQ(page->briefSection()->topicField()->text(), "Battery chemistry");
    EXPECT_EQ(named<QLabel>("research.briefTitle")->text(), "Battery chemistry");
    EXPECT_EQ(named<QLabel>("research.coverage")->text(), "News (4)  \u00b7  Reddit (couldn\u2019t load)");
    EXPECT_EQ(page->findChildren<QWidget*>("research.findingLink").size(), 1) << "the http link is left out";
    ASSERT_EQ(cards().size(), 2);
    EXPECT_EQ(cards().at(0)->title(), "Solid-state cells ship");
    EXPECT_NE(cards().at(0)->replyButton(), nullptr) << "an X post on the brief tab";
    // Saved briefs offer no dismissal; that belongs to the platform feeds, as the next test shows
    // on the X tab.
    EXPECT_EQ(cards().at(0)->dismissButton(), nullptr);
    EXPECT_FALSE(page->progressRow()->isVisible());
    EXPECT_FALSE(page->errorLabel()->isVisible());
    picture("brief");

    // Set after the page is up but before the tab is chosen, as the feed script reads it when the
    // search runs. One item has a topic and one has none, so just one topic heading is expected.
    feedItems = QJsonArray{item("Cathode recycling", "https://news.example/recycle", "Batteries"),
                           item("Untopical", "https://news.example/other")};
    chooseTab("News");
    ASSERT_EQ(browseRuns.size(), 1);
    EXPECT_EQ(browseRuns[0].platform, ResearchPlatform::news);
    EXPECT_EQ(browseRuns[0].topic, "Battery chemistry");
    ASSERT_TRUE(test::waitUntil([&] { return cards().size() == 2; }));
    EXPECT_EQ(named<QLabel>("research.topicHeading")->text(), "Batteries");
    EXPECT_EQ(cards().at(0)->excerptToggle()->text(), "Read headline");
    EXPECT_EQ(cards().at(0)->replyButton(), nullptr);
    EXPECT_FALSE(page->platformSection()->setupBlock()->isVisible()) << "news needs no setup";
    picture("news");
}

// Runs the three card actions on one saved feed, checking after each both what the card shows and
// what was stored.
TEST_F(ResearchPageView, CardActionsSaveWriteAndDismiss)
{
    credentials.hasX = true;
    // The first result has only an id and a headline, so saving it has to manage without a source.
    const QJsonArray items{QJsonObject{{"id", "bare"}, {"headline", "A result without a source"}},
                           item("Fast charging", "https://x.com/lab/status/222")};
    // With a recent searchedAt and a profileUpdatedAt equal to the project's updatedAt, the feed
    // counts as current and choosing the tab starts no search.
    const WorkspaceRecord feed = discovery({{"platform", "x"}, {"items", items}, {"profileUpdatedAt", (*workspace->project())["updatedAt"]}});
    // The fixture brings references of its own, so the test compares against this count instead of
    // expecting exactly one.
    const qsizetype seeded = workspace->items(QString(RecordKind::source)).size();
    showPage();
    chooseTab("X");
    EXPECT_TRUE(browseRuns.isEmpty()) << "a fresh feed is shown as saved";
    ASSERT_EQ(cards().size(), 2);

    // Saving a result that carries no source keeps a reference titled by the card's headline.
    click(cards().at(0)->saveButton());
    const QList<WorkspaceRecord> saved = workspace->items(QString(RecordKind::source));
    ASSERT_EQ(saved.size(), seeded + 1);
    EXPECT_EQ(saved.first()["title"], "A result without a source") << "the newest record comes first";
    EXPECT_EQ(workspace->notice(), "Reference saved");

    // "Write for" LinkedIn, then write: the source is kept and a LinkedIn draft opens, unsaved.
    page->state().setDestination("linkedin");
    test::settleEvents();
    click(cards().at(1)->writeButton());
    ASSERT_EQ(navigator->opened.size(), 1);
    EXPECT_EQ(navigator->opened.first().kind, "draft");
    EXPECT_EQ(navigator->opened.first()["platform"], "linkedin");
    EXPECT_FALSE(find(navigator->opened.first().id())) << "the draft is not saved";
    // The card count is checked before at(1) is used, so the wait stays within the list while the
    // page renews its cards. "Saved" on the button shows that writing from the result also kept
    // its source.
    ASSERT_TRUE(test::waitUntil([&] { return cards().size() == 2 && cards().at(1)->saveButton()->text() == "Saved"; }));
    EXPECT_FALSE(cards().at(1)->saveButton()->isEnabled());

    click(cards().at(0)->dismissButton());
    ASSERT_TRUE(test::waitUntil([&] { return cards().size() == 1; }));
    EXPECT_EQ(cards().first()->title(), "Fast charging");
    // Looks the record up again by id, because feed is a copy made before the dismissal. One of
    // its two items should be left.
    EXPECT_EQ(stored(feed.id()).fields.value("items").toArray().size(), 1);
    picture("x-feed");
}

// Starts with no credentials, so the platform tabs explain their setup, while the brief tab can
// still search.
TEST_F(ResearchPageView, SetupHelpRefreshAndTheTopicFieldFromTheKeyboard)
{
    showPage();
    chooseTab("X");
    EXPECT_TRUE(page->platformSection()->setupBlock()->isVisible());
    EXPECT_EQ(named<QLabel>("research.setupTitle")->text(), "Connect X to load posts");
    EXPECT_NE(named("research.openConnections"), nullptr);
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    EXPECT_TRUE(browseRuns.isEmpty());
    picture("x-setup");
    chooseTab("Instagram");
    EXPECT_EQ(named<QLabel>("research.setupTitle")->text(), "Add an Apify token to load Instagram posts");
    EXPECT_EQ(named("research.openConnections"), nullptr);
    // Choosing a platform's tab also makes that platform the one to write for.
    EXPECT_EQ(page->state().destination(), "instagram");

    // On the brief tab the writer types a topic and presses Return: a refreshed brief of it.
    chooseTab("Last 30 Days");
    // With no saved brief, opening the page has already started a search; clearing the list makes
    // first() the one typed below.
    briefRuns.clear();
    QLineEdit* field = page->briefSection()->topicField()->field();
    ASSERT_TRUE(askForTopic(field, "Grid storage"));
    ASSERT_TRUE(test::waitUntil([&] { return !briefRuns.isEmpty(); }));
    EXPECT_EQ(briefRuns.first().topic, "Grid storage");
    EXPECT_EQ(briefRuns.first().sources.size(), 6);
    // The topic is remembered under a key that includes the project's id, so each project keeps
    // its own.
    EXPECT_EQ(workspace->settings().value("researchTopic:" + projectID).toString(), "Grid storage");

    // A failed search leaves its sentence under the tabs.
    briefFailure = QStringLiteral("Hacker News could not be reached.");
    // Refresh is disabled while a search runs, and a disabled button ignores clicks, so this shows
    // the typed search is over before the failing one is asked for.
    ASSERT_TRUE(page->refreshButton()->isEnabled());
    click(page->refreshButton());
    ASSERT_TRUE(test::waitUntil([&] { return page->errorLabel()->isVisible(); }));
    EXPECT_EQ(page->errorLabel()->text(), "Hacker News could not be reached.");
    picture("brief-error");
}

// Holds a search halfway, with one source done, one searching and one failed, then stops it
// without the mouse.
TEST_F(ResearchPageView, ABriefSearchShowsEachSourceAndStopsFromTheKeyboard)
{
    // Set before showPage, because the search under test is the one the page starts on opening.
    holdBrief = true;
    showPage();
    ASSERT_TRUE(test::waitUntil([&] { return heldRun.has_value(); }));
    test::settleEvents();
    ASSERT_TRUE(page->progressRow()->isVisible());
    EXPECT_EQ(page->sourceProgressLabel()->text(),
              "News: done  \u00b7  Hacker News: searching\u2026  \u00b7  GitHub: couldn\u2019t load");
    EXPECT_EQ(page->sourceFailuresLabel()->text(), "GitHub: The service returned HTTP 500.");
    // Plain text keeps the label from reading angle brackets in its words as markup.
    EXPECT_EQ(page->sourceProgressLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    picture("brief-progress");

    // Stop, from the keyboard: the run is cancelled, nothing is stored, the page says so, and the
    // focus lands on Refresh.
    StudioButton* stop = page->stopButton();
    ASSERT_TRUE(test::tabTo(stop));
    ASSERT_TRUE(test::pressKey(stop, Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil([&] { return heldRun->isCancelled(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !page->progressRow()->isVisible(); }));
    // Stop disappears together with the progress row, so the page has to hand the focus on or the
    // keyboard user would lose their place.
    ASSERT_TRUE(test::waitUntil([&] { return page->refreshButton()->hasFocus(); }));
    test::settleEvents();
    EXPECT_TRUE(page->errorLabel()->isVisible());
    // The page shows its own sentence here, not the message the cancelled run threw.
    EXPECT_EQ(page->errorLabel()->text(), "The search was stopped. Nothing new was saved.");
    EXPECT_TRUE(page->state().sourceProgress().isEmpty());
    EXPECT_TRUE(workspace->items(RecordKind::discovery).isEmpty());
    picture("brief-stopped");
}

// Steps two searches through source by source, one asked for from the field and one from Refresh,
// and checks scroll position and focus after each release.
TEST_F(ResearchPageView, ABriefRunningLeavesThePageAndTheKeyboardWhereTheWriterIs)
{
    QJsonArray items;
    for (int i = 0; i < 10; ++i)
        items.append(item(QStringLiteral("Finding %1").arg(i), QStringLiteral("https://example.com/%1").arg(i)));
    // The saved brief and the searched one hold the same ten items, so the page stays long enough
    // for the reading position to be kept when one replaces the other.
    briefItems = items;
    discovery({{"platform", "last30days"}, {"title", "Technology"}, {"items", items}});
    stepBrief = true;
    showPage();
    auto* view = page->findChild<QScrollArea*>();
    ASSERT_NE(view, nullptr);
    // On a page that fits the window the scroll value would stay 0 and the position checks below
    // would prove nothing.
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0) << "the saved brief runs past the window";

    const auto scroll = [&] { return view->verticalScrollBar()->value(); };
    // Releases one step and waits for its effect. Steps must be called in the order 0 to 3 within
    // a search: after step 1, for example, two sources should read "done". Step 3 lands the brief
    // and has no source to wait for, so callers wait for the progress row to go.
    const auto nextStep = [&](int step) -> ::testing::AssertionResult {
        ++releasedSteps;
        if (step < 3 && !test::waitUntil([&] { return page->sourceProgressLabel()->text().count("done") == step + 1; }))
            return ::testing::AssertionFailure() << "source " << step << " never reported: "
                                                 << page->sourceProgressLabel()->text().toStdString() << ", runs "
                                                 << briefRuns.size() << ", searching " << page->state().searching();
        test::settleEvents();
        return ::testing::AssertionSuccess();
    };

    // The writer asks for another topic from the field: the keyboard stays in it while the
    // sources report, and once the first has, they wheel down to read and keep their place.
    QLineEdit* field = page->briefSection()->topicField()->field();
    ASSERT_TRUE(askForTopic(field, "Grid storage"));
    ASSERT_TRUE(test::waitUntil([&] { return page->progressRow()->isVisible(); }));
    test::settleEvents();
    EXPECT_TRUE(field->hasFocus()) << test::person::describe(QApplication::focusWidget());
    EXPECT_EQ(scroll(), 0);
    ASSERT_TRUE(nextStep(0));
    EXPECT_TRUE(field->hasFocus()) << test::person::describe(QApplication::focusWidget());
    EXPECT_EQ(scroll(), 0);
    ASSERT_TRUE(test::wheelOver(view->viewport(), -3));
    ASSERT_TRUE(test::waitUntil([&] { return scroll() > 0; }));
    const int reading = scroll();
    RecommendationCard* read = nullptr;
    for (RecommendationCard* card : cards()) {
        // Picks the first listed card whose top edge lies below the top of the view, as a landmark
        // for what the writer is reading.
        if (!read && card->mapTo(view->viewport(), QPoint()).y() > 0)
            read = card;
    }
    ASSERT_NE(read, nullptr);
    // Measured against the view, not the page, so it changes if content above the card grows even
    // while the scroll value stays the same.
    const int readAt = read->mapTo(view->viewport(), QPoint()).y();
    // Starts at 1 because step 0 was released before the wheel was turned.
    for (int step = 1; step < 4; ++step) {
        ASSERT_TRUE(nextStep(step));
        EXPECT_EQ(scroll(), reading) << "step " << step;
        // Step 3 brings in the new brief's cards, so the pointer to the old card is used only
        // while the sources are still reporting.
        if (step < 3) {
            EXPECT_EQ(read->mapTo(view->viewport(), QPoint()).y(), readAt) << "step " << step;
        }
    }
    ASSERT_TRUE(test::waitUntil([&] { return !page->progressRow()->isVisible(); }));
    test::settleEvents();
    EXPECT_EQ(named<QLabel>("research.briefTitle")->text(), "Grid storage");
    EXPECT_EQ(scroll(), reading);
    EXPECT_TRUE(field->hasFocus()) << test::person::describe(QApplication::focusWidget());
    picture("brief-loaded-in-place");

    // Refresh from the keyboard: the keyboard waits on Stop while the search runs and comes back
    // to Refresh, and the page does not move.
    ASSERT_TRUE(test::tabTo(page->refreshButton()));
    test::settleEvents();
    // Tabbing to Refresh may have scrolled the page to bring it into view, so the position to keep
    // is read afresh.
    const int atRefresh = scroll();
    ASSERT_TRUE(test::pressKey(page->refreshButton(), Qt::Key_Space));
    ASSERT_TRUE(test::waitUntil([&] { return page->progressRow()->isVisible(); }));
    test::settleEvents();
    // Refresh is disabled during a search and a disabled widget cannot hold the focus, so Stop
    // takes it for that time.
    EXPECT_TRUE(page->stopButton()->hasFocus()) << test::person::describe(QApplication::focusWidget());
    // The steps count from 0 again because the first search reset releasedSteps as it ended.
    for (int step = 0; step < 4; ++step) {
        ASSERT_TRUE(nextStep(step));
        EXPECT_EQ(scroll(), atRefresh) << "step " << step;
    }
    ASSERT_TRUE(test::waitUntil([&] { return !page->progressRow()->isVisible(); }));
    test::settleEvents();
    EXPECT_EQ(scroll(), atRefresh);
    EXPECT_TRUE(page->refreshButton()->hasFocus()) << test::person::describe(QApplication::focusWidget());
}

// Takes the saved references through search, keyboard, mouse and help, on a grid whose contents
// are fully known.
TEST_F(ResearchPageView, SavedReferencesSearchKeyboardAndHelp)
{
    // The seeded references move to another project, so the grid holds exactly the thirty below.
    for (WorkspaceRecord seeded : workspace->items(QString(RecordKind::source))) {
        seeded.setText("projectId", "elsewhere");
        putRecord(seeded);
    }
    // Number 7 alone has the accented title. Odd numbers get an https address and even ones plain
    // http, so cards with and without a link alternate.
    for (int i = 0; i < 30; ++i)
        put(QString(RecordKind::source),
            {{"title", QString(i == 7 ? "Café notes %1" : "Reference %1").arg(i)}, {"text", QString("Saved text " + QString::number(i))},
             {"url", i % 2 ? QString("https://example.com/" + QString::number(i)) : QString("http://plain.example/")}},
            projectID);
    showPage();
    SavedReferencesSection* references = page->references();
    EXPECT_EQ(references->model()->rowCount(), 30);
    EXPECT_GE(references->grid()->columns(), 3);
    picture("references");

    QLineEdit* search = references->searchField()->field();
    ASSERT_TRUE(test::clickOn(search));
    ASSERT_TRUE(test::waitForFocus(search));
    // Typed in capitals and without the accent, so a match shows that the search ignores both.
    ASSERT_TRUE(test::typeText(search, "CAFE"));
    ASSERT_TRUE(test::waitUntil([&] { return references->model()->rowCount() == 1; }));
    EXPECT_EQ(references->model()->card(0).title, "Café notes 7");
    // The text is added to what is there, making "CAFEzzz", which matches nothing.
    ASSERT_TRUE(test::typeText(search, "zzz"));
    ASSERT_TRUE(test::waitUntil([&] { return references->emptyLabel()->isVisible(); }));
    EXPECT_EQ(references->emptyLabel()->text(), "No matching references.");
    search->clear();
    ASSERT_TRUE(test::waitUntil([&] { return references->model()->rowCount() == 30; }));

    // Enter on a card opens the reference; Tab reaches its "Write from reference".
    ReferenceGrid* grid = references->grid();
    ASSERT_TRUE(test::tabTo(grid));
    // Picks the second card outright, so the check does not depend on which card the grid selects
    // when it gains focus.
    grid->setCurrentIndex(references->model()->index(1));
    ASSERT_TRUE(test::pressKey(grid, Qt::Key_Return));
    ASSERT_TRUE(test::waitUntil([&] { return navigator->opened.size() == 1; }));
    EXPECT_EQ(navigator->opened.last().id(), references->model()->card(1).record.id());
    // Tab here moves to the button inside the current card and the grid keeps the focus, so the
    // next Return is still sent to the grid.
    ASSERT_TRUE(test::pressKey(grid, Qt::Key_Tab));
    ASSERT_TRUE(test::pressKey(grid, Qt::Key_Return));
    ASSERT_TRUE(test::waitUntil([&] { return navigator->opened.size() == 2; }));
    EXPECT_EQ(navigator->opened.last().kind, "draft");
    EXPECT_EQ(navigator->opened.last()["platform"], "x");

    // A click on a card's "Open source" hands its https link to the browser.
    int linked = 0;
    // Ends because half of the thirty references have a link. As the two kinds alternate, the card
    // after the first linked one must be an http one.
    while (!references->model()->card(linked).link)
        ++linked;
    EXPECT_FALSE(references->model()->card(linked + 1).link) << "an http address shows no Open source";
    // The rectangle is in the viewport's coordinates, which is what the click below needs.
    const QRect cell = grid->visualRect(references->model()->index(linked));
    // Clicked on the grid itself: the grid is taller than the page's view, and a click through
    // the window scrolls the grid's middle into sight, away from this card's button.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, ReferenceDelegate::button(cell, 1).center());
    ASSERT_TRUE(test::waitUntil([&] { return openedLinks.size() == 1; }));
    EXPECT_EQ(openedLinks.first(), QUrl(references->model()->card(linked).record["url"]));

    click(references->helpButton());
    ASSERT_TRUE(test::waitUntil([&] { return references->helpPopover()->isVisible(); }));
    EXPECT_TRUE(page->state().showsReferenceHelp());
    // Hidden directly rather than through the help button, to check that the page's state follows
    // when the popover closes by itself.
    references->helpPopover()->hide();
    ASSERT_TRUE(test::waitUntil([&] { return !page->state().showsReferenceHelp(); }));
}

// Leaves a chosen tab and an error message behind, so that switching projects has something to
// clear.
TEST_F(ResearchPageView, AnotherProjectStartsThePageAfresh)
{
    credentials.hasApify = true;
    showPage();
    chooseTab("LinkedIn");
    page->state().setSearchError(QString("Old error"));
    test::settleEvents();
    const WorkspaceRecord other = add(QStringLiteral("project"), {{"name", "Other"}});
    workspace->selectProject(other.id());
    ASSERT_TRUE(test::waitUntil([&] { return page->tabs()->selection().toString() == "last30days"; }));
    EXPECT_FALSE(page->errorLabel()->isVisible());
    EXPECT_EQ(page->state().destination(), "x");
    // The new project has no references, so the label invites the writer to add some instead of
    // saying that a search found nothing.
    EXPECT_EQ(page->references()->emptyLabel()->text(),
              "Save a result you want to use later, or add your own link or note.");
}

// Two saved briefs feed the menu; the second half follows the page's links to settings,
// connections and the project itself.
TEST_F(ResearchPageView, SavedBriefsMenuAndTheWaysToSetup)
{
    const WorkspaceRecord older = discovery({{"platform", "last30days"}, {"title", "R&D topic"}, {"searchedAt", ago(900)},
                                             {"items", QJsonArray{item("Old find", "https://example.com/old")}}});
    discovery({{"platform", "last30days"}, {"title", "Newer topic"}, {"searchedAt", ago(60)},
               {"items", QJsonArray{item("New find", "https://example.com/new")}}});
    // Remembering the newer brief's topic makes the page open on that brief, leaving the older one
    // to be chosen from the menu.
    workspace->withChanges([&] { workspace->set("researchTopic:" + projectID, QString("Newer topic")); });
    showPage();
    EXPECT_EQ(named<QLabel>("research.briefTitle")->text(), "Newer topic");

    // A title's "&" shows as itself, not as a shortcut mark.
    auto* olderAction = page->findChild<QAction*>("research.savedBrief." + older.id());
    ASSERT_NE(olderAction, nullptr);
    // When no icon text is set, Qt derives it from the action's text with shortcut marks removed.
    // A text of "R&D topic" would come out as "RD topic", so the "&" must have been doubled.
    EXPECT_EQ(olderAction->iconText(), "R&D topic");

    // Choosing the older brief shows it, keeps its topic and searches nothing.
    ASSERT_TRUE(test::clickMenuItem(named("research.savedBriefs"), "R&D topic"));
    ASSERT_TRUE(test::waitUntil([&] { return named<QLabel>("research.briefTitle")->text() == "R&D topic"; }));
    EXPECT_EQ(page->state().selectedBriefID(), older.id());
    EXPECT_EQ(page->briefSection()->topicField()->text(), "R&D topic");
    // Choosing a saved brief also changes the remembered topic, so field, brief and stored setting
    // agree.
    EXPECT_EQ(workspace->settings().value("researchTopic:" + projectID).toString(), "R&D topic");
    EXPECT_TRUE(briefRuns.isEmpty());

    // The guide opens from the keyboard and leads to API keys and Connections.
    QToolButton* guide = page->briefSection()->guideToggle();
    ASSERT_TRUE(test::tabTo(guide));
    ASSERT_TRUE(test::pressKey(guide, Qt::Key_Space));
    // The button is looked up afresh on each try, as named returns null until the guide is open.
    ASSERT_TRUE(test::waitUntil([&] { return named("research.openKeys") != nullptr; }));
    click(named("research.openKeys"));
    ASSERT_EQ(navigator->shown<SettingsSectionRoute>().size(), 1);
    EXPECT_EQ(navigator->shown<SettingsSectionRoute>().first().section, "API keys");
    click(named("research.openConnections"));
    ASSERT_EQ(navigator->shown<PageRoute>().size(), 1);
    EXPECT_EQ(navigator->shown<PageRoute>().first().page, WorkspacePage::connections);

    chooseTab("News");
    click(page->platformSection()->editFocusButton());
    ASSERT_FALSE(navigator->opened.isEmpty());
    // Editing the focus opens the project's own record, since the research focus is kept there.
    EXPECT_EQ(navigator->opened.last().id(), projectID);
}
