// The scheduled idea-source pass as the application runs it: the 60-second job on the job clock
// collects a real git repository's recent commits into source records, waits out the interval,
// and collects again at once after the writer resets the schedule.
#include "app/WorkspaceLifecycle.h"

#include "ideas/WorkSources.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/FakeServices.h"
#include "support/fakes/FakeWallClock.h"
#include "support/TestSupport.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace quillmere {
namespace {

// The instant the fake wall clock reports and the one the commit dates are reckoned from, so the
// result does not depend on the day the test runs.
const QDateTime now = QDateTime(QDate(2026, 5, 4), QTime(12, 0), Qt::UTC);

class WorkSourceJob : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::shared_ptr<test::FakeJobClock> clock = std::make_shared<test::FakeJobClock>();
    // Read while the fixture is being constructed, before SetUp points HOME elsewhere, so that
    // TearDown has the real value to put back.
    QByteArray home = qgetenv("HOME");

    void SetUp() override
    {
        // With this variable set the lifecycle would run as a test workspace, whose two jobs do
        // not include the source collection.
        qunsetenv("QUILLMERE_NATIVE_WORKSPACE");
        // The agents' folders are looked for under this home, which has none.
        qputenv("HOME", QFile::encodeName(folder.file(QStringLiteral("home"))));
    }
    void TearDown() override { qputenv("HOME", home); }

    // Runs one git command in the repository and waits for it. It returns void because the ASSERT
    // macros can only be used in a function that does.
    void git(const QString& repository, const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An empty global configuration keeps the developer's own settings, such as commit signing
        // or hooks, out of the test commit.
        env.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
        // One hour before the fake time, 11:00 UTC, so that the commit is recent by the clock the
        // job sees and not by the machine's.
        env.insert(QStringLiteral("GIT_AUTHOR_DATE"), now.addSecs(-3600).toString(Qt::ISODate));
        env.insert(QStringLiteral("GIT_COMMITTER_DATE"), now.addSecs(-3600).toString(Qt::ISODate));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(repository);
        // The -c pairs must stand before the subcommand. They supply the identity a commit needs,
        // since the global configuration is not read.
        process.start(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=T"), QStringLiteral("-c"),
                                                         QStringLiteral("user.email=t@example.com")} + arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        ASSERT_EQ(process.exitCode(), 0);
    }
};

TEST_F(WorkSourceJob, ThePeriodicJobCollectsDueProjectsOnTheJobClock)
{
    const QString repository = folder.file(QStringLiteral("repo"));
    QDir().mkpath(repository);
    git(repository, {QStringLiteral("init"), QStringLiteral("-q")});
    QFile file(repository + QStringLiteral("/importer.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    git(repository, {QStringLiteral("add"), QStringLiteral("importer.txt")});
    git(repository, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Shipped the importer")});

    WorkspaceLifecycle::Options options;
    options.directory = folder.file(QStringLiteral("ws"));
    options.services = test::fakeServices(clock, {}, std::make_shared<test::FakeWallClock>(now));
    options.updates = std::make_unique<QuillmereUpdates>(std::nullopt);
    WorkspaceLifecycle lifecycle(std::move(options));
    Workspace& workspace = lifecycle.workspace();
    const QString projectID = workspace.projects().first().id();
    // Done before launch, so that the first run already finds the project enabled and due.
    ideas::updateWorkSourceSchedule(workspace, projectID,
                                    {{QStringLiteral("enabled"), true}, {QStringLiteral("nativeApproved"), true},
                                     {QStringLiteral("codeFolder"), repository}},
                                    true);
    auto sources = [&] {
        QStringList titles;
        for (const WorkspaceRecord& record : workspace.records())
            if (record.kind == RecordKind::source && record[RecordField::origin] == QLatin1String("Git commit"))
                titles << record[RecordField::title];
        return titles;
    };
    // A stored count is the sign that a pass has finished. The reset further down has to remove
    // it, or the second wait would end at once on the old value.
    auto recorded = [&] { return ideas::workSourceSchedule(workspace, projectID).contains(QStringLiteral("lastCount")); };

    lifecycle.applicationDidFinishLaunching();
    // Waits in real time, because git runs as a separate process that the fake clock does not
    // drive.
    ASSERT_TRUE(test::waitUntil(recorded, 15000));
    EXPECT_EQ(sources(), QStringList{QStringLiteral("Shipped the importer")});
    EXPECT_EQ(ideas::workSourceSchedule(workspace, projectID).value(QStringLiteral("lastCount")), 1);
    EXPECT_EQ(ideas::workSourceSchedule(workspace, projectID).value(QStringLiteral("unavailable")), QJsonArray());

    // A minute later the day has not passed: nothing is stamped again.
    const QJsonValue stamp = ideas::workSourceSchedule(workspace, projectID).value(QStringLiteral("lastAttemptAt"));
    clock->advance(60s);
    // The condition is never met on purpose: it gives a wrongly started pass 300 ms to change the
    // stamp.
    test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(ideas::workSourceSchedule(workspace, projectID).value(QStringLiteral("lastAttemptAt")), stamp);

    // After a reset the next run collects at once, and the saved commit is not saved twice.
    ideas::updateWorkSourceSchedule(workspace, projectID, {}, true);
    clock->advance(60s);
    ASSERT_TRUE(test::waitUntil(recorded, 15000));
    // The count covers newly saved records: 1 after the first pass, 0 now that the same commit is
    // found again.
    EXPECT_EQ(ideas::workSourceSchedule(workspace, projectID).value(QStringLiteral("lastCount")), 0);
    EXPECT_EQ(sources().size(), 1);
    lifecycle.applicationWillTerminate();
}

} // namespace
} // namespace quillmere
