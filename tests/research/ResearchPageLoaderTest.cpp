/*
 * Runs the research page's loader against scripted searches and checks which searches it starts
 * and what it leaves in the page state. A test saves briefs or feeds, queues scripts, and calls
 * load, which passes the state's current request to a new loader and waits for it to end. The
 * scripted runs log their requests and then save a record or throw, so a later load in the same
 * test sees what an earlier one saved. The last tests let a script act on the page in mid-search,
 * to check that a superseded or cancelled load does not overwrite newer state.
 */
#include "research/ResearchDiscovery.h"
#include "research/ResearchPageLoader.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include "support/WorkspaceFixture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::research;

// What one scripted search does: the items of the record it saves, a failure instead, and what
// happens to the page while it runs.
// The failure of a project that gives discovery nothing to search for.
const QString missingSubject = QStringLiteral("Add a project description or research focus first.");

// The parts take effect in this order: during runs first, then a failure is thrown, and only
// without one are the items saved. An untouched script therefore saves a record with an empty
// list, which the loader treats as a search that found nothing.
struct ScriptedRun {
    QJsonArray items = {};
    std::optional<QString> failure = {};
    std::function<void()> during = {};
};

class ResearchPageLoading : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        // The comma matters: the topic is cut there, which is why the tests expect Battery
        // chemistry and not the whole focus.
        WorkspaceRecord project = *workspace->project();
        project.setText("researchFocus", "Battery chemistry, grid storage");
        workspace->save(project);
    }

    // Ages are measured with the workspace's own clock, the same one that stamps the scripted
    // records.
    QString ago(qint64 seconds) const { return workspaceTimestamp(workspace->now().addSecs(-seconds)); }
    // One source posted an hour ago is enough for a brief to count as having dated sources, which
    // keeps the starter search from running.
    QJsonArray datedSources() const
    {
        return QJsonArray{QJsonObject{{"id", "https://example.com/1"},
                                      {"source", QJsonObject{{"title", "Cells"}, {"postedAt", ago(3600)}}}}};
    }
    // The named arguments are inserted after the extra fields, so they win over a platform, title
    // or time passed in more.
    WorkspaceRecord brief(const QString& title, qint64 searchedAgo, QJsonArray items, QJsonObject more = {})
    {
        more.insert("platform", briefTab);
        more.insert("title", title);
        more.insert("searchedAt", ago(searchedAgo));
        more.insert("items", items);
        return put(QString(RecordKind::discovery), more, projectID);
    }
    // A feed remembers the version of the project it was searched for, and the loader reuses it
    // only while that version is current.
    WorkspaceRecord platformFeed(const QString& platform, qint64 searchedAgo, QJsonArray items, const QString& profileUpdatedAt)
    {
        return put(QString(RecordKind::discovery), {{"platform", platform}, {"searchedAt", ago(searchedAgo)}, {"items", items},
                                                    {"profileUpdatedAt", profileUpdatedAt}}, projectID);
    }
    // Read at the moment of the call, so a feed saved before a project edit keeps the older value.
    QString projectUpdatedAt() const { return (*workspace->project())[RecordField::updatedAt]; }

    // Searches that record what they were asked and play the next script of their kind.
    ResearchRuns runs()
    {
        ResearchRuns scripted;
        scripted.brief = [this](BriefRunRequest request, CancellationToken) -> QCoro::Task<WorkspaceRecord> {
            briefRuns << request;
            // The script is taken out of the queue as a copy before anything runs. A during step
            // may therefore append to the same queue, or start another load that takes from it.
            const ScriptedRun script = briefScriptedRuns.isEmpty() ? ScriptedRun{} : briefScriptedRuns.takeFirst();
            if (script.during)
                script.during();
            // Thrown inside the coroutine, so the failure reaches the loader when it awaits the
            // task and not when it calls the function.
            if (script.failure)
                throw WorkspaceError(*script.failure);
            // The record is saved before the loader gets control back, so it stays in the
            // workspace even if the load was cancelled meanwhile.
            co_return put(QString(RecordKind::discovery),
                          {{"platform", request.starter ? "research-starter" : "last30days"}, {"title", request.topic},
                           {"searchedAt", workspaceTimestamp(workspace->now())}, {"items", script.items}},
                          request.projectID);
        };
        // Both kinds share one log and one script queue, so a test can see that discover was tried
        // before browse and can script the two in a row.
        const auto platformRun = [this](QString kind) {
            return [this, kind](PlatformRunRequest request, CancellationToken) -> QCoro::Task<WorkspaceRecord> {
                platformRuns << std::pair{kind, request};
                const ScriptedRun script = platformScriptedRuns.isEmpty() ? ScriptedRun{} : platformScriptedRuns.takeFirst();
                if (script.during)
                    script.during();
                // The type matters here, not just the sentence: the loader falls back to the plain
                // feed after an ordinary error but not after this one.
                if (script.failure == missingSubject)
                    throw research::research_discovery::MissingSubjectError();
                if (script.failure)
                    throw WorkspaceError(*script.failure);
                co_return put(QString(RecordKind::discovery),
                              {{"platform", rawValue(request.platform)}, {"searchedAt", workspaceTimestamp(workspace->now())},
                               {"focus", request.note}, {"items", script.items}},
                              request.projectID);
            };
        };
        scripted.discover = platformRun("discover");
        scripted.browse = platformRun("browse");
        return scripted;
    }

    // Waits for the load to end, so the checks after it see the final state. Without a token the
    // fixture's own is used, which no test cancels.
    void load(const ResearchCredentials& credentials = {}, std::optional<CancellationToken> token = {})
    {
        const ResearchPageLoader loader(*workspace, state, runs(), [credentials]() -> QCoro::Task<ResearchCredentials> {
            co_return credentials;
        });
        test::await(loader.load(state.request(), token.value_or(cancellation)));
    }

    ResearchPageState state;
    CancellationToken cancellation;
    QList<BriefRunRequest> briefRuns;
    QList<std::pair<QString, PlatformRunRequest>> platformRuns;
    QList<ScriptedRun> briefScriptedRuns;
    QList<ScriptedRun> platformScriptedRuns;
};

TEST_F(ResearchPageLoading, AFreshBriefOfTheSavedTopicIsShownWithoutASearch)
{
    // Twenty minutes is under the hour for which a brief stays fresh, and the matching title makes
    // it the brief of this topic.
    const WorkspaceRecord saved = brief("Battery chemistry", 20 * 60, datedSources());
    load();
    EXPECT_TRUE(briefRuns.isEmpty());
    EXPECT_EQ(state.recentTopic(), "Battery chemistry") << "the focus topic, matching the brief's title";
    EXPECT_EQ(state.selectedBriefID(), saved.id());
    EXPECT_FALSE(state.searching());
}

TEST_F(ResearchPageLoading, AnOldBriefSearchesThePublicSourcesOrEverySourceItCoveredBefore)
{
    // Two hours is past the hour, so the loader searches by itself. Such a search does not
    // synthesize even though the credentials would allow it.
    brief("battery CHEMISTRY", 2 * 3600, datedSources());
    briefScriptedRuns << ScriptedRun{datedSources()};
    load(ResearchCredentials{.canSynthesize = true});
    ASSERT_EQ(briefRuns.size(), 1);
    EXPECT_EQ(briefRuns[0].topic, "battery CHEMISTRY") << "without a stored topic, the newest brief's";
    EXPECT_EQ(briefRuns[0].sources, (QStringList{"news", "hackernews", "github"}));
    EXPECT_FALSE(briefRuns[0].synthesize);
    EXPECT_FALSE(briefRuns[0].starter);
    EXPECT_EQ(state.selectedBriefID(), workspace->items(QString(RecordKind::discovery)).first().id())
        << "the new brief is selected";

    // Coverage that names a source outside the public three widens the search to six, even though
    // Reddit was unavailable then. The stored topic is needed to pick this brief, as the load
    // before it has just saved a newer one on batteries.
    brief("Grid", 2 * 3600, datedSources(),
          {{"coverage", QJsonArray{QJsonObject{{"platform", "Reddit"}, {"status", "unavailable"}}}}});
    workspace->withChanges([&] { workspace->set("researchTopic:" + projectID, QString("Grid")); });
    briefScriptedRuns << ScriptedRun{datedSources()};
    load(ResearchCredentials{.canSynthesize = true});
    ASSERT_EQ(briefRuns.size(), 2);
    EXPECT_EQ(briefRuns[1].sources, (QStringList{"news", "hackernews", "github", "x", "reddit", "youtube"}));
    EXPECT_FALSE(briefRuns[1].synthesize);
}

TEST_F(ResearchPageLoading, RefreshSearchesTheTypedOrSavedTopicEverywhereAndKeepsIt)
{
    workspace->withChanges([&] { workspace->set("researchTopic:" + projectID, QString("Solid state")); });
    // An asked-for refresh skips the reuse of saved results, takes in six sources and synthesizes
    // whenever the credentials allow it.
    state.requestRefresh();
    briefScriptedRuns << ScriptedRun{datedSources()};
    load(ResearchCredentials{.canSynthesize = true});
    ASSERT_EQ(briefRuns.size(), 1);
    EXPECT_EQ(briefRuns[0].topic, "Solid state");
    EXPECT_EQ(briefRuns[0].sources.size(), 6);
    EXPECT_TRUE(briefRuns[0].synthesize);

    // The typed topic wins over the stored one, is trimmed before the run sees it, and is stored
    // once the run accepts it.
    state.setRecentTopic("  Sodium ion  ");
    state.requestRefresh();
    briefScriptedRuns << ScriptedRun{datedSources()};
    load();
    EXPECT_EQ(briefRuns[1].topic, "Sodium ion");
    EXPECT_FALSE(briefRuns[1].synthesize);
    EXPECT_EQ(workspace->settings().value("researchTopic:" + projectID).toString(), "Sodium ion");

    // A topic the run refuses is not kept, and the run's sentence is the page's error.
    state.setRecentTopic(QString(181, QLatin1Char('a')));
    state.requestRefresh();
    briefScriptedRuns << ScriptedRun{{}, QStringLiteral("Enter a topic of up to 180 characters.")};
    load();
    EXPECT_EQ(workspace->settings().value("researchTopic:" + projectID).toString(), "Sodium ion");
    EXPECT_EQ(state.searchError(), "Enter a topic of up to 180 characters.");
    EXPECT_FALSE(state.searching());
}

TEST_F(ResearchPageLoading, ABriefWithoutDatedSourcesAlsoRunsTheStarterBrief)
{
    // The first script saves a brief without items, which sends the loader on to a second run with
    // the fixed topic.
    briefScriptedRuns << ScriptedRun{} << ScriptedRun{datedSources()};
    load();
    ASSERT_EQ(briefRuns.size(), 2);
    EXPECT_EQ(briefRuns[1].topic, "Technology");
    EXPECT_TRUE(briefRuns[1].starter);
    EXPECT_EQ(briefRuns[1].sources, (QStringList{"news", "hackernews", "github"}));
    // The newest record comes first in the list, so index 0 is the starter and index 1 the brief
    // that was searched before it.
    EXPECT_EQ(state.selectedBriefID(), workspace->items(QString(RecordKind::discovery)).at(1).id())
        << "the brief stays selected, not the starter";

    // A starter searched within the hour is not searched again.
    briefScriptedRuns << ScriptedRun{};
    // The brief is searched again although it is fresh, because it holds no dated sources; the
    // starter is left alone, so the count rises by one.
    load();
    EXPECT_EQ(briefRuns.size(), 3);

    // The topic "Technology" itself never asks for it; a failing starter shows its sentence.
    workspace->withChanges([&] { workspace->set("researchTopic:" + projectID, QString("Technology")); });
    briefScriptedRuns << ScriptedRun{};
    load();
    EXPECT_EQ(briefRuns.size(), 4);
    // In lower case the word is not the excepted topic, so both searches can run and the count
    // goes from four to six.
    workspace->withChanges([&] { workspace->set("researchTopic:" + projectID, QString("technology")); });
    WorkspaceRecord stale;
    for (const WorkspaceRecord& record : workspace->items(QString(RecordKind::discovery))) {
        if (record["platform"] == QLatin1String("research-starter"))
            stale = record;
    }
    // Two hours puts the starter past its hour, otherwise it would be reused and the second script
    // would never be taken.
    stale.setText("searchedAt", ago(7200));
    putRecord(stale);
    briefScriptedRuns << ScriptedRun{} << ScriptedRun{{}, QStringLiteral("News search is unavailable.")};
    load();
    EXPECT_EQ(briefRuns.size(), 6);
    EXPECT_EQ(state.searchError(), "News search is unavailable.");
}

TEST_F(ResearchPageLoading, APlatformFeedIsReusedUntilStaleEmptyOrTheProjectChanges)
{
    state.chooseTab("news");
    // Ten minutes old, not empty and of the project's current version: the three conditions for
    // reuse are met together.
    platformFeed("news", 600, QJsonArray{QJsonObject{{"id", "1"}}}, projectUpdatedAt());
    load();
    EXPECT_TRUE(platformRuns.isEmpty());

    WorkspaceRecord project = *workspace->project();
    project.setText("researchFocus", "Hydrogen");
    // Saving the project moves its update time, so the stored feed no longer matches although its
    // age is still fine.
    workspace->save(project);
    load();
    ASSERT_EQ(platformRuns.size(), 1);
    EXPECT_EQ(platformRuns[0].first, "browse") << "no writing connection: the plain feed";
    EXPECT_EQ(platformRuns[0].second.topic, "Hydrogen");
    EXPECT_EQ(platformRuns[0].second.note, "");

    platformFeed("news", 600, {}, projectUpdatedAt());
    load();
    EXPECT_EQ(platformRuns.size(), 2) << "a fresh feed without items is searched again";
}

TEST_F(ResearchPageLoading, RankingFailsQuietlyIntoTheFeedAndABrowseFailureIsWorded)
{
    state.chooseTab("linkedin");
    // An X key does not open the LinkedIn tab, so the load ends without a search.
    load(ResearchCredentials{.hasX = true});
    EXPECT_TRUE(platformRuns.isEmpty()) << "LinkedIn needs Apify";
    EXPECT_FALSE(state.searching());

    // The first script goes to discover and fails; the second goes to browse and succeeds, which
    // is why no error is left on the page.
    platformScriptedRuns << ScriptedRun{{}, QStringLiteral("The model is unreachable.")} << ScriptedRun{};
    load(ResearchCredentials{.hasApify = true, .canSynthesize = true});
    ASSERT_EQ(platformRuns.size(), 2);
    EXPECT_EQ(platformRuns[0].first, "discover");
    EXPECT_TRUE(platformRuns[0].second.includeUnranked);
    EXPECT_EQ(platformRuns[1].first, "browse");
    // The note is handed to the plain feed so that the saved record can tell that its items were
    // not ranked.
    EXPECT_EQ(platformRuns[1].second.note, unrankedNote);
    EXPECT_EQ(state.searchError(), std::nullopt);

    // Without the means to synthesize, browse is the only attempt. Its failure is shown, wrapped
    // in words that name the tab.
    platformScriptedRuns << ScriptedRun{{}, QStringLiteral("Add your Apify key in Settings.")};
    load(ResearchCredentials{.hasApify = true});
    EXPECT_EQ(state.searchError(),
              "Couldn\u2019t refresh LinkedIn. Add your Apify key in Settings. Try Refresh topics again.");
    EXPECT_FALSE(state.searching());

    // A project without words to search for says so: no plain feed, no word of the writing connection.
    platformRuns.clear();
    platformScriptedRuns << ScriptedRun{{}, missingSubject};
    load(ResearchCredentials{.hasApify = true, .canSynthesize = true});
    ASSERT_EQ(platformRuns.size(), 1);
    EXPECT_EQ(platformRuns[0].first, "discover");
    EXPECT_EQ(state.searchError(), missingSubject);
    EXPECT_FALSE(state.searching());

    // The next load clears the message, even when it searches nothing.
    load(ResearchCredentials{});
    EXPECT_EQ(state.searchError(), std::nullopt);
}

TEST_F(ResearchPageLoading, ASupersededOrCancelledLoadLeavesThePageAlone)
{
    // The writer switches to News while the brief runs: its failure is not shown, and its end
    // does not touch the News load's progress.
    briefScriptedRuns << ScriptedRun{{}, QStringLiteral("Hacker News is down."), [this] {
                               state.chooseTab("news");
                               state.setSearching(true);
                           }};
    load();
    EXPECT_EQ(state.searchError(), std::nullopt);
    EXPECT_TRUE(state.searching());
    EXPECT_EQ(state.recentTopic(), "Battery chemistry");

    // Cancelled on the same request: the saved brief stays in the workspace, nothing else changes.
    state.chooseTab(briefTab);
    // Reset by hand, because the superseded load left the flag as the step above had set it.
    state.setSearching(false);
    // Copies of a token share their state: the one captured by the script cancels the one given to
    // the load.
    const CancellationToken token;
    briefScriptedRuns << ScriptedRun{datedSources(), std::nullopt, [token] { token.cancel(); }};
    load({}, token);
    EXPECT_EQ(state.selectedBriefID(), std::nullopt);
    // Exactly one record: the earlier run failed before saving, and this one saved before its
    // cancellation was noticed.
    EXPECT_EQ(workspace->items(QString(RecordKind::discovery)).size(), 1);
    EXPECT_FALSE(state.searching());

    const CancellationToken failing;
    // The cancelled run left a fresh brief with dated sources, so without a refresh no search
    // would start and the failing script would not be played.
    state.requestRefresh();
    briefScriptedRuns << ScriptedRun{{}, QStringLiteral("Cancelled."), [failing] { failing.cancel(); }};
    load({}, failing);
    EXPECT_EQ(state.searchError(), std::nullopt);
}

TEST_F(ResearchPageLoading, ALaterLoadOfTheSameRequestSupersedesTheEarlierOne)
{
    // Another project starts the page from the same request: the old project's search, still
    // running, ends after the new one and changes nothing.
    const ResearchPageLoader loader(*workspace, state, runs(), {});
    // The inner load runs to its end while the outer one is still inside its search. Both carry an
    // equal request, so comparing requests is not enough to tell that the outer load is out of
    // date.
    briefScriptedRuns << ScriptedRun{{}, QStringLiteral("The old search failed."), [&] {
        briefScriptedRuns << ScriptedRun{datedSources()};
        test::await(loader.load(state.request(), CancellationToken()));
        // The inner load has already ended the progress, and the outer one, failing afterwards,
        // must not disturb it.
        EXPECT_FALSE(state.searching());
    }};
    test::await(loader.load(state.request(), cancellation));
    EXPECT_EQ(briefRuns.size(), 2);
    EXPECT_EQ(state.searchError(), std::nullopt);
    EXPECT_FALSE(state.searching());
    EXPECT_TRUE(state.selectedBriefID().has_value());
}

TEST_F(ResearchPageLoading, NothingLoadsWithoutAProjectOrBeforeTheDefaultRunsExist)
{
    // With no project selected the loader still clears the old error, but it leaves before any
    // search.
    ResearchPageState other;
    other.setSearchError(QString("Old"));
    workspace->selectProject(QString());
    const ResearchPageLoader loader(*workspace, other, runs(), {});
    test::await(loader.load(other.request(), cancellation));
    EXPECT_TRUE(briefRuns.isEmpty());
    EXPECT_EQ(other.searchError(), std::nullopt);
}
