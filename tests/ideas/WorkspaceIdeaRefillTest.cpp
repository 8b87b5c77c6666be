/*
 * Tests when a project's idea queue is refilled automatically and what the real refill step logs.
 * The fixture turns automatic refills on with a target of ten and swaps the refill for a recorder,
 * so most tests only look at which project ids reached it. The attempt times live in the status
 * object, so successive checks in one test affect each other. The last test runs the studio's own
 * refill over fake services and captures its log lines instead.
 */
#include "ideas/IdeaStatus.h"
#include "ideas/WorkspaceIdeaRefill.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeServices.h"

#include <QJsonArray>

using namespace quillmere;

namespace {

class IdeaRefill : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        project = put("project", {{"name", "Real work"}}).id();
        workspace->selectProject(project);
        workspace->set("ideaQueueAutomatic", true);
        workspace->set("ideaQueueTarget", 10);
        // The id is recorded before the throw, so a failed attempt counts in refills just as a
        // successful one does.
        refill = [this](Workspace&, QString id) -> QCoro::Task<void> {
            refills << id;
            if (failRefill)
                throw WorkspaceError("No research source could be reached.");
            co_return;
        };
    }
    void openIdeas(int count, const QString& inProject)
    {
        for (int i = 0; i < count; ++i)
            put("idea", {{"topic", "T"}, {"text", "x"}, {"status", "draft"}}, inProject);
    }
    // Without an id the selected project is checked, which is the one SetUp made.
    void check(std::optional<QString> id = std::nullopt)
    {
        test::await(ideas::refillIdeaQueueIfNeeded(*workspace, status, id, refill));
    }

    // Carries the last attempt per project from one check to the next; a new IdeaStatus has none
    // and so imposes no wait.
    ideas::IdeaStatus status;
    ideas::IdeaRefill refill;
    QString project;
    QStringList refills;
    bool failRefill = false;
};

} // namespace

TEST_F(IdeaRefill, AShortQueueIsRefilledAtMostOnceAnHour)
{
    // Only these nine count against the target of ten. The idea that already has a draft, the
    // picked one and the five in another project do not; one more counted would make the queue
    // full and stop the refill.
    openIdeas(9, project);
    put("idea", {{"topic", "T"}, {"text", "x"}, {"status", "draft"}, {"versions", QJsonObject{{"x", "d1"}}}}, project);
    put("idea", {{"topic", "T"}, {"text", "x"}, {"status", "picked"}}, project);
    openIdeas(5, projectID);
    failRefill = true;
    check();
    EXPECT_EQ(refills, QStringList{project});
    EXPECT_EQ(workspace->notice(), "Idea refill paused: No research source could be reached.");
    check();
    EXPECT_EQ(refills.size(), 1) << "a failed refill waits an hour too";

    ideas::IdeaQueueAttempts attempts;
    // This is 3599.8 seconds ago, just inside the hour; the 200 ms leave time for the check to run
    // before the hour is up.
    attempts.insert(project, QDateTime::currentDateTimeUtc().addSecs(-3600).addMSecs(200));
    status.setLastIdeaQueueAttempt(attempts);
    check();
    EXPECT_EQ(refills.size(), 1);
    attempts.insert(project, QDateTime::currentDateTimeUtc().addSecs(-3601));
    status.setLastIdeaQueueAttempt(attempts);
    check();
    EXPECT_EQ(refills.size(), 2);
}

// Opened on demand, the workspace's queue is counted from the ideas' summaries, as the lists count
// it, and the lists stay unread.
TEST_F(IdeaRefill, BeforeTheListsAreReadTheQueueIsCountedWithoutThem)
{
    openIdeas(9, project);
    put("idea", {{"topic", "T"}, {"text", "x"}, {"status", "draft"}, {"versions", QJsonObject{{"x", "d1"}}}}, project);
    put("idea", {{"topic", "T"}, {"text", "x"}, {"status", "picked"}}, project);
    put("idea", {{"topic", "T"}, {"text", "x"}, {"status", "draft"}, {"trashedAt", "2030-01-01T00:00:00.000Z"}}, project);
    openIdeas(5, projectID);
    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    test::await(ideas::refillIdeaQueueIfNeeded(lazy, status, project, refill));
    EXPECT_EQ(refills, QStringList{project}) << "nine open ideas of ten";
    EXPECT_FALSE(lazy.recordsRead());

    // Written through the other workspace object, this makes ten open ideas. The fresh status
    // rules out the hourly wait, so only the full queue can hold the refill back.
    openIdeas(1, project);
    ideas::IdeaStatus fresh;
    test::await(ideas::refillIdeaQueueIfNeeded(lazy, fresh, project, refill));
    EXPECT_EQ(refills.size(), 1) << "a full queue";
    EXPECT_FALSE(lazy.recordsRead());
}

TEST_F(IdeaRefill, NothingHappensWhenOffFullSampleOrUnknown)
{
    // Ten open ideas equal the target, and a queue at its target is not short.
    openIdeas(10, project);
    check();
    workspace->set("ideaQueueAutomatic", "true");
    check(projectID);
    workspace->set("ideaQueueAutomatic", true);
    check(projectID); // the seeded sample project
    check(QString("no-such-project"));
    EXPECT_TRUE(refills.isEmpty());
}

// Nobody watches the automatic refill: the research step's warnings and the studio's own are logged.
QStringList refillLog;

TEST_F(IdeaRefill, TheStudioRefillRenewsResearchFirstAndLogsTheWarnings)
{
    workspace->set("personalProfile", QJsonObject{{"researchSources", QJsonArray{"x"}}});
    const std::unique_ptr<AppServices> services = test::fakeServices();
    // Qt takes a plain function pointer here, so the lambda cannot capture and has to write to a
    // list at namespace scope.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (QLatin1String(context.category) == QLatin1String("quillmere.ideas"))
            refillLog << text;
    });
    test::await(ideas::studioIdeaRefill(providers::writingServices(*services))(*workspace, project));
    // Put back before the expectation, so later messages no longer land in refillLog.
    qInstallMessageHandler(previous);
    EXPECT_EQ(refillLog, (QStringList{"Idea refill: Connect X or add an Apify key for X research.",
                                      "Idea refill: Add references or refresh research first."}));
}
