// The research step of an idea refresh in a real workspace, with a scripted discovery run: which
// platforms the profile asks for, which keys let a platform be searched, when saved research is
// kept, a failing run as a warning, automatic mode's early stop, cancellation, and the refresh that
// hands the warnings on to the content studio.
#include "support/WorkspaceFixture.h"

#include "support/fakes/MemorySecretStore.h"
#include "ideas/IdeaRefresh.h"
#include "model/ScheduleDate.h"
#include "providers/ProviderKey.h"
#include "research/ResearchRecords.h"
#include "research/ResearchRefill.h"
#include "support/RecordingWritingModel.h"
#include "SearchServices.h"

#include <QJsonArray>

namespace research_refill_test {

using namespace quillmere;
using namespace quillmere::research;
using quillmere::test::errorOf;

// Runs the refill step with its discovery call replaced by a lambda that notes each platform in
// runs and can fail or act in the middle of a run. A test sets the profile's sources, the keys,
// the X connection or saved research, calls renew, and compares the returned warnings with the
// platforms noted. The lambda stores no research, so a later renew in the same test searches
// again, and runs has to be cleared in between. The last test goes through the whole idea refresh,
// first with the scripted services and then with the real ones.
const QDateTime now = QDateTime::currentDateTimeUtc();
// Expected only when X has neither a connected account, nor an X key, nor an Apify key; any one of
// the three is enough.
const QString xSentence = QStringLiteral("Connect X or add an Apify key for X research.");

class ResearchRefill : public test::WorkspaceFixture {
protected:
    // The studio sits in an optional so that it can be built after the base set-up. It carries the
    // fixture's cancellation token, which is how a cancel reaches renewResearch, a function that
    // gets no token of its own.
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        studio.emplace(*workspace, false, backEnd.model(), cancellation);
    }

    void sources(const QJsonArray& platforms)
    {
        workspace->set("personalProfile", QJsonObject{{"researchSources", platforms}});
    }
    // The key's text does not matter to the step, which asks only whether a key is there.
    void saveKey(const char* provider) { test::await(secrets.write(providers::providerKeyService, provider, "key-1")); }

    // The lambdas read the fixture's members when they are called, so a test may change
    // xConnected, failing or duringRun between runs. As coroutines they reach the fixture through
    // their closure, so the services must stay alive while one of their tasks is running.
    RefillServices services()
    {
        return RefillServices{
            .secrets = secrets,
            .xAccountSaved = [this]() -> QCoro::Task<bool> { co_return xConnected; },
            .discover = [this](ResearchPlatform platform, QString project, QDateTime at, bool unranked,
                               CancellationToken) -> QCoro::Task<WorkspaceRecord> {
                // Noted before anything can throw, so a failed run is listed too.
                runs << rawValue(platform);
                EXPECT_EQ(project, projectID);
                EXPECT_EQ(at, now);
                EXPECT_FALSE(unranked);
                // Comes before the failure check, so that the hook can itself arrange for the
                // current run to fail, as the cancellation test does.
                if (duringRun)
                    duringRun(platform);
                if (failing.contains(rawValue(platform)))
                    throw WorkspaceError(failing.value(rawValue(platform)));
                co_return WorkspaceRecord();
            }};
    }
    // Returns the warnings and waits for the step to end. It passes the fixed now, so ages of
    // saved research are exact to the second.
    QStringList renew(bool automatic = false)
    {
        return test::await(renewResearch(*studio, projectID, automatic, now, services()));
    }

    // The project's saved news research under its derived id, replacing the one before.
    void savedNews(const QJsonValue& searchedAt, const QJsonValue& revision, const QString& project = QString())
    {
        // The id is derived from the fixture's project even when another project is named. That is
        // how a record can sit where the step looks and yet belong elsewhere.
        QJsonObject fields{{"id", feedID(projectID, ResearchPlatform::news)}, {"platform", "news"},
                           {"projectId", project.isEmpty() ? projectID : project}, {"searchedAt", searchedAt}};
        // An undefined revision leaves the field out altogether, which is a different case from
        // storing it empty.
        if (!revision.isUndefined())
            fields.insert("profileUpdatedAt", revision);
        put("discovery", fields);
    }
    // Looks the project up afresh on each call, so the value follows later saves. Saved research
    // must carry this text to count as made for the project as it stands.
    QString revision() const
    {
        for (const WorkspaceRecord& project : workspace->projects()) {
            if (project.id() == projectID)
                return project[RecordField::updatedAt];
        }
        return {};
    }

    test::RecordingWritingModel backEnd;
    CancellationToken cancellation;
    // Declared after the model and the token it was given, so it is destroyed before them.
    std::optional<ContentStudio> studio;
    MemorySecretStore secrets;
    bool xConnected = false;
    QStringList runs;
    // Error text by the platform's raw value; a platform listed here fails with that text.
    QHash<QString, QString> failing;
    std::function<void(ResearchPlatform)> duringRun;
};

TEST_F(ResearchRefill, ThePlatformsComeFromTheProfileInItsOrder)
{
    // The Apify key opens every platform that needs one, so what runs depends on the profile
    // alone.
    saveKey("apify");
    // Anything that cannot be read as a list of known sources falls back to X and news, and one
    // unknown entry is enough for that. An empty list is a valid choice and searches nothing. The
    // order of the list does not count: linkedin, news, instagram runs as news, instagram,
    // linkedin.
    const struct {
        const char* name;
        QJsonValue profile;
        QStringList runs;
    } cases[] = {
        {"no profile", QJsonValue(), {"x", "news"}},
        {"no researchSources", QJsonObject{{"voice", "Plain"}}, {"x", "news"}},
        {"an empty list", QJsonObject{{"researchSources", QJsonArray{}}}, {}},
        {"an unknown source", QJsonObject{{"researchSources", QJsonArray{"news", "tiktok"}}}, {"x", "news"}},
        {"not a list", QJsonObject{{"researchSources", "news"}}, {"x", "news"}},
        {"a profile that is not an object", QJsonValue("news"), {"x", "news"}},
        {"the normalised order", QJsonObject{{"researchSources", QJsonArray{"linkedin", "news", "instagram"}}},
         {"news", "instagram", "linkedin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runs.clear();
        if (c.profile.isUndefined())
            workspace->set("personalProfile", QJsonValue(QJsonValue::Null));
        else
            workspace->set("personalProfile", c.profile);
        EXPECT_EQ(renew(), QStringList());
        EXPECT_EQ(runs, c.runs);
    }
}

TEST_F(ResearchRefill, KeysAndTheXConnectionDecideWhatIsSearched)
{
    sources({"x", "news", "instagram", "linkedin"});
    // One warning for each skipped platform, in the order of the platforms.
    EXPECT_EQ(renew(), (QStringList{xSentence, "Instagram research needs an Apify key.", "LinkedIn research needs an Apify key."}));
    EXPECT_EQ(runs, QStringList{"news"}) << "news needs no key";

    runs.clear();
    xConnected = true;
    EXPECT_EQ(renew(), (QStringList{"Instagram research needs an Apify key.", "LinkedIn research needs an Apify key."}));
    EXPECT_EQ(runs, (QStringList{"x", "news"}));

    runs.clear();
    xConnected = false;
    saveKey("x");
    sources({"x", "linkedin"});
    EXPECT_EQ(renew(), QStringList{"LinkedIn research needs an Apify key."});
    EXPECT_EQ(runs, QStringList{"x"}) << "the X key counts for X only";

    runs.clear();
    // With the X key gone, the Apify key alone must open both X and LinkedIn.
    test::await(secrets.remove(providers::providerKeyService, "x"));
    saveKey("apify");
    EXPECT_EQ(renew(), QStringList());
    EXPECT_EQ(runs, (QStringList{"x", "linkedin"}));
    // Reading a secret just to learn that it exists would be counted here.
    EXPECT_EQ(secrets.reads(), 0) << "only presence is asked";
}

TEST_F(ResearchRefill, SavedResearchIsKeptForAnHourAndTheSameProjectRevision)
{
    sources({"news"});
    // Seconds before now; a negative number gives a time ahead, so at(-120) is two minutes in the
    // future.
    const auto at = [](qint64 secondsAgo) { return QJsonValue(workspaceTimestamp(now.addSecs(-secondsAgo))); };
    // The hour is exclusive: 3,540 seconds old is kept, 3,600 is not. The five minutes ahead are
    // inclusive: 300 seconds is kept, 360 is not. A missing or empty revision is not compared,
    // while a differing one discards research only a minute old.
    const struct {
        const char* name;
        QJsonValue searchedAt;
        QJsonValue revision;
        bool kept;
        QString project = {};
    } cases[] = {
        {"59 minutes old", at(59 * 60), QJsonValue(revision()), true},
        {"no profileUpdatedAt", at(59 * 60), QJsonValue(QJsonValue::Undefined), true},
        {"an empty profileUpdatedAt", at(59 * 60), QJsonValue(""), true},
        {"an hour old", at(3600), QJsonValue(revision()), false},
        {"another project revision", at(60), QJsonValue("2020-01-01T00:00:00.000Z"), false},
        {"an unreadable searchedAt", QJsonValue("yesterday"), QJsonValue(revision()), false},
        {"searchedAt not text", QJsonValue(12), QJsonValue(revision()), false},
        // Up to five minutes ahead, as the save keeps it, the research counts as just searched.
        {"searchedAt two minutes ahead", at(-120), QJsonValue(revision()), true},
        {"searchedAt five minutes ahead", at(-300), QJsonValue(revision()), true},
        {"searchedAt six minutes ahead", at(-360), QJsonValue(revision()), false},
        {"another project's research", at(60), QJsonValue(QJsonValue::Undefined), false, "other-project"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runs.clear();
        // Each case writes over the same record, so nothing of the case before is left to be
        // found.
        savedNews(c.searchedAt, c.revision, c.project);
        EXPECT_EQ(renew(), QStringList());
        EXPECT_EQ(runs, c.kept ? QStringList() : QStringList{"news"});
    }

    // A change of the project record makes its research stale.
    savedNews(at(60), revision());
    WorkspaceRecord project = workspace->projects().first();
    for (const WorkspaceRecord& p : workspace->projects()) {
        if (p.id() == projectID)
            project = p;
    }
    project.setText("description", "Now about gardens");
    // Saving gives the project a new updatedAt, which the revision stored with the research no
    // longer matches. At one minute old it would otherwise have been kept.
    workspace->save(project);
    runs.clear();
    renew();
    EXPECT_EQ(runs, QStringList{"news"});
}

TEST_F(ResearchRefill, AFailedRunBecomesAWarningAndTheNextPlatformStillRuns)
{
    saveKey("apify");
    sources({"x", "news", "linkedin"});
    // News stands between the two failing platforms, so the test sees both that the step goes on
    // after a failure and that the texts come back unchanged and in order.
    failing.insert("x", QStringLiteral("The model didn\u2019t return suitable search topics."));
    failing.insert("linkedin", QStringLiteral("Apify couldn\u2019t return search posts. Check the actor and its API access."));
    EXPECT_EQ(renew(), (QStringList{"The model didn\u2019t return suitable search topics.",
                                    "Apify couldn\u2019t return search posts. Check the actor and its API access."}));
    EXPECT_EQ(runs, (QStringList{"x", "news", "linkedin"}));
}

TEST_F(ResearchRefill, AutomaticModeStopsWhenTheQueueIsFullOrRefillsAreOff)
{
    saveKey("apify");
    workspace->set("ideaQueueTarget", 10);
    // Extra fields are inserted last and win over the defaults, so a status of picked replaces
    // draft.
    const auto ideas = [&](int count, const QJsonObject& extra = {}) {
        for (int i = 0; i < count; ++i) {
            QJsonObject fields{{"topic", "T"}, {"text", "x"}, {"status", "draft"}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                fields.insert(it.key(), it.value());
            put("idea", fields, projectID);
        }
    };

    // Nine of ten leaves room, so only the missing setting can be what stops the step.
    ideas(9);
    EXPECT_EQ(renew(true), QStringList());
    EXPECT_TRUE(runs.isEmpty()) << "ideaQueueAutomatic is absent";

    workspace->set("ideaQueueAutomatic", true);
    // Ideas already drafted, or picked, leave room in the queue.
    ideas(1, {{"versions", QJsonObject{{"x", "draft-1"}}}});
    // Eleven ideas are stored by now, but the drafted one and the picked one do not count. Nine
    // remain open, and the step runs.
    ideas(1, {{"status", "picked"}});
    EXPECT_EQ(renew(true), QStringList());
    EXPECT_EQ(runs, (QStringList{"x", "news"}));

    // Another process fills the queue while X is researched (versions that are not texts count as
    // none): news is left alone.
    runs.clear();
    // Adds the tenth open idea through a second workspace on the same data. The step must
    // therefore count again before each platform; a count taken once at the start would let news
    // run.
    duringRun = [&](ResearchPlatform) {
        const std::unique_ptr<Workspace> other = secondWorkspace();
        WorkspaceRecord idea = WorkspaceRecord::newRecord("idea", projectID, now);
        idea.fields.insert("topic", "From elsewhere");
        idea.fields.insert("status", "draft");
        idea.fields.insert("versions", QJsonObject{{"x", 3}});
        other->put(idea);
    };
    EXPECT_EQ(renew(true), QStringList());
    EXPECT_EQ(runs, QStringList{"x"});
    EXPECT_EQ(openIdeaCount(*workspace, projectID), 10);

    // The page's refresh (not automatic) researches whatever the queue holds.
    runs.clear();
    duringRun = {};
    // The queue is still full at ten, which only automatic mode heeds.
    renew(false);
    EXPECT_EQ(runs, (QStringList{"x", "news"}));
}

TEST_F(ResearchRefill, CancellationEndsTheStepBeforeTheNextPlatform)
{
    saveKey("apify");
    // The run is cancelled and then fails with a text of its own. The cancellation must win: the
    // step ends with an error instead of turning that text into a warning and going on to news.
    duringRun = [&](ResearchPlatform) {
        cancellation.cancel();
        failing.insert("x", QStringLiteral("The request to api.x.com was cancelled."));
    };
    EXPECT_EQ(errorOf([&] { renew(); }), "The writing request was cancelled.");
    EXPECT_EQ(runs, QStringList{"x"});
    runs.clear();
    // The token stays cancelled, so a second call stops before its first platform.
    EXPECT_EQ(errorOf([&] { renew(); }), "The writing request was cancelled.");
    EXPECT_TRUE(runs.isEmpty());
}

TEST_F(ResearchRefill, TheRefreshHandsTheWarningsToTheContentStudio)
{
    // A project of its own: the seeded one comes with references.
    projectID = add("project", {{"name", "Field notes"}}).id();
    sources({"x", "linkedin"});
    const auto refresh = [&](bool withResearch) {
        return test::await(ideas::refreshWithResearch(*studio, projectID, withResearch, false, services()));
    };
    // Without references or fresh research the studio asks no model and adds its own warning.
    EXPECT_EQ(refresh(false).warnings, QStringList{"Add references or refresh research first."});
    // The research warnings come first and the studio's own is added after them.
    EXPECT_EQ(refresh(true).warnings,
              (QStringList{xSentence, "LinkedIn research needs an Apify key.", "Add references or refresh research first."}));
    // Both platforms were turned away for want of a key, so the scripted discovery was never
    // called. The refresh is given no time to pass on, so a run from here would not match the
    // lambda's check against now.
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(backEnd.calls().isEmpty());

    // The production services: the studio's discovery run, the keyring and the own-app X connection.
    // The project says nothing to search for, so the news run stops with its sentence before any
    // model or search is asked.
    sources({"news"});
    test::SearchServices search;
    const ideas::RefreshResult result = test::await(ideas::refreshWithResearch(
        *studio, projectID, true, false, ideas::researchServices(*studio, secrets, search.client, nullptr)));
    // News needs no key, so the step gets as far as the real discovery run, whose error arrives as
    // a warning just as a scripted failure does.
    EXPECT_EQ(result.warnings, (QStringList{"Add a project description or research focus first.",
                                            "Add references or refresh research first."}));
    EXPECT_TRUE(backEnd.calls().isEmpty());
    EXPECT_TRUE(search.server.requests().empty());
}

} // namespace research_refill_test
