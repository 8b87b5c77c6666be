// The publication review without its page: a ReviewSession over a real workspace, a publisher made
// as the program makes it (its own account session over a keyring holding the X connection) and
// a TLS fake of X on 127.0.0.1. A review then a publish sends the post once; a refusal leaves the
// draft reviewable; an attempt that may have gone out waits for the writer; a quick post is
// stored, posted and its kept words removed, and a run goes on when the session is gone.

#include "publishing/ReviewSession.h"

#include "accounts/AccountSession.h"
#include "platform/http/HttpClient.h"
#include "platform/preferences/RecoveryCopies.h"
#include "support/DraftFixture.h"
#include "support/fakes/FakeXService.h"
#include "support/fakes/MemorySecretStore.h"

#include <QSignalSpy>

#include <memory>

using namespace quillmere;
using namespace quillmere::publishing;

namespace {

class ReviewSessionTest : public test::DraftFixture {
protected:
    void SetUp() override
    {
        DraftFixture::SetUp();
        client = std::make_unique<HttpClient>(x.endpoints());
        client->trustAlso(x.authority());
        ManagedSocialAccount account = test::fakeXAccount();
        account.session.expiresAt = QDateTime::currentMSecsSinceEpoch() + 24 * 3600 * 1000;
        test::await(social_account_keychain::writeItem(keyring, QStringLiteral("x"), account.toJson()));
        accountSession = std::make_unique<accounts::AccountSession>(keyring, SocialTransport(*client), systemWallClock(), locks.path());
    }

    std::unique_ptr<ReviewSession> session(PublicationRoute route, ReviewSession::Schedule schedule = {})
    {
        const PublisherFactory publishers({.http = client.get(), .secrets = &keyring, .accounts = accountSession.get()});
        return std::make_unique<ReviewSession>(
            std::move(route), *workspace,
            ReviewSession::Services{.publishers = publishers, .secrets = keyring, .copies = &copies, .schedule = schedule});
    }
    PublicationRoute routeOf(const WorkspaceRecord& draft)
    {
        return PublicationRoute{.draft = draft, .completed = [this](const WorkspaceRecord& record) { completed << record; }};
    }
    // Reviews and waits for the plan or the sentence (an X plan may be ready at once: the keyring here answers at once).
    static void review(ReviewSession& under)
    {
        under.review();
        ASSERT_TRUE(test::waitUntil([&] { return !under.isReviewing(); }, 10000));
    }
    static void publish(ReviewSession& under)
    {
        under.publish();
        ASSERT_TRUE(test::waitUntil([&] { return !under.isPublishing(); }, 20000));
    }
    qsizetype postsSent() const
    {
        qsizetype count = 0;
        for (const auto& request : x.requests())
            count += request.method == "POST" && request.path == "/2/tweets";
        return count;
    }

    test::FakeXService x{true};
    std::unique_ptr<HttpClient> client;
    MemorySecretStore keyring;
    test::TempFolder locks;
    std::unique_ptr<accounts::AccountSession> accountSession;
    test::TempFolder scratch;
    RecoveryCopies copies{scratch.file(QStringLiteral("copies.json"))};
    QList<WorkspaceRecord> completed;
};

TEST_F(ReviewSessionTest, AReviewedPostGoesOutOnceAndTheRouteLearnsWhere)
{
    x.answerPosts({{QStringLiteral("tweets-created.json")}});
    const WorkspaceRecord draft = postDraft();
    auto under = session(routeOf(draft));
    QList<WorkspaceRecord> published;
    QObject::connect(under.get(), &ReviewSession::published, [&published](const WorkspaceRecord& record) { published << record; });
    QSignalSpy finished(under.get(), &ReviewSession::finished);

    review(*under);
    ASSERT_FALSE(under->message().has_value()) << under->message()->toStdString();
    ASSERT_TRUE(under->plan().has_value());
    EXPECT_EQ(under->plan()->posts, QStringList{QStringLiteral("We shipped.")});
    EXPECT_EQ(postsSent(), 0) << "a review sends nothing";
    under->review();
    EXPECT_FALSE(under->isReviewing()) << "a plan is not reviewed again";

    // Pressed twice, it posts once.
    under->publish();
    under->publish();
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 1; }, 20000));
    EXPECT_EQ(postsSent(), 1);
    ASSERT_EQ(published.size(), 1);
    const WorkspaceRecord& record = published.first();
    EXPECT_EQ(record.publicationStatus(), PublicationStatus::published);
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed.first().id(), record.id());
    EXPECT_EQ(stored(draft.id()).scheduleState(), ScheduleStatus::posted);
    EXPECT_FALSE(under->message().has_value());
}

TEST_F(ReviewSessionTest, ARefusedPostLeavesTheDraftReviewable)
{
    x.answerPosts({{QStringLiteral("tweets-400.json"), 400}, {QStringLiteral("tweets-created.json")}});
    const WorkspaceRecord draft = postDraft();
    auto under = session(routeOf(draft));
    QSignalSpy failed(under.get(), &ReviewSession::publishFailed);
    review(*under);
    publish(*under);
    EXPECT_EQ(failed.size(), 1);
    ASSERT_TRUE(under->message().has_value());
    EXPECT_FALSE(under->message()->isEmpty());
    EXPECT_TRUE(under->plan().has_value()) << "the plan stays to be read";
    EXPECT_FALSE(under->standingPublication().has_value()) << "a refused post went nowhere";
    EXPECT_TRUE(completed.isEmpty());
    under->publish();
    EXPECT_FALSE(under->isPublishing()) << "the sentence stands until the draft is reviewed again";
    EXPECT_EQ(postsSent(), 1);

    // A fresh review of the draft as stored now plans it again, and it goes out.
    auto again = session(routeOf(stored(draft.id())));
    review(*again);
    ASSERT_FALSE(again->message().has_value()) << again->message()->toStdString();
    publish(*again);
    EXPECT_FALSE(again->message().has_value());
    EXPECT_EQ(postsSent(), 2);
    EXPECT_EQ(stored(draft.id()).scheduleState(), ScheduleStatus::posted);
}

TEST_F(ReviewSessionTest, AnAttemptThatMayHaveGoneOutStandsUntilTheWriterAllowsAnother)
{
    x.answerPosts({{QStringLiteral("tweets-created.json")}});
    x.failNext("POST", QStringLiteral("/2/tweets"), test::Fault::dropConnection);
    const WorkspaceRecord draft = postDraft();
    auto under = session(routeOf(draft));
    review(*under);
    publish(*under);
    ASSERT_TRUE(under->message().has_value());
    ASSERT_TRUE(under->standingPublication().has_value());
    const WorkspaceRecord standing = stored(*under->standingPublication());
    EXPECT_EQ(standing["draftId"], draft.id());
    EXPECT_EQ(standing.publicationStatus(), PublicationStatus::uncertain);

    // Another session finds it too: no new attempt begins over it.
    auto other = session(routeOf(stored(draft.id())));
    review(*other);
    publish(*other);
    EXPECT_EQ(other->standingPublication(), under->standingPublication());
    EXPECT_EQ(postsSent(), 1);

    ASSERT_TRUE(under->allowAnotherAttempt());
    EXPECT_FALSE(under->standingPublication().has_value());
    EXPECT_FALSE(under->plan().has_value()) << "the next review checks the draft as stored now";
    EXPECT_FALSE(under->allowAnotherAttempt()) << "nothing stands any more";
    review(*under);
    publish(*under);
    EXPECT_FALSE(under->message().has_value()) << under->message()->toStdString();
    EXPECT_EQ(postsSent(), 2);
}

// The same on a workspace whose records stay on disk, as the window keeps it: the review, the
// publish that may have gone out, the writer's release and the publish after it each read their
// records by id, the post goes out once each time, and nothing reads every record.
TEST_F(ReviewSessionTest, AWorkspaceLeftOnDiskReviewsAndPublishesWithoutReadingEveryRecord)
{
    x.answerPosts({{QStringLiteral("tweets-created.json")}});
    x.failNext("POST", QStringLiteral("/2/tweets"), test::Fault::dropConnection);
    const WorkspaceRecord draft = postDraft();
    for (int i = 0; i < 20; ++i)
        postDraft();
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    const auto listed = [this](const QString& id) { return workspace->listedRecord(id).value_or(WorkspaceRecord()); };

    auto under = session(routeOf(listed(draft.id())));
    review(*under);
    publish(*under);
    ASSERT_TRUE(under->standingPublication().has_value());
    EXPECT_EQ(listed(*under->standingPublication()).publicationStatus(), PublicationStatus::uncertain);
    ASSERT_TRUE(under->allowAnotherAttempt());
    review(*under);
    publish(*under);
    EXPECT_FALSE(under->message().has_value()) << under->message()->toStdString();
    EXPECT_EQ(postsSent(), 2);
    EXPECT_EQ(listed(draft.id()).scheduleState(), ScheduleStatus::posted);
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(ReviewSessionTest, AQuickPostIsStoredPostedAndItsKeptWordsGoAndTheRunOutlivesTheSession)
{
    x.answerPosts({{QStringLiteral("tweets-created.json")}});
    for (const bool sessionStays : {true, false}) {
        SCOPED_TRACE(sessionStays ? "the session stays" : "the session is gone");
        const QString words = sessionStays ? QStringLiteral("Shipping today.") : QStringLiteral("Shipping tomorrow.");
        // The quick post page kept the words; the review holds them as unsaved writing.
        const QString editor = QString::fromLatin1(quickXRecoveryEditor);
        copies.put(editor, editor, QJsonObject{{QStringLiteral("text"), words}});
        PublicationRoute route = quickXReview(projectID, words, workspace->now());
        route.completed = [this](const WorkspaceRecord& record) { completed << record; };
        auto under = session(route);
        EXPECT_TRUE(copies.holdsUnsaved());
        review(*under);
        ASSERT_FALSE(under->message().has_value()) << under->message()->toStdString();
        EXPECT_FALSE(find(under->draft().id()).has_value()) << "nothing is stored by a review";

        const qsizetype before = completed.size();
        under->publish();
        if (!sessionStays)
            under.reset();
        ASSERT_TRUE(test::waitUntil([&] { return completed.size() == before + 1; }, 20000));
        const std::optional<WorkspaceRecord> saved = find(route.draft.id());
        ASSERT_TRUE(saved.has_value()) << "the quick post is kept as a draft";
        EXPECT_EQ((*saved)["content"], words);
        EXPECT_EQ(saved->scheduleState(), ScheduleStatus::posted);
        EXPECT_FALSE(copies.find(editor, editor).has_value()) << "a posted quick post is not offered for restoring";
        EXPECT_FALSE(copies.holdsUnsaved());
        if (sessionStays) {
            EXPECT_FALSE(under->route().quickX);
            EXPECT_EQ(under->draft().id(), saved->id()) << "the review goes on with the stored draft";
        }
    }
    EXPECT_EQ(postsSent(), 2);
}

TEST_F(ReviewSessionTest, AReviewWithASlotQueuesTheDraftThroughTheScheduleItIsGiven)
{
    const WorkspaceRecord draft = postDraft();
    const QDateTime slot = workspace->now().addDays(1);
    QList<std::pair<QDateTime, QString>> asked;
    PublicationRoute route = routeOf(draft);
    route.scheduleAt = slot;
    auto under = session(route, [&asked](WorkspaceRecord queued, QDateTime at, SocialPublishPlan plan) -> QCoro::Task<WorkspaceRecord> {
        asked << std::pair{at, plan.draftID};
        co_return queued;
    });
    review(*under);
    ASSERT_FALSE(under->message().has_value()) << under->message()->toStdString();
    publish(*under);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().first, slot);
    EXPECT_EQ(asked.first().second, draft.id());
    EXPECT_EQ(completed.size(), 1);
    EXPECT_EQ(postsSent(), 0) << "a scheduled review posts nothing";
}

} // namespace
