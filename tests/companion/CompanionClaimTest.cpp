// The companion claim as the writer and an agent meet it. The window's review page claims a
// scheduled post in the phone's schedule before it sends it, and gives way to the phone's
// cancellation. The window and a second process on the same workspace (the built program as an
// agent server, publishing the same due post with its post_now tool), both with sync on against one
// folder store in a private home, post it once at a fake X on 127.0.0.1, whichever goes first.
#include "app/WorkspaceWindowFixture.h"

#include "accounts/ManagedSocialAccount.h"
#include "base/Json.h"
#include "companion/CloudScheduleStore.h"
#include "companion/CompanionMirror.h"
#include "companion/CompanionStatus.h"
#include "companion/SchedulePass.h"
#include "model/CompanionSchedule.h"
#include "platform/secrets/SecretStore.h"
#include "publishing/ui/PublicationReviewPage.h"
#include "support/SocialEndToEnd.h"
#include "workspace/RecordKinds.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/FakeXService.h"

#include <QProcess>

#include <iostream>
#include <QProcessEnvironment>

namespace quillmere {
namespace {

using publishing::PublicationReviewPage;

class CompanionClaim : public WindowTest {
protected:
    CompanionClaim()
    {
        services = test::fakeServices(jobClock, test::FakeSocialService::endpointsOf({&x}));
        services->http().trustAlso(x.authority());
    }
    void prepare(WorkspaceWindow& shown) override { shown.resize(1280, 720); }

    void SetUp() override
    {
        // The companion store lives under the data folder, which the agent server inherits.
        ASSERT_TRUE(home.isValid());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
        WindowTest::SetUp();
        x.answerPosts({{QStringLiteral("tweets-created.json"), 201}});
        ManagedSocialAccount account = test::fakeXAccount();
        account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
        test::await(social_account_keychain::writeItem(services->secrets(), QStringLiteral("x"), account.toJson()));
        ws->withChanges([&] {
            ws->set(QStringLiteral("mcpEnabled"), true);
            ws->set(QStringLiteral("mcpAllowPosting"), true);
        });
        test::await(companion::setCompanionSharing(*ws, companionStatus(), true));
        ASSERT_FALSE(companionStatus().companionError()) << companionStatus().companionError()->toStdString();
        ASSERT_TRUE(companion::companionSharing(ws->settings()));
    }
    void TearDown() override
    {
        if (storedAccounts)
            test::removeEndToEndAccounts(keyring);
        WindowTest::TearDown();
        qputenv("XDG_DATA_HOME", savedDataHome);
    }

    companion::CompanionStatus& companionStatus() const { return services->companionStatus(); }

    // An X draft queued for a slot a minute past, mirrored into the phone's schedule.
    WorkspaceRecord duePost(const QString& text)
    {
        WorkspaceRecord record = add(QStringLiteral("draft"), {{QStringLiteral("title"), text},
                                                               {QStringLiteral("content"), text},
                                                               {QStringLiteral("platform"), QStringLiteral("x")}});
        record.fields.insert(RecordField::schedule,
                             QJsonObject{{QStringLiteral("status"), QStringLiteral("queued")},
                                         {QStringLiteral("slotAt"), workspaceTimestamp(ws->now().addSecs(-60))}});
        record = ws->put(record);
        test::await(companion::syncCompanion(*ws, companionStatus()));
        EXPECT_FALSE(companionStatus().companionError()) << companionStatus().companionError()->toStdString();
        EXPECT_EQ(entryState(record.id()), CompanionPost::State::queued);
        return record;
    }

    CompanionSchedule document() const
    {
        CloudScheduleStore store(ws->clock());
        const QString account = test::await(store.accountKey());
        return test::await(store.load(account)).value_or(CompanionSchedule());
    }
    std::optional<CompanionPost::State> entryState(const QString& id) const
    {
        for (const CompanionPost& entry : document().posts)
            if (entry.id == id)
                return entry.state;
        return std::nullopt;
    }
    // The phone cancels the post's entry.
    void cancelOnPhone(const QString& id)
    {
        CloudScheduleStore store(ws->clock());
        const QString account = test::await(store.accountKey());
        test::await(store.update(companion::companionWorkspaceID(*ws, false), false, account,
                                 [&](CompanionSchedule& schedule) {
                                     const QList<CompanionPost> entries = schedule.posts;
                                     for (const CompanionPost& entry : entries)
                                         if (entry.id == id)
                                             schedule.cancel(entry);
                                 }));
        ASSERT_EQ(entryState(id), CompanionPost::State::cancelled);
    }

    // The writer opens the draft in the studio and presses "Post now…"; the review, once its plan
    // is on the page.
    PublicationReviewPage* reviewed(const WorkspaceRecord& record)
    {
        if (!pressPostNow(record))
            return nullptr;
        auto* review = window->findChild<PublicationReviewPage*>();
        EXPECT_NE(review, nullptr);
        if (!review)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([review] { return review->plan() || review->message(); }, 10000));
        EXPECT_FALSE(review->message()) << review->message().value_or(QString()).toStdString();
        return review;
    }
    // The writer clicks "Post now on X" and waits until the post has gone out (the page closed) or
    // was refused (its sentence shown); the sentence, or none. A page that no longer offers the
    // post (it learnt meanwhile that the draft went out) says so instead.
    std::optional<QString> postFromWindow(QPointer<PublicationReviewPage> review)
    {
        test::settleEvents();
        QAbstractButton* primary = review ? review->findChild<QAbstractButton*>(QStringLiteral("review.primary")) : nullptr;
        if (!review || !primary || !primary->isVisible() || !primary->isEnabled())
            return review && review->message() ? review->message() : QStringLiteral("The review offers no post.");
        if (::testing::AssertionResult clicked = test::clickOn(primary); !clicked) {
            ADD_FAILURE() << clicked.message();
            return QStringLiteral("The post button could not be clicked.");
        }
        // The job clock moves on meanwhile, so the X lane's spacing after an earlier post passes.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                jobClock->advance(std::chrono::seconds(1));
                return !review || !window->route() || review->message();
            },
            30000));
        if (review && window->route())
            return review->message();
        return std::nullopt;
    }

    // The agent server on this workspace, with its keyring holding the same X connection.
    bool agentServerReady()
    {
        if (!storedAccounts) {
            storedAccounts = test::storeEndToEndAccounts(keyring);
            if (!storedAccounts)
                return false;
            EXPECT_TRUE(test::writeEndpoints(endpoints(), {&x}));
        }
        return true;
    }
    QString endpoints() const { return folder.file(QStringLiteral("endpoints.json")); }
    // Starts the agent server with one post_now call of the draft on its input.
    void startPostNow(QProcess& program, const WorkspaceRecord& record)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), folder.file(QStringLiteral("ws")));
        env.insert(QStringLiteral("QUILLMERE_ENDPOINTS"), endpoints());
        program.setProcessEnvironment(env);
        program.start(test::programPath(), {QStringLiteral("--mcp")});
        ASSERT_TRUE(program.waitForStarted(10000));
        program.write(json::write(QJsonObject{
                          {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                          {QStringLiteral("id"), 1},
                          {QStringLiteral("method"), QStringLiteral("tools/call")},
                          {QStringLiteral("params"),
                           QJsonObject{{QStringLiteral("name"), QStringLiteral("post_now")},
                                       {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("draft_id"), record.id()}}}}}})
                      + "\n");
        program.closeWriteChannel();
    }
    // Until the agent server has answered and ended, the event loop running meanwhile; its
    // answer's sentence when the tool failed, none when it posted.
    std::optional<QString> agentOutcome(QProcess& program)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60000));
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        const QByteArray output = program.readAllStandardOutput();
        const QJsonObject result =
            json::parseObject(output.trimmed().split('\n').constLast()).value_or(QJsonObject()).value(QStringLiteral("result")).toObject();
        EXPECT_FALSE(result.isEmpty()) << output.constData() << program.readAllStandardError().constData();
        if (!result.value(QStringLiteral("isError")).toBool())
            return std::nullopt;
        return result.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")).toString();
    }

    // Every process keeps an account's lane clear for a few seconds after a post (in the workspace,
    // by the wall clock), so an attempt made sooner is refused before it reaches the claim.
    static void waitOutLaneSpacing() { QTest::qWait(3500); }

    int postsSent() const
    {
        int count = 0;
        for (const test::RecordedRequest& request : x.requests())
            count += request.method == "POST" && request.path == QStringLiteral("/2/tweets");
        return count;
    }
    void picture(const QString& name)
    {
        test::settleEvents();
        window->grab().save(test::outputFolder(QStringLiteral("companion")) + QLatin1Char('/') + name);
    }

    std::shared_ptr<test::FakeJobClock> jobClock = std::make_shared<test::FakeJobClock>();
    test::FakeXService x{true};
    test::TempFolder home;
    QByteArray savedDataHome;
    KeyringSecretStore keyring;
    bool storedAccounts = false;
};

TEST_F(CompanionClaim, TheReviewPageClaimsTheScheduledPostAndGivesWayToThePhone)
{
    // Posted from the review: the entry shows as being sent until the next pass replaces it.
    const WorkspaceRecord due = duePost(QStringLiteral("The harbour opens at nine."));
    PublicationReviewPage* review = reviewed(due);
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(postFromWindow(review), std::nullopt);
    EXPECT_EQ(postsSent(), 1);
    EXPECT_EQ(entryState(due.id()), CompanionPost::State::sending);
    picture(QStringLiteral("claim-posted.png"));

    // Cancelled on the phone after the review opened: nothing is sent, and the draft is ready again
    // with the phone's sentence.
    const WorkspaceRecord cancelled = duePost(QStringLiteral("The ferry leaves at ten."));
    review = reviewed(cancelled);
    ASSERT_NE(review, nullptr);
    cancelOnPhone(cancelled.id());
    waitOutLaneSpacing();
    EXPECT_EQ(postFromWindow(review).value_or(QString()).toStdString(),
              CompanionScheduleError::message(CompanionScheduleError::Code::cancelled).toStdString());
    EXPECT_EQ(postsSent(), 1);
    ws->reload();
    for (const WorkspaceRecord& record : ws->records()) {
        if (record.id() != cancelled.id())
            continue;
        EXPECT_NE(record.scheduleState(), ScheduleStatus::queued);
        EXPECT_EQ(record.schedule().value(RecordField::error).toString(), companion::cancelledFromPhoneSentence());
    }
    picture(QStringLiteral("claim-cancelled.png"));
}

TEST_F(CompanionClaim, TheWindowAndAnAgentServerPostOneDuePostOnceWhoeverGoesFirst)
{
    if (!agentServerReady())
        GTEST_SKIP() << "no keyring answers outside scripts/run-tests.sh";
    enum class Order { windowFirst, agentFirst, together };
    const struct {
        const char* name;
        Order order;
    } cases[] = {
        {"the window, then the agent server", Order::windowFirst},
        {"the agent server, then the window", Order::agentFirst},
        {"both at once", Order::together},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = postsSent();
        const WorkspaceRecord due = duePost(QString::fromLatin1(c.name));
        // The writer has the review open, the plan on the page, before either sends.
        QPointer<PublicationReviewPage> review = reviewed(due);
        ASSERT_TRUE(review);
        QProcess agent;
        std::optional<QString> windowSaid;
        std::optional<QString> agentSaid;
        waitOutLaneSpacing();
        switch (c.order) {
        case Order::windowFirst:
            windowSaid = postFromWindow(review);
            waitOutLaneSpacing();
            startPostNow(agent, due);
            agentSaid = agentOutcome(agent);
            break;
        case Order::agentFirst:
            startPostNow(agent, due);
            agentSaid = agentOutcome(agent);
            waitOutLaneSpacing();
            windowSaid = postFromWindow(review);
            break;
        case Order::together:
            startPostNow(agent, due);
            windowSaid = postFromWindow(review);
            agentSaid = agentOutcome(agent);
            break;
        }
        EXPECT_EQ(postsSent() - before, 1);
        std::cout << "[          ] " << c.name << ": window \"" << windowSaid.value_or(QStringLiteral("posted")).toStdString()
                  << "\", agent server \"" << agentSaid.value_or(QStringLiteral("posted")).toStdString() << "\"\n";
        EXPECT_NE(windowSaid.has_value(), agentSaid.has_value())
            << "exactly one of them says why it sent nothing: window \"" << windowSaid.value_or(QString()).toStdString()
            << "\", agent \"" << agentSaid.value_or(QString()).toStdString() << "\"";
        // Leave the page for the next case.
        if (window->route()) {
            ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Escape));
            test::settleEvents();
        }
    }

    // The phone cancels a due post the agent server then publishes: the server's claim refuses it,
    // and the draft is ready again.
    const int before = postsSent();
    const WorkspaceRecord due = duePost(QStringLiteral("Cancelled on the phone"));
    cancelOnPhone(due.id());
    waitOutLaneSpacing();
    QProcess agent;
    startPostNow(agent, due);
    const std::optional<QString> agentSaid = agentOutcome(agent);
    ASSERT_TRUE(agentSaid.has_value());
    EXPECT_TRUE(agentSaid->contains(CompanionScheduleError::message(CompanionScheduleError::Code::cancelled)))
        << agentSaid->toStdString();
    EXPECT_EQ(postsSent(), before);
}

} // namespace
} // namespace quillmere
