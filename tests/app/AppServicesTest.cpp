// The shared services: the fakes a test hands in are the ones handed out, each status object
// notifies only when a field really changes, and the newsletter service's session and document
// operations are the program's own.

#include "app/AppServices.h"
#include "audience/AudienceStatus.h"
#include "backup/BackupStatus.h"
#include "companion/CompanionStatus.h"
#include "ideas/IdeaStatus.h"
#include "newsletters/NewsletterDocument.h"
#include "newsletters/NewsletterSession.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "providers/AgentStatus.h"
#include "records/SchedulingStatus.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeServices.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(AppServices, HandsOutTheLayersItWasBuiltWith)
{
    auto clock = std::make_shared<test::FakeJobClock>();
    AppServices::Platform platform;
    auto secrets = std::make_unique<MemorySecretStore>();
    // The raw pointers are taken before ownership moves into the services, so the objects handed
    // out can be compared by address.
    MemorySecretStore* keyring = secrets.get();
    platform.secrets = std::move(secrets);
    platform.notifications = std::make_unique<MemoryNotifications>();
    platform.clock = clock;
    // A host map with one entry is enough to tell this client from the default one, whose map is
    // empty; no request is sent in this test.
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

    // Built without a platform, the services fall back to the real keyring store and process
    // runner. Nothing is read from or written to either one here; the test looks at their types
    // alone.
    const AppServices real;
    EXPECT_EQ(real.notifications(), nullptr) << "no notification service unless one is handed in";
    EXPECT_NE(dynamic_cast<KeyringSecretStore*>(&real.secrets()), nullptr);
    EXPECT_TRUE(real.http().endpoints().isEmpty()) << "no host map unless one is handed in";
    EXPECT_NE(dynamic_cast<LinuxProcessRunner*>(&real.processes()), nullptr);

    // A test's services never read or write the user's own preferences.
    const auto fake = test::fakeServices();
    // A default Preferences names the user's own file, so a different file name shows that the
    // fakes keep theirs elsewhere.
    EXPECT_NE(fake->preferences().fileName(), Preferences().fileName());
}

// Sets a field twice to `value`, then back to its first value: two notifications in all.
template <typename Status, typename Value, typename Getter, typename Setter, typename Signal>
void expectNotifiesOnChangeOnly(Status& status, Getter get, Setter set, Signal changed, Value value)
{
    // The spy has to be in place before the first set. `value` must differ from the field's
    // starting value, or neither set would be a change and the count would be 0 instead of 2.
    QSignalSpy spy(&status, changed);
    // Plain auto makes a copy, so a getter that returns a reference can't let the later sets alter
    // the value to be restored.
    const auto first = (status.*get)();
    (status.*set)(value);
    (status.*set)(value);
    EXPECT_EQ((status.*get)(), value);
    (status.*set)(first);
    // The first set counts one, the repeat none and the restore one.
    EXPECT_EQ(spy.count(), 2);
}

TEST(AppServices, StatusFieldsNotifyOnlyOnARealChange)
{
    const auto services = test::fakeServices();
    expectNotifiesOnChangeOnly(services->newsletterStatus(), &newsletters::NewsletterStatus::substackBusy,
                               &newsletters::NewsletterStatus::setSubstackBusy,
                               &newsletters::NewsletterStatus::substackBusyChanged, true);
    // The identifier is created once, before the helper runs, so both of the helper's sets pass
    // equal transfers and the second must stay silent.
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
    // The time is read once for the same reason: reading it again for the second set could give a
    // different map and a third notification.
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
    // Addresses are compared, since a lookup that returned an equal copy would lose its listeners
    // and later changes.
    EXPECT_EQ(&statuses.get<agents::AgentStatus>(), &services->agentStatus());
    EXPECT_EQ(&statuses.get<audience::AudienceStatus>(), &services->audienceStatus());
    EXPECT_EQ(&statuses.get<backup::BackupStatus>(), &services->backupStatus());
    EXPECT_EQ(&statuses.get<companion::CompanionStatus>(), &services->companionStatus());
    EXPECT_EQ(&statuses.get<ideas::IdeaStatus>(), &services->ideaStatus());
    EXPECT_EQ(&statuses.get<newsletters::NewsletterStatus>(), &services->newsletterStatus());
    EXPECT_EQ(&statuses.get<scheduling::SchedulingStatus>(), &services->schedulingStatus());
    // A type that is not among the statuses throws instead of giving back some other object.
    EXPECT_THROW(statuses.get<Workspace>(), std::logic_error);

    EXPECT_FALSE(statuses.get<agents::AgentStatus>().connectionCheck) << "empty: the real test";
    EXPECT_FALSE(statuses.get<ideas::IdeaStatus>().ideaRefill) << "empty: the real refill";
    int checks = 0;
    int refills = 0;
    // The work is assigned after the statuses were built and looked up, so they must see the
    // services' current function and not a copy taken at construction. Both fakes count their
    // calls and finish without suspending, which lets the counters be plain locals captured by
    // reference.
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
    // One call each shows that both functions were reached through the status objects, and that
    // neither stood in for the other.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(refills, 1);
}

TEST(AppServices, WatchingAWorkspaceForgetsTheConnectionWhenAccessIsOff)
{
    test::TempFolder folder;
    Workspace workspace(folder.path());
    const auto services = test::fakeServices();
    workspace.set(QStringLiteral("mcpEnabled"), true);
    // The result is set before watching starts, so the next expectation shows that starting to
    // watch leaves a connection alone while access is on. Only the later switch to false clears
    // it.
    services->agentStatus().setVerifiedAgentConnection(AgentConnectionCheck::Result{3, 1});
    services->watch(workspace);
    EXPECT_TRUE(services->agentStatus().verifiedAgentConnection());
    workspace.set(QStringLiteral("mcpEnabled"), false);
    EXPECT_FALSE(services->agentStatus().verifiedAgentConnection());
}

// The one web session takes its turns at the program's key gate on the job clock: a request that
// failed to connect has still reserved its slot there, a second apart from the next.
TEST(AppServices, TheNewsletterSessionPacesItsRequestsOnTheProgramsGate)
{
    // The test keeps its own share of the clock, both to move the job time by hand and to work out
    // the expected slot from it.
    auto clock = std::make_shared<test::FakeJobClock>();
    AppServices::Platform platform;
    platform.secrets = std::make_unique<MemorySecretStore>();
    platform.clock = clock;
    // The Substack host is mapped to a loopback port, so the request stays on this machine; the
    // test counts on nothing listening there.
    platform.http = std::make_unique<HttpClient>(
        ServiceEndpoints::fromJson(R"({"hosts": {"substack.com": "http://127.0.0.1:1"}})"));
    platform.preferences = Preferences::temporary();
    AppServices services(std::move(platform));
    const QString key = newsletters::SubstackSession::gateKey();
    // Zero means that no slot has been reserved under this key yet, so the value at the end can
    // come only from what follows.
    EXPECT_EQ(services.keyGate().notBefore(key), std::chrono::milliseconds(0));

    test::await(services.substackSession().signedIn(
        {{"substack.sid", "s3cret", QStringLiteral(".substack.com"), QStringLiteral("/"), std::nullopt}}));
    // A QCoro task starts running when it is called, up to its first suspension. The request is
    // therefore already under way when the clock is advanced below, and is awaited only after
    // that; awaiting it first could wait for a turn that the fake clock never grants.
    auto request = services.substackSession().request(
        QStringLiteral("GET"), QStringLiteral("https://substack.com/api/v1/user/profile/self"), std::nullopt);
    clock->advance(std::chrono::milliseconds(0)); // a first request's turn is now
    // The refused connection comes out as the session's own error type.
    EXPECT_THROW(test::await(std::move(request)), newsletters::SubstackRequestError);
    // The clock was advanced by zero, so now() is still the moment of the request, and the next
    // turn is exactly one spacing later even though the request failed.
    EXPECT_EQ(services.keyGate().notBefore(key), clock->now() + newsletters::SubstackSession::spacing);
}

// Sync's document operations are the block document's, and a cover is the newsletter's stored
// picture in the workspace's images folder; a name that is not a stored picture's finds none.
TEST(AppServices, NewsletterBodiesUseTheBlockDocumentAndTheStoredCover)
{
    test::TempFolder folder;
    Workspace workspace(folder.path());
    const auto services = test::fakeServices();
    const newsletters::NewsletterBodies bodies = services->newsletterBodies();

    const QJsonValue document = bodies.parse(QStringLiteral("Hello, *readers*."));
    // The parsed document is wrapped as a JSON value because that is the type the bodies'
    // operations pass between them; withLeadingCover below needs it turned back into an object.
    EXPECT_EQ(document, QJsonValue(newsletters::NewsletterDocument::parse(QStringLiteral("Hello, *readers*."))));
    // Sync handles the canonical form as bytes, so the document's text is compared in UTF-8.
    EXPECT_EQ(bodies.canonical(document), newsletters::NewsletterDocument::canonical(document).toUtf8());
    EXPECT_EQ(bodies.withLeadingCover(document, QStringLiteral("https://cdn.substackcdn.com/image/a.png"), QStringLiteral("Issue")),
              QJsonValue(newsletters::NewsletterDocument::withLeadingCover(
                  document.toObject(), QStringLiteral("https://cdn.substackcdn.com/image/a.png"), QStringLiteral("Issue"))));

    // No picture of this name is written to the folder, so the path expected below has to follow
    // from the name alone.
    const QString stored = QStringLiteral("0b6f3c1e-2a4d-4c5e-9f70-123456789abc.png");
    // The cases are a proper stored name, a name that would climb out of the images folder, a bare
    // string where an object with a "file" entry is wanted, and no cover. The first gives images/
    // plus the name under the workspace folder; the others give nothing.
    const struct {
        QJsonValue cover;
        std::optional<QString> file;
    } cases[] = {
        {QJsonObject{{"file", stored}}, QDir(folder.path()).filePath(QStringLiteral("images/") + stored)},
        {QJsonObject{{"file", "../outside.png"}}, std::nullopt},
        {QJsonValue(stored), std::nullopt},
        {QJsonValue(), std::nullopt},
    };
    for (const auto& each : cases) {
        WorkspaceRecord newsletter;
        newsletter.kind = RecordKind::newsletter;
        // A null case leaves the field out altogether, as in a newsletter that never had a cover,
        // instead of storing a null.
        if (!each.cover.isNull())
            newsletter.fields.insert(QStringLiteral("coverImage"), each.cover);
        EXPECT_EQ(bodies.coverFile(workspace, newsletter), each.file) << each.cover.toVariant().toString().toStdString();
    }
}

} // namespace
} // namespace quillmere
