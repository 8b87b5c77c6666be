/*
 * Tests how an X post goes out together with the unpublished articles it links. The review step
 * finds the draft and its articles, prepares a plan and returns nothing when no article is
 * waiting; the publish step takes that review, sends the articles in order and then the post. One
 * fixture replaces the account, the planning, the upload and both ways of sending with fakes
 * steered through its fields, while the workspace records are real. Two tests drive
 * SocialPublisher instead and send nothing. A changed draft or account makes a review unusable.
 */
#include "publishing/SocialPublisher.h"
#include "publishing/WorkspaceXArticles.h"
#include "publishing/x/XArticlePost.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeXService.h"
#include "workspace/PublicationLease.h"

#include <QJsonArray>

using namespace quillmere;
using namespace quillmere::publishing;
using quillmere::test::errorOf;

namespace {

// The fields at the end are both switches and logs for the fakes that flow() builds. The fakes
// hold a pointer to the fixture, so a field changed between two calls takes effect at the next
// one.
class XArticlePosts : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        // The base has to run first, because put() needs the workspace it sets up.
        WorkspaceFixture::SetUp();
        // The post lives in a project other than the one on screen.
        other = put("project", {{"name", "Elsewhere"}}).id();
    }

    // The reference is what a marker such as [[X article: ESS-002]] in a post resolves to, so each
    // test gives its articles different ones. The project is that of the posts, since a marker
    // finds no article of another project.
    WorkspaceRecord article(const QString& title, const QString& reference, const QString& state = "draft")
    {
        return put("article", {{"title", title}, {"body", QString("Body of " + title)}, {"platform", "x"},
                               {"referenceId", reference}, {"state", state}}, other);
    }
    // The opening post links its article by record id, while replies link theirs by a marker in
    // the content. An empty opening means no article is chosen for the first post.
    WorkspaceRecord post(const QString& opening, const QString& content, const QJsonObject& extra = {})
    {
        QJsonObject fields{{"title", "Launch"}, {"content", content}, {"platform", "x"}, {"format", "thread"},
                           {"xArticleID", opening}};
        // Inserting an existing key replaces its value, so extra can override a default as well as
        // add a field.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        return put("draft", fields, other);
    }

    // Each call builds a new flow over the same workspace, so nothing passes from a review to the
    // publishing after it except the review value and the stored records.
    XArticlePost flow()
    {
        XArticlePost::Operations operations;
        operations.authorize = [this]() -> QCoro::Task<ManagedSocialAccount> {
            ++authorized;
            // A copy: GCC moves a member named in co_return.
            const ManagedSocialAccount copy = account;
            co_return copy;
        };
        // The fingerprint is made from the pending ids, so the plan of a review differs from the
        // one prepared once the articles are out: with nothing pending it is just "post with ".
        operations.prepare = [this](WorkspaceRecord draft, ManagedSocialAccount by, QSet<QString> pending)
            -> QCoro::Task<SocialPublishPlan> {
            EXPECT_EQ(by.connectionKey(), account.connectionKey());
            QStringList ids = pending.values();
            // A QSet has no fixed order, so the ids are sorted to make the log and the fingerprint
            // comparable.
            ids.sort();
            prepared << ids;
            SocialPublishPlan plan;
            plan.draftID = draft.id();
            plan.revision = draft["updatedAt"];
            plan.posts = xDraftPosts(draft);
            plan.fingerprint = "post with " + ids.join(',');
            if (withVideo)
                plan.nativeVideo = PostVideo{"/videos/clip.mp4", "clip.mp4", 10, QString(64, 'b')};
            co_return plan;
        };
        operations.publish = [this](SocialPublishPlan plan, bool automatic, PublicationLease* lease,
                                    std::optional<QString> videoID) -> QCoro::Task<WorkspaceRecord> {
            published << plan.fingerprint;
            EXPECT_NE(lease, nullptr) << "the post goes out under the lock its articles went out under";
            EXPECT_EQ(automatic, automaticRun);
            publishedVideo = videoID;
            // The receipt exists only in memory. The tests look at its status and at the logs, not
            // at a stored publication.
            WorkspaceRecord receipt("publication", QJsonObject{{"status", "published"}});
            co_return receipt;
        };
        operations.uploadVideo = [this](PostVideo video, QString token) -> QCoro::Task<QString> {
            EXPECT_EQ(token, "x-token");
            EXPECT_EQ(video.name, "clip.mp4");
            if (videoFails)
                throw WorkspaceError("X couldn’t process the video.");
            co_return QStringLiteral("v-1");
        };
        // Stands in for the article publisher. A title listed in failing throws before anything is
        // written; otherwise the stored article becomes published, which is what takes it out of
        // the pending set when the post is prepared again.
        operations.publishArticle = [this](XArticlePublishPlan plan, PublicationLease* lease) -> QCoro::Task<void> {
            EXPECT_NE(lease, nullptr) << "the article goes out under the post's lock";
            if (failing.contains(plan.title))
                throw WorkspaceError("X didn’t confirm publication. Check your X profile before retrying.");
            WorkspaceRecord done = stored(plan.articleID);
            done.setText("state", "published");
            done.setText("articleURL", "https://x.com/i/web/status/77");
            putRecord(done);
            articlesOut << plan.title;
            // Runs after the article is stored as published and before control returns to the
            // flow, so a test can change a setting exactly between two articles.
            if (afterArticle)
                afterArticle();
            co_return;
        };
        return XArticlePost(*workspace, operations);
    }

    std::optional<XArticlePostReview> review(const WorkspaceRecord& draft)
    {
        return test::await(flow().review(draft));
    }
    // Gives back the message of the refusal, which lets a test compare the whole sentence,
    // including the part that names what already went out.
    QString publishError(const XArticlePostReview& reviewed, bool automatic = false)
    {
        return errorOf([&] { test::await(flow().publish(reviewed, automatic)); });
    }

    ManagedSocialAccount account = test::fakeXAccount();
    QString other;
    int authorized = 0;
    // One entry per call of prepare, holding the sorted ids of the articles still pending at that
    // moment.
    QList<QStringList> prepared;
    QStringList published;
    QStringList articlesOut;
    // Titles of the articles whose publishing should fail.
    QStringList failing;
    std::optional<QString> publishedVideo;
    bool withVideo = false;
    bool automaticRun = false;
    bool videoFails = false;
    std::function<void()> afterArticle;
};

} // namespace

TEST_F(XArticlePosts, AReviewExistsOnlyForAnXPostLinkingAnUnpublishedArticleOfAnyProject)
{
    const WorkspaceRecord a = article("Essay A", "ESS-001");
    const WorkspaceRecord b = article("Essay B", "ESS-002");
    article("Essay C", "ESS-003", "published");
    ASSERT_NE(other, projectID);

    // This post still links an unpublished article, so only its platform can rule the review out.
    // The change is stored too, so the copy passed in and the record agree.
    WorkspaceRecord linkedIn = post(a.id(), "Hi");
    linkedIn.setText("platform", "linkedin");
    putRecord(linkedIn);
    EXPECT_FALSE(review(linkedIn));
    EXPECT_EQ(authorized, 0) << "a post for another platform asks for no account";

    EXPECT_FALSE(review(post("", "No links")));
    // One request for the account shows the order of the checks: the platform is looked at before
    // the account is asked for, the links only afterwards.
    EXPECT_EQ(authorized, 1);

    const WorkspaceRecord thread = post(a.id(), "Opening\n\nSecond\n[[X article: ESS-002]]");
    const std::optional<XArticlePostReview> found = review(thread);
    ASSERT_TRUE(found) << "the draft of a project not on screen is found by its id";
    // The order matters as well as the count: the opening post's article comes first, then the one
    // the reply's marker names, and publishing follows the same order.
    ASSERT_EQ(found->articles.size(), 2);
    EXPECT_EQ(found->articles[0].articleID, a.id());
    EXPECT_EQ(found->articles[1].articleID, b.id());
    EXPECT_EQ(found->articles[0].title, "Essay A");
    EXPECT_EQ(found->articles[0].accountKey, account.connectionKey());
    EXPECT_EQ(found->articles[0].fingerprint.size(), 64);
    EXPECT_EQ(found->accountKey, account.connectionKey());
    QStringList pending{a.id(), b.id()};
    pending.sort();
    EXPECT_EQ(prepared.last(), pending) << "the post is prepared with both articles pending";

    EXPECT_FALSE(review(post("", "Opening\n\nSee\n[[X article: ESS-003]]"))) << "all linked articles are out";
}

// The publisher's own review, as the review sheet and the due-post runner call it.
TEST_F(XArticlePosts, ThePublishersReviewAsksForTheXAccountOnlyForAnXDraft)
{
    const WorkspaceRecord a = article("Essay A", "ESS-001");
    int asked = 0;
    // Both callbacks are traps. The transport fails the test if it is ever used, and the account
    // callback counts its calls before it refuses.
    SocialPublisher publisher(*workspace,
                              SocialTransport([](HttpRequest) -> QCoro::Task<HttpResponse> {
                                  ADD_FAILURE() << "nothing is sent";
                                  co_return HttpResponse();
                              }),
                              [&asked](SocialPlatform) -> QCoro::Task<ManagedSocialAccount> {
                                  ++asked;
                                  throw WorkspaceError(QStringLiteral("Connect X in Connections first."));
                                  // Never reached, but co_return is what makes the lambda a
                                  // coroutine. Without it the error would be thrown by the call
                                  // itself and not when the task is awaited.
                                  co_return ManagedSocialAccount();
                              });
    WorkspaceRecord linkedIn = post(a.id(), "Hi");
    linkedIn.setText("platform", "linkedin");
    putRecord(linkedIn);
    EXPECT_FALSE(test::await(publisher.reviewXArticlePost(linkedIn)));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(errorOf([&] { test::await(publisher.reviewXArticlePost(post(a.id(), "Hi"))); }),
              "Connect X in Connections first.");
    EXPECT_EQ(asked, 1);
}

// The publisher's reviews of X posts on a workspace whose records stay on disk, as the window keeps
// it: the draft and the articles its links name are read by their ids, a link that names no
// available article of the post's project is refused as before, and nothing reads every record.
TEST_F(XArticlePosts, AWorkspaceLeftOnDiskReviewsPostsAndTheirArticlesWithoutReadingEveryRecord)
{
    const WorkspaceRecord a = article("Essay A", "ESS-001");
    const WorkspaceRecord b = article("Essay B", "ESS-002");
    WorkspaceRecord out = article("Essay C", "ESS-003", "published");
    // The address has to be stored, because the plan of a post linking a published article writes
    // it into the text.
    out.setText("articleURL", "https://x.com/i/web/status/77");
    putRecord(out);
    // This article belongs to the project on screen and the posts to the other one, so HER-001
    // exists and still must not resolve for them.
    put("article", {{"title", "Here"}, {"platform", "x"}, {"referenceId", "HER-001"}}, projectID);
    const WorkspaceRecord thread = post(a.id(), "Opening\n\nSecond\n[[X article: ESS-002]]");
    const WorkspaceRecord linkingOut = post("", "Opening\n\nSee\n[[X article: ESS-003]]");
    const WorkspaceRecord broken = post("", "Opening\n\nSee\n[[X article: ESS-404]]");
    const WorkspaceRecord otherProjects = post("", "Opening\n\nSee\n[[X article: HER-001]]");
    // The id given for the opening post is real but belongs to a draft, which tests that the
    // record's kind is checked and not just its existence.
    const WorkspaceRecord wrongOpening = post(thread.id(), "Opening");
    for (int i = 0; i < 20; ++i)
        post("", QStringLiteral("Filler %1").arg(i));
    // Reopens the same folder with records read on demand. Everything above had to be stored
    // before this, and the copies held by the test stay usable because they are plain values.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    SocialPublisher publisher(*workspace,
                              SocialTransport([](HttpRequest) -> QCoro::Task<HttpResponse> {
                                  ADD_FAILURE() << "nothing is sent";
                                  co_return HttpResponse();
                              }),
                              [this](SocialPlatform) -> QCoro::Task<ManagedSocialAccount> {
                                  const ManagedSocialAccount copy = account;
                                  co_return copy;
                              });
    const auto planError = [&](const WorkspaceRecord& draft) {
        return errorOf([&] { test::await(publisher.review(draft, {})); });
    };

    const std::optional<XArticlePostReview> found = test::await(publisher.reviewXArticlePost(thread, account));
    ASSERT_TRUE(found);
    ASSERT_EQ(found->articles.size(), 2);
    EXPECT_EQ(found->articles[0].articleID, a.id());
    EXPECT_EQ(found->articles[1].articleID, b.id());
    const QString pending = XPostArticleLinks::pendingURL();
    // Each link becomes a placeholder address on its own line until its article is out. The
    // opening gets one from its xArticleID, and in the second post the marker itself is replaced.
    EXPECT_EQ(found->post.posts, (QStringList{"Opening\n" + pending, "Second\n" + pending}));

    EXPECT_FALSE(test::await(publisher.reviewXArticlePost(linkingOut, account))) << "its article is out";
    const QString published = "https://x.com/i/web/status/77";
    // The post has no opening article of its own, yet its first part is expected to end in the
    // same address as the reply that links Essay C.
    EXPECT_EQ(test::await(publisher.review(linkingOut, {})).posts,
              (QStringList{"Opening\n" + published, "See\n" + published}));
    EXPECT_EQ(planError(broken), "Choose an available X article for this reply.");
    EXPECT_EQ(planError(otherProjects), "Choose an available X article for this reply.");
    EXPECT_EQ(planError(wrongOpening), "Choose an available X article for the opening post.");

    const QList<WorkspaceRecord> replies = xReplyArticles(*workspace, thread, thread["content"]);
    // Only articles linked from replies are listed, so the opening's Essay A is absent. For a
    // marker that resolves to nothing the same call gives an empty list where the review throws.
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].id(), b.id());
    EXPECT_TRUE(xReplyArticles(*workspace, broken, broken["content"]).isEmpty());
    // Checked last, so that it covers every review and lookup above.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(XArticlePosts, AReviewIsRefusedForAChangedDraftAnOpenAttemptOrAnArticleNotReady)
{
    const WorkspaceRecord a = article("Essay A", "ESS-001");
    WorkspaceRecord stale = post(a.id(), "Hi");
    // Only the copy in hand is changed. The stored draft keeps its own time, and that difference
    // is what the review refuses.
    stale.setText("updatedAt", "2020-01-01T00:00:00.000Z");
    EXPECT_EQ(errorOf([&] { review(stale); }), "The post changed. Open the review again.");
    const WorkspaceRecord trashed = post(a.id(), "Hi");
    workspace->trashLibraryItem(trashed);
    EXPECT_EQ(errorOf([&] { review(trashed); }), "The post changed. Open the review again.") << "a draft in Trash";

    const WorkspaceRecord posting = post(a.id(), "Hi", {{"schedule", QJsonObject{{"status", "posting"}}}});
    EXPECT_EQ(errorOf([&] { review(posting); }), "Check the existing X publishing attempt before retrying.");
    const WorkspaceRecord attempted = post(a.id(), "Hi");
    // The draft itself shows no sign of an attempt here; the publication record that points at it
    // is enough to block the review.
    put("publication", {{"draftId", attempted.id()}, {"status", "uncertain"}}, other);
    EXPECT_EQ(errorOf([&] { review(attempted); }), "Check the existing X publishing attempt before retrying.");

    const WorkspaceRecord queued = article("Essay Q", "ESS-009", "queued");
    EXPECT_EQ(errorOf([&] { review(post(queued.id(), "Hi")); }),
              "Choose an unpublished X article. Check any previous publishing attempt before retrying.");
    // Comes last because the account is shared by every later call in the test. These scopes allow
    // reading only.
    account.session.scopes = QStringLiteral("tweet.read users.read");
    EXPECT_EQ(errorOf([&] { review(post(a.id(), "Hi")); }), "Reconnect X in Connections with permission to publish.");
}

TEST_F(XArticlePosts, PublishingSendsTheArticlesThenThePostWithTheVideoUnderOneLock)
{
    withVideo = true;
    const WorkspaceRecord a = article("Essay A", "ESS-001");
    const WorkspaceRecord b = article("Essay B", "ESS-002");
    const std::optional<XArticlePostReview> reviewed = review(post(a.id(), "One\n\nTwo\n[[X article: ESS-002]]"));
    ASSERT_TRUE(reviewed);
    const WorkspaceRecord receipt = test::await(flow().publish(*reviewed, false));
    EXPECT_EQ(receipt["status"], "published");
    EXPECT_EQ(articlesOut, (QStringList{"Essay A", "Essay B"}));
    EXPECT_EQ(prepared.last(), QStringList()) << "the post is prepared again with every link real";
    // The fingerprint ends after the space because no id was pending, which proves that the plan
    // sent is the second one and not the reviewed one.
    EXPECT_EQ(published, QStringList{"post with "});
    EXPECT_EQ(publishedVideo, "v-1");
    // The lock was let go at the end.
    EXPECT_NO_THROW(workspace->claimPublication());
}

TEST_F(XArticlePosts, AFailureAfterAnArticleWentOutNamesWhatWentOut)
{
    const WorkspaceRecord a = article("Essay A", "ESS-001");
    const WorkspaceRecord b = article("Essay B", "ESS-002");
    // A schedule that is merely queued does not block a review, unlike one in the state posting.
    const WorkspaceRecord thread = post(a.id(), "One\n\nTwo\n[[X article: ESS-002]]", {{"schedule", QJsonObject{{"status", "queued"}}}});
    const std::optional<XArticlePostReview> reviewed = review(thread);
    ASSERT_TRUE(reviewed);
    const QString refused = "X didn’t confirm publication. Check your X profile before retrying.";
    const QString partly = "Published on X: Essay A. The remaining items need attention. ";

    failing = {"Essay A"};
    EXPECT_EQ(publishError(*reviewed), refused) << "nothing went out: the sentence stays as it was";
    EXPECT_TRUE(articlesOut.isEmpty());

    // The same review is used again: the first run failed before it changed anything, so it still
    // matches the workspace. This time Essay A goes out and the second article fails.
    failing = {"Essay B"};
    EXPECT_EQ(publishError(*reviewed), partly + refused);
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(stored(a.id())["state"], "published") << "nothing is rolled back";

    // The article that went out is no longer part of a new review; switching automatic posting
    // off after the next article stops the post.
    failing.clear();
    // Emptied so that the last check counts only the articles of the automatic run.
    articlesOut.clear();
    article("Essay C", "ESS-003");
    const WorkspaceRecord later = post("", "One\n\nTwo\n[[X article: ESS-002]]\n\nThree\n[[X article: ESS-003]]",
                                       {{"schedule", QJsonObject{{"status", "queued"}}}});
    workspace->set("autoPost", true);
    const std::optional<XArticlePostReview> automatic = review(later);
    ASSERT_TRUE(automatic);
    ASSERT_EQ(automatic->articles.size(), 2);
    // The setting is on when publishing starts and goes off as soon as Essay B is out. The check
    // between articles then stops the run before Essay C, and the message still names what was
    // published.
    afterArticle = [this] { workspace->set("autoPost", false); };
    EXPECT_EQ(publishError(*automatic, true),
              "Published on X: Essay B. The remaining items need attention. "
              "Automatic posting is paused or this post was unscheduled.");
    EXPECT_EQ(articlesOut, QStringList{"Essay B"});
}

TEST_F(XArticlePosts, NothingGoesOutWhenTheAccountOrPostChangedOrTheVideoFails)
{
    const WorkspaceRecord a = article("Essay A", "ESS-001");
    const WorkspaceRecord thread = post(a.id(), "Hi");
    const std::optional<XArticlePostReview> reviewed = review(thread);
    ASSERT_TRUE(reviewed);
    const QString changed = "The post, article or X account changed. Open the review again.";

    // The time of connecting is part of the connection key, so the same account connected again no
    // longer matches the review.
    account.connectedAt = QStringLiteral("2026-02-01T00:00:00.000Z");
    EXPECT_EQ(publishError(*reviewed), changed) << "a reconnected account";
    // Put back so that the next refusal can only come from the edited post.
    account.connectedAt = QStringLiteral("2026-01-01T00:00:00.000Z");

    WorkspaceRecord edited = stored(thread.id());
    edited.setText("title", "Launch, edited");
    edited.setText("updatedAt", "2030-01-01T00:00:00.000Z");
    putRecord(edited);
    EXPECT_EQ(publishError(*reviewed), changed);

    // Set before the review, so that the reviewed plan already contains the video.
    withVideo = true;
    videoFails = true;
    const std::optional<XArticlePostReview> video = review(post(a.id(), "Hi"));
    ASSERT_TRUE(video);
    EXPECT_EQ(publishError(*video), "X couldn’t process the video.");
    // The video is uploaded before the first article is sent, since an article can't be taken back
    // if the upload then fails.
    EXPECT_TRUE(articlesOut.isEmpty());
    EXPECT_TRUE(published.isEmpty());
}
