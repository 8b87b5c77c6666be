/*
 * Runs SocialPublisher against a temporary workspace and a fake X server, and checks what a
 * publish leaves behind: the receipt, which is a "publication" record, the draft's schedule, and
 * the requests the server saw. Tests review a draft into a plan and then publish that plan;
 * several change the draft, the account, the lock or the receipts between the two. The fixture
 * installs replaceable platform steps, so a test can make the publish fail at a chosen point.
 */
#include "publishing/SocialPublisher.h"

#include "workspace/FileDigest.h"
#include "support/DraftFixture.h"
#include "support/FakePublishSteps.h"
#include "support/LockHolder.h"
#include "workspace/PublicationLease.h"

#include <QJsonArray>

#include <stdexcept>

using namespace quillmere;
using namespace quillmere::publishing;
using quillmere::test::errorOf;

namespace {

// The publisher's callbacks point back into this fixture, so a test's publisher must not outlive
// it. The server's request list runs through the whole test, which is why later counts include
// earlier posts.
class PublishRun : public test::DraftFixture {
protected:
    test::FakeHttpServer x{{.tls = true, .names = {QStringLiteral("api.x.com")}}};
    std::unique_ptr<HttpClient> client;
    ManagedSocialAccount account;
    int singleStepCalls = 0;
    // Filled only by the callback that gives a companion claim back, so an empty value means that
    // callback never ran.
    std::optional<CompanionPost> released;

    void SetUp() override
    {
        DraftFixture::SetUp();
        // Requests for api.x.com are sent to the fake server. Its certificate comes from its own
        // authority, so that authority has to be trusted before the first request or the TLS
        // connection would be refused.
        client = std::make_unique<HttpClient>(ServiceEndpoints::fromJson(
            QStringLiteral(R"({"hosts": {"api.x.com": "%1"}})").arg(x.target()).toUtf8()));
        client->trustAlso(x.authority());
        test::fakeXPostsAnswer(x);
        account.session.accessToken = QStringLiteral("x-token");
        account.id = QStringLiteral("acct-1");
        account.name = QStringLiteral("Ada Quill");
        account.username = QStringLiteral("ada");
    }

    // A publisher with the stand-in X step and a Reddit step that only counts its calls.
    std::unique_ptr<SocialPublisher> publisher(RecordingStep xStep = test::fakeXPosts)
    {
        // The account callback copies the fixture's account each time it is called, not when the
        // publisher is made. A test can therefore change the account after the review and have the
        // publish see the new one.
        auto made = std::make_unique<SocialPublisher>(
            *workspace, SocialTransport(*client),
            [this](SocialPlatform) -> QCoro::Task<ManagedSocialAccount> { co_return ManagedSocialAccount(account); });
        // The two kinds of step differ in who records the result: a recording step appends each
        // confirmed post to in.steps itself and returns the receipt, while a single step just
        // returns its one post.
        PlatformSteps steps;
        steps.steps = {{SocialPlatform::x, std::move(xStep)},
                       {SocialPlatform::reddit, SingleStep([this](StepInputs& in) -> QCoro::Task<PublicationStep> {
                            ++singleStepCalls;
                            co_return PublicationStep{{"id", "t3_abc"}, {"url", "https://www.reddit.com/r/books/comments/abc/"},
                                                      {"at", workspaceTimestamp(in.workspace.now())}};
                        })}};
        made->setPlatformSteps(std::move(steps));
        return made;
    }

    // A blank line separates the posts of a thread, so threadDraft(2) holds "Post 1 of the harbour
    // thread." and "Post 2 of the harbour thread." as two posts. The status "ready" means the
    // draft is not queued, which the test of the automatic run depends on.
    WorkspaceRecord threadDraft(int posts)
    {
        QStringList texts;
        for (int i = 1; i <= posts; ++i)
            texts << QStringLiteral("Post %1 of the harbour thread.").arg(i);
        return postDraft({{"format", "thread"}, {"content", texts.join("\n\n")}, {"schedule", QJsonObject{{"status", "ready"}}}});
    }

    SocialPublishPlan review(SocialPublisher& with, const WorkspaceRecord& draft, SocialPublishOptions options = {})
    {
        return test::await(with.review(draft, std::move(options)));
    }

    // Waits for the coroutine to end. Whatever it throws comes out of here, which is how errorOf
    // gets to see a failed publish.
    WorkspaceRecord publish(SocialPublisher& with, const SocialPublishPlan& plan, bool automatic = false)
    {
        return test::await(with.publish(plan, automatic, false));
    }

    // Filters by draft because several tests put more than one draft, each with its own receipts,
    // into the same workspace.
    QList<WorkspaceRecord> receiptsOf(const QString& draftID) const
    {
        QList<WorkspaceRecord> found;
        for (const WorkspaceRecord& record : ofKind("publication")) {
            if (record["draftId"] == draftID)
                found << record;
        }
        return found;
    }

    // Counts attempts, not successes: a post the server refused is in the list too.
    std::vector<test::RecordedRequest> posts() const
    {
        std::vector<test::RecordedRequest> found;
        for (const auto& request : x.requests()) {
            if (request.path == "/2/tweets")
                found.push_back(request);
        }
        return found;
    }
};

// A post that answers nothing has no "reply" object, and Qt's JSON lookups then fall through to an
// empty string instead of failing.
QString replyTarget(const test::RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object()["reply"].toObject()["in_reply_to_tweet_id"].toString();
}

TEST_F(PublishRun, AThreadGoesOutInOrderIsRecordedAndLetsGoOfTheLock)
{
    const WorkspaceRecord draft = threadDraft(3);
    auto run = publisher();
    const WorkspaceRecord receipt = publish(*run, review(*run, draft));

    EXPECT_EQ(receipt["status"], "published");
    const QJsonArray steps = receipt.fields["steps"].toArray();
    ASSERT_EQ(steps.size(), 3);
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer x-token");
    EXPECT_EQ(replyTarget(sent[0]), "");
    // Each post answers the one directly before it, not the head of the thread, so the ids
    // recorded in the receipt must line up with the requests one place later.
    EXPECT_EQ(replyTarget(sent[1]), steps[0].toObject()["id"].toString());
    EXPECT_EQ(replyTarget(sent[2]), steps[1].toObject()["id"].toString());
    const WorkspaceRecord posted = stored(draft.id());
    EXPECT_EQ(posted.scheduleStatus(), "posted");
    // The draft keeps a single address, that of the first post, where the thread begins.
    EXPECT_EQ(posted.schedule()["url"], steps[0].toObject()["url"]);
    EXPECT_NO_THROW(workspace->claimPublication()) << "the run's own lease is released";
}

TEST_F(PublishRun, NothingIsRecordedOrSentWhenTheDraftAccountOrLockChangedSinceTheReview)
{
    const struct {
        const char* name;
        std::function<void(const WorkspaceRecord&)> change;
        QString sentence;
    } cases[] = {
        {"edited", [this](const WorkspaceRecord& d) {
             WorkspaceRecord edited = d;
             edited.setText("content", "Other words.");
             edited.setText("updatedAt", "2031-01-01T00:00:00.000Z");
             putRecord(edited);
         }, "The draft changed. Open the review again."},
        {"trashed", [this](const WorkspaceRecord& d) {
             WorkspaceRecord trashed = d;
             trashed.setText("trashedAt", "2026-01-01T00:00:00.000Z");
             putRecord(trashed);
         }, "The draft changed. Open the review again."},
        {"other account", [this](const WorkspaceRecord&) { account.id = QStringLiteral("acct-2"); },
         "The account or attachment changed. Open the review again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the fixture's account, so any change an earlier case made to it is
        // undone before the next review.
        account.id = QStringLiteral("acct-1");
        const WorkspaceRecord draft = threadDraft(2);
        auto run = publisher();
        const SocialPublishPlan plan = review(*run, draft);
        // The change has to fall between review and publish: the plan still describes the old
        // state, and publish must notice the difference itself.
        c.change(draft);
        EXPECT_EQ(errorOf([&] { publish(*run, plan); }), c.sentence);
        // No receipt at all, not even a failed one: the refusal comes before a record is opened.
        EXPECT_TRUE(receiptsOf(draft.id()).isEmpty());
    }

    // Another process holds the publishing lock.
    const WorkspaceRecord draft = threadDraft(2);
    auto run = publisher();
    // The account is still acct-2 from the last case. Review and publish both read it now, so the
    // plan matches and only the lock can stop it.
    const SocialPublishPlan plan = review(*run, draft);
    {
        // The lock is held by a separate process, which is killed at the closing brace; that frees
        // the lock for the last publish.
        test::LockHolder other(folder.path());
        ASSERT_TRUE(other.holding());
        EXPECT_EQ(errorOf([&] { publish(*run, plan); }), "Wait for the current publishing attempt to finish.");
        EXPECT_TRUE(receiptsOf(draft.id()).isEmpty());
    }
    // Covers the three changed cases above as well as the held lock, since the server's list has
    // not been cleared.
    EXPECT_TRUE(posts().empty());
    // Once it has gone, the same plan goes out.
    EXPECT_EQ(publish(*run, plan)["status"], "published");
}

TEST_F(PublishRun, ARefusedRecordGivesTheCompanionClaimBack)
{
    const WorkspaceRecord draft = threadDraft(1);
    auto run = publisher();
    CompanionPost post;
    post.id = draft.id();
    // The first callback hands out a claim for whatever draft it is given; the second is called to
    // return it, and notes which one came back.
    run->setCompanionClaim({[post](WorkspaceRecord) -> QCoro::Task<std::optional<CompanionPost>> { co_return post; },
                            [this](CompanionPost claimed) -> QCoro::Task<void> {
                                released = claimed;
                                co_return;
                            }});
    const SocialPublishPlan plan = review(*run, draft);
    // An automatic run for a draft that is not queued is refused when the record would open.
    EXPECT_EQ(errorOf([&] { publish(*run, plan, true); }), "Automatic posting is paused or this post was unscheduled.");
    // The claim was taken before the record was refused, so it must be handed back, and with the
    // same id, or the companion post would stay claimed with no run to finish it.
    ASSERT_TRUE(released);
    EXPECT_EQ(released->id, draft.id());
    EXPECT_TRUE(receiptsOf(draft.id()).isEmpty());
}

// The kind of exception and the confirmed posts decide the status together. An error that may have
// let a post out, or one of an unknown type, gives "uncertain" whatever was confirmed before. A
// known refusal gives "failed" with no confirmed post and "partial" with at least one. The draft
// has no partial state: "refused after a post" leaves the receipt "partial" and the draft
// "failed".
TEST_F(PublishRun, EachFailureAfterTheRecordOpenedIsRecordedByWhatItSays)
{
    const QString missing = folder.file("gone.png");
    const struct {
        const char* name;
        // How many posts the step records as confirmed before it throws.
        int confirmedFirst;
        std::function<void()> fail;
        QString status;
        QString sentence;
    } cases[] = {
        {"may have gone out", 0, [] { throw SocialRequestError("The connection ended during publishing. Check the account before trying again.", true); },
         "uncertain", "The connection ended during publishing. Check the account before trying again."},
        {"may have gone out after a post", 1, [] { throw SocialRequestError("The social service returned HTTP 503.", true, 503); },
         "uncertain", "The social service returned HTTP 503."},
        {"refused", 0, [] { throw SocialRequestError("The social service returned HTTP 400.", false, 400); },
         "failed", "The social service returned HTTP 400."},
        {"refused after a post", 1, [] { throw SocialRequestError("The social service returned HTTP 400.", false, 400); },
         "partial", "The social service returned HTTP 400."},
        {"our own refusal", 0, [] { throw WorkspaceError("X didn’t return an uploaded image ID."); }, "failed",
         "X didn’t return an uploaded image ID."},
        {"our own refusal after a post", 2, [] { throw WorkspaceError("The workspace is unavailable."); }, "partial",
         "The workspace is unavailable."},
        {"a local file before anything was sent", 0, [missing] { fileDigest(missing, 20'000'000); }, "failed", ""},
        {"unexpected", 0, [] { throw std::runtime_error("boom"); }, "uncertain", "boom"},
        {"unexpected after a post", 1, [] { throw std::runtime_error("boom"); }, "uncertain", "boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkspaceRecord draft = threadDraft(3);
        // The coroutine reads c through the lambda object kept by the publisher, so both run and c
        // have to live until the publish ends; here both last for the whole loop pass.
        auto run = publisher([&c](StepInputs& in) -> QCoro::Task<WorkspaceRecord> {
            for (int i = 0; i < c.confirmedFirst; ++i)
                in.steps.append({{"id", QString::number(500 + i)}, {"url", ""}, {"at", "2026-01-01T00:00:00.000Z"}});
            // Throws in every case. The co_return after it is still needed, because it makes the
            // lambda a coroutine.
            c.fail();
            co_return WorkspaceRecord(in.receipt);
        });
        const SocialPublishPlan plan = review(*run, draft);
        const QString reported = errorOf([&] { publish(*run, plan); });
        ASSERT_FALSE(reported.isEmpty());
        // A case with an empty sentence leaves the wording open. The error must still be non-empty
        // and be stored word for word in both the receipt and the draft.
        if (!c.sentence.isEmpty()) {
            EXPECT_EQ(reported, c.sentence);
        }
        const QList<WorkspaceRecord> receipts = receiptsOf(draft.id());
        ASSERT_EQ(receipts.size(), 1);
        EXPECT_EQ(receipts[0]["status"], c.status);
        EXPECT_EQ(receipts[0]["error"], reported);
        EXPECT_EQ(receipts[0].fields["steps"].toArray().size(), c.confirmedFirst) << "every confirmed step is kept";
        // A post that may be out waits as uncertain; only one known not to be out shows failed.
        EXPECT_EQ(stored(draft.id()).scheduleStatus(), c.status == QStringLiteral("uncertain") ? "uncertain" : "failed");
        EXPECT_EQ(stored(draft.id()).schedule()["error"], reported);
    }
}

TEST_F(PublishRun, APartialThreadResumesAfterItsLastConfirmedPostAndAnUncertainOneBlocksRetrying)
{
    const WorkspaceRecord draft = threadDraft(4);
    auto run = publisher();
    const SocialPublishPlan plan = review(*run, draft);
    // The third post is refused.
    int seen = 0;
    // The refused call uses up a number as well. Calls one and two return 701 and 702, call three
    // gets the 400, and the resumed posts are calls four and five, with ids 704 and 705.
    x.on("POST", "/2/tweets", [&seen](const test::RecordedRequest&) {
        ++seen;
        return seen == 3 ? test::answer(400, R"({"error":{"code":"duplicate"}})")
                         : test::answer(201, QStringLiteral(R"({"data":{"id":"%1"}})").arg(700 + seen).toUtf8());
    });
    EXPECT_EQ(errorOf([&] { publish(*run, plan); }), "The social service returned HTTP 400.");
    WorkspaceRecord receipt = receiptsOf(draft.id()).first();
    EXPECT_EQ(receipt["status"], "partial");
    EXPECT_EQ(receipt.fields["steps"].toArray().size(), 2);

    // The same plan posts only the third and fourth, the third answering the second.
    const WorkspaceRecord resumed = publish(*run, review(*run, stored(draft.id())));
    // Resuming continues the receipt that is already there instead of opening a second one, so the
    // two confirmed steps and the two new ones add up to four.
    EXPECT_EQ(resumed.id(), receipt.id());
    EXPECT_EQ(resumed["status"], "published");
    EXPECT_EQ(resumed.fields["steps"].toArray().size(), 4);
    const auto sent = posts();
    // Three requests from the first run, the refused one included, and two from the resumed run.
    // The fourth request is the third post again, so it has to answer 702, the last confirmed id.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(replyTarget(sent[3]), "702");

    // A server error after the service read the post: uncertain, and no new attempt.
    test::fakeXPostsAnswer(x);
    const WorkspaceRecord second = threadDraft(2);
    x.failNext("POST", "/2/tweets", test::Fault::serverError);
    EXPECT_EQ(errorOf([&] { publish(*run, review(*run, second)); }), "The social service returned HTTP 503.");
    EXPECT_EQ(receiptsOf(second.id()).first()["status"], "uncertain");
    EXPECT_EQ(posts().size(), 6u) << "the service saw the post";
    // Puts the draft back to "ready" by hand, so its own schedule no longer stands in the way.
    // What blocks the retry is then the uncertain receipt.
    WorkspaceRecord retried = stored(second.id());
    QJsonObject schedule = retried.schedule();
    schedule.insert("status", "ready");
    retried.fields.insert("schedule", schedule);
    putRecord(retried);
    // Review and publish both run inside errorOf, so the refusal may come from either one.
    EXPECT_EQ(errorOf([&] { publish(*run, review(*run, stored(second.id()))); }),
              "This post already went out or has an unresolved publishing attempt. Check the account before retrying.");
    EXPECT_EQ(posts().size(), 6u);
}

TEST_F(PublishRun, AConfirmedStepWhoseWriteFailedIsNeverPostedAgain)
{
    // As a failed final write leaves them: the step is in the record, the status is partial.
    const auto leftPartial = [&](const SocialPublishPlan& plan, int steps) {
        // The made-up ids start at 900, unlike anything the steps or the fake server of this test
        // are expected to hand out, so a step that was kept can be told from a new one.
        QJsonArray confirmed;
        for (int i = 0; i < steps; ++i)
            confirmed.append(QJsonObject{{"id", QString::number(900 + i)}, {"url", "https://x.com/i/web/status/900"}, {"at", "2026-01-01T00:00:00.000Z"}});
        // Draft, platform and fingerprint are copied from the plan, so the receipt belongs to
        // exactly this plan and not to an earlier version of the draft.
        put("publication", {{"draftId", plan.draftID}, {"platform", rawValue(plan.platform)}, {"status", "partial"},
                            {"fingerprint", plan.fingerprint}, {"steps", confirmed}, {"error", "The workspace is unavailable."}},
            projectID);
    };

    auto run = publisher();
    SocialPublishOptions books;
    books.subreddit = QStringLiteral("books");
    const WorkspaceRecord reddit = postDraft({{"platform", "reddit"}, {"format", "post"}});
    const SocialPublishPlan redditPlan = review(*run, reddit, books);
    // Written after the review, so the plan knows nothing of it: publish has to look for earlier
    // receipts itself.
    leftPartial(redditPlan, 1);
    const WorkspaceRecord redditReceipt = publish(*run, redditPlan);
    EXPECT_EQ(redditReceipt["status"], "published");
    EXPECT_EQ(singleStepCalls, 0) << "the Reddit post went out already";
    // The id is still the 900 from the left-over receipt; a second run of the step would have
    // brought "t3_abc".
    EXPECT_EQ(redditReceipt.fields["steps"].toArray().first().toObject()["id"], "900");
    EXPECT_EQ(stored(reddit.id()).scheduleStatus(), "posted");

    const WorkspaceRecord thread = threadDraft(2);
    const SocialPublishPlan threadPlan = review(*run, thread);
    // Both posts of the two-post thread are confirmed, so nothing is left to send and the run only
    // has to finish the record.
    leftPartial(threadPlan, 2);
    EXPECT_EQ(publish(*run, threadPlan)["status"], "published");
    EXPECT_TRUE(posts().empty()) << "every post of the thread went out already";
}

} // namespace
