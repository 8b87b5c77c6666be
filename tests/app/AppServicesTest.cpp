// The shared services: the fakes a test hands in are the ones handed out, and each status object
// notifies only when a field really changes.

#include "agents/AgentStatus.h"
#include "app/AppServices.h"
#include "audience/AudienceStatus.h"
#include "backup/BackupStatus.h"
#include "companion/CompanionStatus.h"
#include "ideas/IdeaStatus.h"
#include "newsletters/NewsletterStatus.h"
#include "scheduling/SchedulingStatus.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeServices.h"
#include "workspace/Workspace.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(AppServices, HandsOutTheLayersItWasBuiltWith)
{
    auto clock = std::make_shared<test::FakeJobClock>();
    AppServices::Platform platform;
    auto secrets = std::make_unique<MemorySecretStore>();
    MemorySecretStore* keyring = secrets.get();
    platform.secrets = std::move(secrets);
    platform.notifications = std::make_unique<MemoryNotifications>();
    platform.clock = clock;
    platform.http = std::make_unique<HttpClient>(
        ServiceEndpoints::fromJson(R"({"hosts": {"quillmere.app": "http://127.0.0.1:1"}})"));
    HttpClient* http = platform.http.get();
    platform.processes = std::make_unique<LinuxProcessRunner>();
    ProcessRunner* processes = platform.processes.get();
    platform.preferences = Preferences::temporary();
    Preferences* preferences = platform.preferences.get();
    AppServices services(std::move(platform));
    EXPECT_EQ(&services.secrets(), keyring);
    EXPECT_NE(dynamic_cast<MemoryNotifications*>(services.notifications()), nullptr);
    EXPECT_EQ(services.clock(), clock);
    EXPECT_EQ(&services.http(), http);
    EXPECT_FALSE(services.http().endpoints().isEmpty());
    EXPECT_EQ(&services.processes(), processes);
    EXPECT_EQ(&services.preferences(), preferences);

    const AppServices real;
    EXPECT_EQ(real.notifications(), nullptr) << "no notification service unless one is handed in";
    EXPECT_NE(dynamic_cast<KeyringSecretStore*>(&real.secrets()), nullptr);
    EXPECT_TRUE(real.http().endpoints().isEmpty()) << "no host map unless one is handed in";
    EXPECT_NE(dynamic_cast<LinuxProcessRunner*>(&real.processes()), nullptr);

    // A test's services never read or write the user's own preferences.
    const auto fake = test::fakeServices();
    EXPECT_NE(fake->preferences().fileName(), Preferences().fileName());
}

// Sets a field twice to `value`, then back to its first value: two notifications in all.
template <typename Status, typename Value, typename Getter, typename Setter, typename Signal>
void expectNotifiesOnChangeOnly(Status& status, Getter get, Setter set, Signal changed, Value value)
{
    QSignalSpy spy(&status, changed);
    const auto first = (status.*get)();
    (status.*set)(value);
    (status.*set)(value);
    EXPECT_EQ((status.*get)(), value);
    (status.*set)(first);
    EXPECT_EQ(spy.count(), 2);
}

TEST(AppServices, StatusFieldsNotifyOnlyOnARealChange)
{
    const auto services = test::fakeServices();
    expectNotifiesOnChangeOnly(services->newsletterStatus(), &newsletters::NewsletterStatus::substackBusy,
                               &newsletters::NewsletterStatus::setSubstackBusy,
                               &newsletters::NewsletterStatus::substackBusyChanged, true);
    expectNotifiesOnChangeOnly(services->companionStatus(), &companion::CompanionStatus::companionTransfer,
                               &companion::CompanionStatus::setCompanionTransfer,
                               &companion::CompanionStatus::companionTransferChanged,
                               std::optional<CompanionTransfer>(CompanionTransfer{QUuid::createUuid(), QStringLiteral("k")}));
    expectNotifiesOnChangeOnly(services->schedulingStatus(), &scheduling::SchedulingStatus::postResultNotice,
                               &scheduling::SchedulingStatus::setPostResultNotice,
                               &scheduling::SchedulingStatus::postResultNoticeChanged,
                               std::optional<PostResultNotice>(PostResultNotice{QStringLiteral("d"), QStringLiteral("Posted.")}));
    expectNotifiesOnChangeOnly(services->backupStatus(), &backup::BackupStatus::restoringBackup,
                               &backup::BackupStatus::setRestoringBackup, &backup::BackupStatus::restoringBackupChanged,
                               true);
    expectNotifiesOnChangeOnly(services->audienceStatus(), &audience::AudienceStatus::refreshingAnalytics,
                               &audience::AudienceStatus::setRefreshingAnalytics,
                               &audience::AudienceStatus::refreshingAnalyticsChanged,
                               std::set<SocialPlatform>{SocialPlatform::x, SocialPlatform::linkedin});
    ideas::IdeaQueueAttempts attempts;
    attempts.insert(QStringLiteral("p"), QDateTime::currentDateTimeUtc());
    expectNotifiesOnChangeOnly(services->ideaStatus(), &ideas::IdeaStatus::lastIdeaQueueAttempt,
                               &ideas::IdeaStatus::setLastIdeaQueueAttempt, &ideas::IdeaStatus::lastIdeaQueueAttemptChanged,
                               attempts);
    expectNotifiesOnChangeOnly(services->agentStatus(), &agents::AgentStatus::verifiedAgentConnection,
                               &agents::AgentStatus::setVerifiedAgentConnection,
                               &agents::AgentStatus::verifiedAgentConnectionChanged,
                               std::optional<AgentConnectionCheck::Result>(AgentConnectionCheck::Result{3, 1}));
}

// What a page reaches through its navigator: each status object by its type, carrying the
// replaceable work a test sets on the services.
TEST(AppServices, EachStatusIsFoundByItsTypeWithTheWorkSetOnTheServices)
{
    const auto services = test::fakeServices();
    const FeatureStatuses& statuses = services->statuses();
    EXPECT_EQ(&statuses.get<agents::AgentStatus>(), &services->agentStatus());
    EXPECT_EQ(&statuses.get<audience::AudienceStatus>(), &services->audienceStatus());
    EXPECT_EQ(&statuses.get<backup::BackupStatus>(), &services->backupStatus());
    EXPECT_EQ(&statuses.get<companion::CompanionStatus>(), &services->companionStatus());
    EXPECT_EQ(&statuses.get<ideas::IdeaStatus>(), &services->ideaStatus());
    EXPECT_EQ(&statuses.get<newsletters::NewsletterStatus>(), &services->newsletterStatus());
    EXPECT_EQ(&statuses.get<scheduling::SchedulingStatus>(), &services->schedulingStatus());
    EXPECT_THROW(statuses.get<Workspace>(), std::logic_error);

    EXPECT_FALSE(statuses.get<agents::AgentStatus>().connectionCheck) << "empty: the real test";
    EXPECT_FALSE(statuses.get<ideas::IdeaStatus>().ideaRefill) << "empty: the real refill";
    int checks = 0;
    int refills = 0;
    services->connectionCheck = [&checks](const QString&,
                                          const std::optional<QString>&) -> QCoro::Task<AgentConnectionCheck::Result> {
        ++checks;
        co_return AgentConnectionCheck::Result{1, 1};
    };
    services->ideaRefill = [&refills](Workspace&, QString) -> QCoro::Task<void> {
        ++refills;
        co_return;
    };
    test::await(statuses.get<agents::AgentStatus>().connectionCheck(QStringLiteral("quillmere"), std::nullopt));
    test::TempFolder folder;
    Workspace workspace(folder.path());
    test::await(statuses.get<ideas::IdeaStatus>().ideaRefill(workspace, QStringLiteral("p")));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(refills, 1);
}

TEST(AppServices, WatchingAWorkspaceForgetsTheConnectionWhenAccessIsOff)
{
    test::TempFolder folder;
    Workspace workspace(folder.path());
    const auto services = test::fakeServices();
    workspace.set(QStringLiteral("mcpEnabled"), true);
    services->agentStatus().setVerifiedAgentConnection(AgentConnectionCheck::Result{3, 1});
    services->watch(workspace);
    EXPECT_TRUE(services->agentStatus().verifiedAgentConnection());
    workspace.set(QStringLiteral("mcpEnabled"), false);
    EXPECT_FALSE(services->agentStatus().verifiedAgentConnection());
}

} // namespace
} // namespace quillmere
