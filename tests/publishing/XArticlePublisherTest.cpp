// Publishing an X article against a fake X: the two requests and the phases they leave, each
// outcome X can give (failed where X surely did nothing, uncertain wherever it may have acted),
// the checks that refuse an outdated plan before anything is written, and the workspace side: the
// publication record, the article's mirror fields and the phone's queue.

#include "publishing/WorkspaceXArticles.h"
#include "publishing/x/XArticlePublisher.h"

#include "platform/http/HttpClient.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeXService.h"
#include "model/XThreadText.h"
#include "workspace/PublicationLease.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace quillmere;
using namespace quillmere::publishing;
using quillmere::test::errorOf;

namespace {

// The refusal for a plan that no longer matches the stored article or the connected account.
const QString changed = QStringLiteral("The article or X account changed. Review it again before publishing.");
// Used when X's answer to the first request gives no usable draft id, so a draft may exist there
// that the workspace can't name.
const QString draftUnconfirmed = QStringLiteral("X didn’t confirm the article draft. Check Articles on X before retrying.");
// Thrown when a plan is built, before any attempt starts, for an article whose state is published
// or uncertain.
const QString notADraft =
    QStringLiteral("Choose an unpublished X article. Check any previous publishing attempt before retrying.");

// Runs the real publisher over a real HTTP client against a fake X. Tests choose X's answers
// first, build a plan from an article and the account, publish it, and then compare the outcome,
// the requests X received and the stored records.
class XArticlePublishing : public test::WorkspaceFixture {
protected:
    WorkspaceRecord article(const QString& title = QStringLiteral("The harbour"))
    {
        return put("article", {{"title", title}, {"body", "# Harbour\n\nThe **pier** reopened."}, {"platform", "x"},
                               {"state", "draft"}},
                   projectID);
    }

    // The account is read each time the publisher asks for it, not when the plan is built. A test
    // can therefore change it in between to act out a reconnection. Each call gives a new
    // publisher, so a retry can only know what the workspace stored.
    XArticlePublisher publisher()
    {
        return XArticlePublisher(*workspace, SocialTransport(client), [this]() -> QCoro::Task<ManagedSocialAccount> {
            const ManagedSocialAccount copy = account;
            co_return copy;
        });
    }

    // Either record is set or error holds the message. The uncertain flag comes from the social
    // request error and stays false for other refusals, which are raised before X could have
    // acted.
    struct Outcome {
        QString error;
        bool uncertain = false;
        std::optional<WorkspaceRecord> record;
    };
    Outcome publish(const XArticlePublishPlan& plan, bool fromAgent = false)
    {
        Outcome outcome;
        try {
            outcome.record = test::await(publisher().publish(plan, fromAgent));
        } catch (const SocialRequestError& error) {
            // This type is handled on its own because it alone tells whether X may have acted. The
            // general handler below has just a message to give.
            outcome.error = error.message();
            outcome.uncertain = error.uncertain();
        } catch (const std::exception& error) {
            outcome.error = errorDescription(error);
        }
        return outcome;
    }

    // The article's one publication record, as stored.
    std::optional<WorkspaceRecord> recordOf(const QString& articleID) const
    {
        // Reloads first, so that the checks look at what was stored and not at what an earlier
        // step left in memory.
        workspace->reload();
        std::optional<WorkspaceRecord> found;
        for (const WorkspaceRecord& record : ofKind("publication")) {
            if (record["draftId"] == articleID) {
                // A second record for the article is reported here without ending the search, and
                // the later one is returned.
                EXPECT_FALSE(found) << "one record per article";
                found = record;
            }
        }
        return found;
    }

    // Counts over the whole life of the fake, not for the last attempt, so a test with a retry
    // expects the sum of both.
    int sent(const QString& path) const
    {
        int count = 0;
        for (const test::RecordedRequest& request : x.requests())
            count += request.method == "POST" && request.path == path ? 1 : 0;
        return count;
    }
    // The path carries the id of the draft X holds, which is different from the id of the post
    // that publishing creates.
    static QString publishPath(const QString& id = test::FakeXService::articleDraftID)
    {
        return QStringLiteral("/2/articles/%1/publish").arg(id);
    }

    test::FakeXService x;
    // Has to be declared after the fake, because members are built in order and the client takes
    // its endpoints from it.
    HttpClient client{x.endpoints()};
    ManagedSocialAccount account = test::fakeXAccount();
};

TEST_F(XArticlePublishing, TheArticleGoesOutInTwoRequestsAndThePublishedRecordShowsOnTheArticle)
{
    x.answerArticleDraft();
    x.answerArticlePublish();
    // Set before the plan is built, since the plan takes the account name, with an @ in front,
    // when it is constructed.
    account.username = QStringLiteral("harbourwriter");
    const WorkspaceRecord item = article();
    const XArticlePublishPlan plan(item, account);
    EXPECT_EQ(plan.accountName, "@harbourwriter");
    // The key joins the account id and the time of connecting, here 9 and
    // 2026-01-01T00:00:00.000Z. Connecting the same account again changes the second half and so
    // the key.
    EXPECT_EQ(plan.accountKey, "9:2026-01-01T00:00:00.000Z");
    EXPECT_EQ(plan.fingerprint.size(), 64);

    const Outcome outcome = publish(plan);
    ASSERT_TRUE(outcome.record) << outcome.error.toStdString();
    const WorkspaceRecord record = *outcome.record;
    EXPECT_EQ(record["status"], "published");
    EXPECT_EQ(record["phase"], "published");
    EXPECT_EQ(record["contentKind"], "article");
    EXPECT_EQ(record["remoteArticleId"], test::FakeXService::articleDraftID);
    EXPECT_EQ(record["accountId"], plan.accountKey);
    EXPECT_EQ(record["fingerprint"], plan.fingerprint);
    const QJsonArray steps = record.fields.value("steps").toArray();
    ASSERT_EQ(steps.size(), 1);
    // The step names the post that X created, while remoteArticleId above names the draft. Only
    // the post's id leads to a public address.
    EXPECT_EQ(steps[0]["id"], test::FakeXService::articlePostID);
    EXPECT_TRUE(steps[0]["url"].toString().endsWith("/i/web/status/" + test::FakeXService::articlePostID));
    EXPECT_TRUE(steps[0]["url"].toString().startsWith("https://"));
    EXPECT_EQ(steps[0]["at"].toString(), record["publishedAt"]);

    const std::vector<test::RecordedRequest> requests = x.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/2/articles/draft");
    // The plan's payload is sent unchanged, so what was reviewed is what X gets. The second
    // request has no body, as its path already names the draft.
    EXPECT_EQ(QJsonDocument::fromJson(requests[0].body).object(), plan.payload) << "the reviewed document goes out";
    EXPECT_EQ(requests[1].path, publishPath());
    EXPECT_TRUE(requests[1].body.isEmpty());
    for (const test::RecordedRequest& request : requests)
        EXPECT_EQ(request.header("authorization"), "Bearer x-token");

    const WorkspaceRecord after = stored(item.id());
    EXPECT_EQ(after["state"], "published");
    // The article repeats the outcome of its publication record, so that the status and the
    // address can be shown from the article alone. Both have to agree, including the time.
    EXPECT_EQ(after["articlePublicationStatus"], "published");
    EXPECT_EQ(after["articlePublicationId"], record.id());
    EXPECT_EQ(after["articleURL"], steps[0]["url"].toString());
    EXPECT_EQ(after["articlePublishedAt"], record["publishedAt"]);
    EXPECT_EQ(after["updatedAt"], item["updatedAt"]) << "an open editor of the article must not turn stale";

    EXPECT_EQ(errorOf([&] { XArticlePublishPlan(after, account); }), notADraft);
}

TEST_F(XArticlePublishing, EachAnswerOfXLeavesTheAttemptFailedOnlyWhereXSurelyDidNothing)
{
    // One answer of X and what it should leave behind. The phase names the request at which the
    // attempt stopped, and publishSent says whether the second request was made at all.
    struct Case {
        const char* what;
        std::function<void(test::FakeXService&)> answers;
        QString status;
        QString phase;
        QString error;
        bool publishSent;
    };
    // Lets the first request succeed, so that the case is about the answer to the second.
    const auto draftThen = [](const QString& name, int status) {
        return [name, status](test::FakeXService& fake) {
            fake.answerArticleDraft();
            fake.answerArticlePublish(name, status);
        };
    };
    // A refusal such as 401, 403 or 429 means X did nothing, and the attempt is failed. A 500 or
    // 503, a lost connection or an answer without a usable id leaves open whether X acted, and the
    // attempt is uncertain. The first three ids are a letter, a length and a type that the
    // publisher won't put into a path, so the publish request is not sent.
    const QList<Case> cases{
        {"a draft id with a letter", [](auto& f) { f.answerArticleDraft("articles-draft-letter-id.json"); }, "uncertain",
         "creatingDraft", draftUnconfirmed, false},
        {"a draft id of twenty digits", [](auto& f) { f.answerArticleDraft("articles-draft-long-id.json"); }, "uncertain",
         "creatingDraft", draftUnconfirmed, false},
        {"a draft id as a number", [](auto& f) { f.answerArticleDraft("articles-draft-number-id.json"); }, "uncertain",
         "creatingDraft", draftUnconfirmed, false},
        {"the draft request meets 503", [](auto& f) { f.answerArticleDraft("articles-402.json", 503); }, "uncertain",
         "creatingDraft", "The social service returned HTTP 503.", false},
        {"the draft request meets 403", [](auto& f) { f.answerArticleDraft("articles-402.json", 403); }, "failed",
         "creatingDraft",
         "X declined Article access. Check that this account can publish Articles and the connection has posting "
         "permission. Your draft is safe.",
         false},
        {"the draft connection drops",
         [](auto& f) {
             f.answerArticleDraft();
             // The answer is set as well, but the fault takes the connection away before the
             // publisher can read it.
             f.failNext("POST", "/2/articles/draft", test::Fault::dropConnection);
         },
         "uncertain", "creatingDraft", "The connection ended during publishing. Check the account before trying again.",
         false},
        {"no post id", draftThen("articles-published-no-post.json", 200), "uncertain", "publishingArticle",
         "X didn’t confirm publication. Check your X profile before retrying.", true},
        {"publishing meets 401", draftThen("articles-402.json", 401), "failed", "publishingArticle",
         "Reconnect your X account in Connections, then review the article again.", true},
        {"publishing meets 429", draftThen("articles-402.json", 429), "failed", "publishingArticle",
         "The platform reached a rate limit. Wait before retrying.", true},
        {"publishing meets 500", draftThen("articles-402.json", 500), "uncertain", "publishingArticle",
         "The social service returned HTTP 500.", true},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        // New answers replace those of the case before, as the same fake serves the whole list.
        entry.answers(x);
        // Marks where this case starts, because the fake keeps the requests of the earlier ones.
        // With two requests before it, only those from index 2 on are counted below.
        const size_t before = x.requests().size();
        // Every case gets its own article, since an uncertain attempt would block the next case on
        // a shared one.
        const WorkspaceRecord item = article(QString::fromLatin1(entry.what));
        const Outcome outcome = publish(XArticlePublishPlan(item, account));
        EXPECT_EQ(outcome.error, entry.error);
        EXPECT_EQ(outcome.uncertain, entry.status == QLatin1String("uncertain"));
        const std::optional<WorkspaceRecord> record = recordOf(item.id());
        ASSERT_TRUE(record);
        EXPECT_EQ((*record)["status"], entry.status);
        EXPECT_EQ((*record)["phase"], entry.phase);
        EXPECT_EQ((*record)["error"], entry.error);
        size_t publishes = 0;
        const std::vector<test::RecordedRequest> requests = x.requests();
        for (size_t index = before; index < requests.size(); ++index)
            publishes += requests[index].path.endsWith(QLatin1String("/publish")) ? 1 : 0;
        EXPECT_EQ(publishes, entry.publishSent ? 1u : 0u);

        const WorkspaceRecord after = stored(item.id());
        // A failed attempt puts the article back to draft, so it can be reviewed and tried again.
        // An uncertain one keeps its own state, because a retry could publish the same text twice.
        EXPECT_EQ(after["state"], entry.status == QLatin1String("failed") ? "draft" : "uncertain");
        EXPECT_EQ(after["articlePublicationStatus"], entry.status);
        EXPECT_EQ(after["articlePublicationError"], entry.error);
        if (entry.status == QLatin1String("uncertain")) {
            EXPECT_EQ(errorOf([&] { XArticlePublishPlan(after, account); }), notADraft)
                << "an uncertain attempt waits for the writer";
        }
    }
}

TEST_F(XArticlePublishing, ARetryAfterAFailedPublishPublishesTheDraftXAlreadyHolds)
{
    x.answerArticleDraft();
    // Only the second request fails, so by then X already holds a draft of the article.
    x.answerArticlePublish("articles-402.json", 402);
    const WorkspaceRecord item = article();
    const XArticlePublishPlan plan(item, account);
    const Outcome first = publish(plan);
    EXPECT_EQ(first.error, "X requires API credits to publish this article. Add credits in the X Developer Console, then "
                           "retry. Your draft is safe.");
    EXPECT_FALSE(first.uncertain);
    const WorkspaceRecord failed = *recordOf(item.id());
    EXPECT_EQ(failed["status"], "failed");
    EXPECT_EQ(failed["phase"], "publishingArticle");
    // The draft's id is kept in the failed record. The retry below depends on it to skip the first
    // request.
    EXPECT_EQ(failed["remoteArticleId"], test::FakeXService::articleDraftID);
    EXPECT_EQ(stored(item.id())["state"], "draft");

    x.answerArticlePublish();
    // The plan is built again from the stored article. The text and the account are the same, so
    // it matches the failed record, which is then carried on instead of a new one being made.
    const Outcome second = publish(XArticlePublishPlan(stored(item.id()), account));
    ASSERT_TRUE(second.record) << second.error.toStdString();
    EXPECT_EQ(second.record->id(), failed.id()) << "the failed record of the same plan is reused";
    EXPECT_EQ((*second.record)["status"], "published");
    // Over both attempts there is one request to create the draft and two to publish it, the
    // refused one and the one that worked.
    EXPECT_EQ(sent("/2/articles/draft"), 1) << "X's draft is never created twice";
    EXPECT_EQ(sent(publishPath()), 2);
}

// A retry and a refused attempt on a workspace whose records stay on disk, as the window keeps
// it: the article's attempts are found before the transaction and read again inside it, the
// failed record of the same plan is reused, an open one refuses, and nothing reads every record.
TEST_F(XArticlePublishing, AWorkspaceLeftOnDiskRetriesAndRefusesAttemptsWithoutReadingEveryRecord)
{
    x.answerArticleDraft();
    x.answerArticlePublish("articles-402.json", 402);
    const WorkspaceRecord item = article();
    ASSERT_FALSE(publish(XArticlePublishPlan(item, account)).error.isEmpty());
    const WorkspaceRecord failed = *recordOf(item.id());
    const WorkspaceRecord open = article("Open attempt");
    // The article itself still says draft, so a plan can be built for it. The refusal has to come
    // from this open publication record when publishing starts.
    put("publication", {{"contentKind", "article"}, {"draftId", open.id()}, {"status", "uncertain"}}, projectID);
    for (int i = 0; i < 20; ++i)
        put("draft", {{"title", "Filler"}, {"content", "Text"}, {"platform", "x"}}, projectID);
    // From here on records are read on demand. The failed attempt above was made by the earlier
    // workspace object, so the retry can find it only in the files.
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    // Looks one record up by its id. A missing one becomes an empty record, so a check on its
    // fields fails with a message instead of a crash.
    const auto storedNow = [this](const QString& id) { return workspace->storedRecord(id).value_or(WorkspaceRecord()); };

    x.answerArticlePublish();
    const Outcome retried = publish(XArticlePublishPlan(storedNow(item.id()), account));
    ASSERT_TRUE(retried.record) << retried.error.toStdString();
    EXPECT_EQ(retried.record->id(), failed.id()) << "the failed record of the same plan is reused";
    EXPECT_EQ(storedNow(failed.id())["status"], "published");
    EXPECT_EQ(storedNow(item.id())["state"], "published");
    EXPECT_EQ(sent("/2/articles/draft"), 1) << "X's draft is never created twice";
    EXPECT_EQ(publish(XArticlePublishPlan(open, account)).error,
              "Check the existing X Article publishing attempt before retrying.");
    // The failed and the repeated request make two; the refused attempt adds none.
    EXPECT_EQ(sent(publishPath()), 2);
    // Has to stay after the lookups and both attempts, as it speaks for all of them.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(XArticlePublishing, AnOutdatedPlanOrAForbiddenAttemptWritesNothingAndSendsNothing)
{
    // X would accept everything here, so if a refusal came too late the request would go through
    // and show up in the fake's log.
    x.answerArticleDraft();
    x.answerArticlePublish();
    // Looks for traces in three places: the publication records, the article's state and the
    // requests. The request log covers the whole test, so a request sent in an earlier block would
    // be noticed too.
    const auto nothingWritten = [&](const WorkspaceRecord& item) {
        EXPECT_FALSE(recordOf(item.id()));
        EXPECT_EQ(stored(item.id())["state"], "draft");
        EXPECT_TRUE(x.requests().empty());
    };
    {
        SCOPED_TRACE("edited after the review");
        const WorkspaceRecord item = article("Edited");
        const XArticlePublishPlan plan(item, account);
        WorkspaceRecord edited = stored(item.id());
        edited.setText("body", "A new text.");
        // Saves as an editor would, after the plan was made. The plan still holds the old text and
        // must not go out.
        workspace->save(edited);
        EXPECT_EQ(publish(plan).error, changed);
        nothingWritten(item);
    }
    {
        SCOPED_TRACE("X reconnected after the review");
        const WorkspaceRecord item = article("Reconnected");
        const XArticlePublishPlan plan(item, account);
        account.connectedAt = QStringLiteral("2026-02-01T00:00:00.000Z");
        EXPECT_EQ(publish(plan).error, changed);
        // Restored at once, because the blocks that follow build their plans and publish with the
        // same account.
        account = test::fakeXAccount();
        nothingWritten(item);
    }
    {
        SCOPED_TRACE("an agent while agent posting is off");
        const WorkspaceRecord item = article("Agent");
        // Agents are switched on in general, which shows that posting at once needs a permission
        // of its own.
        workspace->set(QStringLiteral("mcpEnabled"), true);
        EXPECT_EQ(publish(XArticlePublishPlan(item, account), true).error,
                  "Immediate agent posting is off in Quillmere Settings.");
        nothingWritten(item);
    }
    {
        SCOPED_TRACE("another attempt holds the lock");
        const WorkspaceRecord item = article("Locked");
        // Held until the end of this block and then let go, so the next block meets its own
        // refusal and not this lock.
        const PublicationLease held = workspace->claimPublication();
        EXPECT_EQ(publish(XArticlePublishPlan(item, account)).error, "Wait for the current publishing attempt to finish.");
        nothingWritten(item);
    }
    {
        SCOPED_TRACE("a draft article with an attempt still open");
        const WorkspaceRecord item = article("Open attempt");
        put("publication", {{"contentKind", "article"}, {"draftId", item.id()}, {"status", "uncertain"}});
        EXPECT_EQ(publish(XArticlePublishPlan(item, account)).error,
                  "Check the existing X Article publishing attempt before retrying.");
        // The usual check doesn't fit here, since it expects no publication record and this block
        // stored one itself. Only the requests are looked at.
        EXPECT_TRUE(x.requests().empty());
    }

    // Scopes: another permission alone refuses, none recorded passes; an empty title is "Untitled".
    const WorkspaceRecord item = article("");
    // The scopes are checked when the plan is built, so none of these lines publishes anything. A
    // list without tweet.write is refused.
    account.session.scopes = QStringLiteral("users.read offline.access");
    EXPECT_EQ(errorOf([&] { XArticlePublishPlan(item, account); }), "Reconnect X in Connections with permission to publish.");
    // A tab between the scopes is accepted like a space.
    account.session.scopes = QStringLiteral("users.read\ttweet.write");
    EXPECT_EQ(XArticlePublishPlan(item, account).title, "Untitled");
    // With no scopes recorded there is nothing to judge by, so the plan is allowed and X decides
    // when the request arrives.
    account.session.scopes = QString();
    EXPECT_EQ(XArticlePublishPlan(item, account).payload.value("title"), "Untitled");
}

// The phone's queue: a request waits on the article until this computer publishes it.
TEST_F(XArticlePublishing, ThePhoneQueueTakesARequestOnceAndPublishesItOrSaysWhyNot)
{
    x.answerArticleDraft();
    x.answerArticlePublish();
    const QString key = account.connectionKey();
    const WorkspaceRecord item = article();
    const QString revision = item["updatedAt"];

    // A request has to name the current revision and an account. An old time or an empty account
    // key is refused, and neither leaves anything on the article, or r1 below could not be queued.
    EXPECT_EQ(errorOf([&] { queueXArticlePublication(*workspace, item.id(), "2020-01-01T00:00:00.000Z", key, "r1"); }),
              "The article changed. Review the latest text before publishing.");
    EXPECT_EQ(errorOf([&] { queueXArticlePublication(*workspace, item.id(), revision, "", "r1"); }),
              "The article changed. Review the latest text before publishing.");
    queueXArticlePublication(*workspace, item.id(), revision, key, "r1");
    // The same request id again is accepted without effect, so a phone may repeat a request whose
    // answer it missed. Another id, r2, is refused while r1 waits.
    queueXArticlePublication(*workspace, item.id(), revision, key, "r1");
    EXPECT_EQ(errorOf([&] { queueXArticlePublication(*workspace, item.id(), revision, key, "r2"); }),
              "This article is already waiting for your computer to publish.");
    WorkspaceRecord queued = stored(item.id());
    EXPECT_EQ(queued.fields.value("articlePublishRequest").toObject(),
              (QJsonObject{{"id", "r1"}, {"revision", revision}, {"account", key}}));
    EXPECT_EQ(queued["articlePublicationStatus"], "queued");
    // Waiting shows in the publication status only. The state stays draft and updatedAt stays as
    // it was, which keeps the queued revision valid.
    EXPECT_EQ(queued["state"], "draft");
    EXPECT_EQ(queued["updatedAt"], revision);

    // A second request for an article whose account was since reconnected.
    const WorkspaceRecord stale = article("Stale account");
    // Queueing accepts this older key, because the account is compared only when the computer
    // works through the queue.
    queueXArticlePublication(*workspace, stale.id(), stale["updatedAt"], "9:2025-01-01T00:00:00.000Z", "r3");

    XArticlePublisher phone = publisher();
    // One pass handles both requests. The refused one is recorded on its article and doesn't keep
    // the other from going out.
    test::await(publishPendingXArticles(*workspace, phone));
    const WorkspaceRecord published = stored(item.id());
    EXPECT_EQ(published["state"], "published");
    EXPECT_FALSE(published.fields.contains("articlePublishRequest"));
    const WorkspaceRecord refused = stored(stale.id());
    EXPECT_EQ(refused["state"], "draft");
    EXPECT_EQ(refused["articlePublicationStatus"], "failed");
    EXPECT_EQ(refused["articlePublicationError"], "The article or connected X account changed. Review it again before publishing.");
    // The request is removed after a refusal as well as after success; otherwise each later pass
    // would try it again.
    EXPECT_FALSE(refused.fields.contains("articlePublishRequest"));
    EXPECT_EQ(sent("/2/articles/draft"), 1);

    // Nothing waits: nothing is sent or written.
    const size_t requests = x.requests().size();
    test::await(publishPendingXArticles(*workspace, phone));
    EXPECT_EQ(x.requests().size(), requests);
    // Compares the whole record, so a second pass may not even rewrite the failed outcome.
    EXPECT_EQ(stored(stale.id()), refused);
}

// The phone's queue on a workspace whose records stay on disk, as the window keeps it: the store
// picks the articles, a request for a changed account is refused and one that finds the lock busy
// waits, as before, a request in Trash is left alone, and nothing reads every record.
TEST_F(XArticlePublishing, AWorkspaceLeftOnDiskLooksThroughThePhoneQueueWithoutReadingEveryRecord)
{
    const WorkspaceRecord item = article();
    queueXArticlePublication(*workspace, item.id(), item["updatedAt"], account.connectionKey(), "r1");
    const WorkspaceRecord stale = article("Stale account");
    queueXArticlePublication(*workspace, stale.id(), stale["updatedAt"], "9:2025-01-01T00:00:00.000Z", "r3");
    WorkspaceRecord binned = article("Binned");
    // Carries the same outdated key as the article above. If the pass looked at it, it would be
    // marked failed, so an unchanged record proves that it was passed over.
    queueXArticlePublication(*workspace, binned.id(), binned["updatedAt"], "9:2025-01-01T00:00:00.000Z", "r4");
    binned = stored(binned.id());
    binned.setText("trashedAt", workspaceTimestamp(workspace->now()));
    binned = putRecord(binned);
    const WorkspaceRecord quiet = article("No request");
    for (int i = 0; i < 20; ++i)
        put("draft", {{"title", "Filler"}, {"content", "Text"}, {"platform", "x"}}, projectID);
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    const auto storedNow = [this](const QString& id) { return workspace->storedRecord(id).value_or(WorkspaceRecord()); };
    // Taken from the reopened workspace before the pass, to be compared field by field afterwards.
    const WorkspaceRecord waiting = storedNow(item.id());

    XArticlePublisher phone = publisher();
    {
        // The braces end the lease right after the pass, so the lock is busy only while the queue
        // is worked through.
        const PublicationLease held = workspace->claimPublication();
        test::await(publishPendingXArticles(*workspace, phone));
    }
    EXPECT_EQ(storedNow(item.id()), waiting) << "the lock was busy";
    // The outdated request is refused although the lock is busy: the account can be compared
    // without it, and only publishing has to wait.
    EXPECT_EQ(storedNow(stale.id())["articlePublicationStatus"], "failed");
    EXPECT_EQ(storedNow(stale.id())["articlePublicationError"],
              "The article or connected X account changed. Review it again before publishing.");
    EXPECT_FALSE(storedNow(stale.id()).fields.contains("articlePublishRequest"));
    EXPECT_EQ(storedNow(binned.id()), binned);
    EXPECT_EQ(storedNow(quiet.id()), quiet);
    // Nothing was set up for X to answer, and nothing should ask: one request waits, one is
    // refused, one is in Trash and one article has none.
    EXPECT_TRUE(x.requests().empty());
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(XArticlePublishing, APhoneRequestThatFindsTheLockBusyStaysQueued)
{
    x.answerArticleDraft();
    x.answerArticlePublish();
    const WorkspaceRecord item = article();
    queueXArticlePublication(*workspace, item.id(), item["updatedAt"], account.connectionKey(), "r1");
    XArticlePublisher phone = publisher();
    {
        const PublicationLease held = workspace->claimPublication();
        test::await(publishPendingXArticles(*workspace, phone));
    }
    const WorkspaceRecord waiting = stored(item.id());
    // A busy lock is no failure. The request and its status stay as they were, so the writer
    // doesn't have to ask again on the phone.
    EXPECT_EQ(waiting["articlePublicationStatus"], "queued");
    EXPECT_EQ(waiting.fields.value("articlePublishRequest").toObject().value("id"), "r1");
    EXPECT_TRUE(x.requests().empty());

    // The lease ended with the block above, so this pass can take the lock.
    test::await(publishPendingXArticles(*workspace, phone));
    EXPECT_EQ(stored(item.id())["state"], "published") << "the next sync publishes it";
}

TEST_F(XArticlePublishing, SavingAnOlderEditorCopyKeepsThePhoneRequestAndTheLastOutcome)
{
    const WorkspaceRecord item = article();
    // Read before the request is queued, so this copy knows nothing of it, like an editor that was
    // already open.
    const WorkspaceRecord editorCopy = stored(item.id());
    queueXArticlePublication(*workspace, item.id(), item["updatedAt"], account.connectionKey(), "r1");

    WorkspaceRecord edited = editorCopy;
    edited.setText("body", "The pier reopened at dawn.");
    // The save goes through because queueing left updatedAt alone. The text comes from the copy
    // and the publication fields from the stored record.
    const WorkspaceRecord saved = workspace->save(edited);
    EXPECT_EQ(saved["body"], "The pier reopened at dawn.");
    EXPECT_EQ(stored(item.id()).fields.value("articlePublishRequest").toObject().value("id"), "r1");
    EXPECT_EQ(stored(item.id())["articlePublicationStatus"], "queued");

    // A failed attempt's outcome stays too, and a copy cannot forge one.
    WorkspaceRecord failed = stored(item.id());
    // Writes a failed outcome straight into the record, the way it looks after a refused request,
    // without running an attempt.
    failed.fields.remove("articlePublishRequest");
    failed.setText("articlePublicationStatus", "failed");
    failed.setText("articlePublicationError", "X declined.");
    putRecord(failed);
    WorkspaceRecord older = stored(item.id());
    // This copy is wrong in both directions: it lacks the stored outcome and carries a request
    // that was never queued. Saving has to bring back the one and drop the other.
    older.fields.remove("articlePublicationStatus");
    older.fields.remove("articlePublicationError");
    older.fields.insert("articlePublishRequest", QJsonObject{{"id", "forged"}});
    workspace->save(older);
    const WorkspaceRecord after = stored(item.id());
    EXPECT_EQ(after["articlePublicationStatus"], "failed");
    EXPECT_EQ(after["articlePublicationError"], "X declined.");
    EXPECT_FALSE(after.fields.contains("articlePublishRequest"));
}

} // namespace

namespace {

// Covers the links between a post and its articles: making an article from a post, finding the
// articles its replies name and queueing one for publishing. The account and X play no part, so no
// fake service is needed.
class XArticleLinking : public test::WorkspaceFixture {
protected:
    WorkspaceRecord post(const QString& content, const QJsonObject& extra = {})
    {
        QJsonObject fields{{"title", "Launch"}, {"content", content}, {"platform", "x"}, {"format", "thread"}};
        // A key given in extra replaces the default of the same name, which is how a test changes
        // the format or the platform.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        return put("draft", fields, projectID);
    }
    const QString sep = XThreadText::separator;
};

} // namespace

TEST_F(XArticleLinking, ANewArticleTakesTheOpeningPartAndTheSameArticleComesBackTheSecondTime)
{
    const WorkspaceRecord thread = post("The opening." + sep + "The reply.");
    const WorkspaceRecord made = linkedArticleDraft(*workspace, thread);
    // Only the text before the first separator becomes the article, and the reply stays in the
    // post.
    EXPECT_EQ(made["body"], "The opening.");
    EXPECT_EQ(made["title"], "Launch");
    EXPECT_EQ(made["state"], "draft");
    ASSERT_TRUE(thread.referenceID());
    // The article points back to the post by its reference, while the post points to the article
    // by record id, so the link can be followed from both ends.
    EXPECT_EQ(made["sourceContentID"], *thread.referenceID());
    EXPECT_FALSE(made["referenceId"].isEmpty());
    const WorkspaceRecord linked = stored(thread.id());
    EXPECT_EQ(linked["xArticleID"], made.id());
    const qsizetype count = ofKind("article").size();
    // Uses the stored post, which now carries the link. The link leads to the first article, so no
    // second one is made.
    EXPECT_EQ(linkedArticleDraft(*workspace, linked).id(), made.id());
    EXPECT_EQ(ofKind("article").size(), count) << "nothing new the second time";

    // A post that is not a thread is taken whole. The blank line inside it doesn't divide it.
    const WorkspaceRecord single = post("All of it.\n\nStill the one post.", {{"format", "post"}});
    EXPECT_EQ(linkedArticleDraft(*workspace, single)["body"], "All of it.\n\nStill the one post.");

    // A link to an article of another project, to a LinkedIn article or to nothing is replaced.
    const WorkspaceRecord elsewhere = put("article", {{"title", "Elsewhere"}, {"platform", "x"}}, "other-project");
    const WorkspaceRecord linkedIn =
        put("article", {{"title", "Writing"}, {"platform", "linkedin"}, {"writingOnly", true}}, projectID);
    // The last target has no record at all. In each case a new article is made and the post is
    // pointed to it, because the old link names nothing that can be published from this project as
    // an X article.
    for (const QString& target : {elsewhere.id(), linkedIn.id(), QStringLiteral("gone")}) {
        const WorkspaceRecord pointing = post("Opening " + target, {{"xArticleID", target}});
        const WorkspaceRecord replaced = linkedArticleDraft(*workspace, pointing);
        EXPECT_NE(replaced.id(), target);
        EXPECT_EQ(stored(pointing.id())["xArticleID"], replaced.id());
    }
}

// Linking, queueing and failing a request on a workspace whose records stay on disk, as the window
// keeps it: each looks its records up by id, and none reads every record.
TEST_F(XArticleLinking, AWorkspaceLeftOnDiskLinksAndQueuesArticlesWithoutReadingEveryRecord)
{
    const WorkspaceRecord thread = post("The opening." + sep + "The reply.");
    const WorkspaceRecord linkedIn =
        put("article", {{"title", "Writing"}, {"platform", "linkedin"}, {"writingOnly", true}}, projectID);
    const WorkspaceRecord pointing = post("Pointing", {{"xArticleID", linkedIn.id()}});
    const WorkspaceRecord harbour =
        put("article", {{"title", "Harbour"}, {"body", "The pier."}, {"platform", "x"}, {"state", "draft"}}, projectID);
    for (int i = 0; i < 20; ++i)
        post(QStringLiteral("Filler %1").arg(i));
    workspace = std::make_unique<Workspace>(folder.path(), nullptr, Workspace::Opening::onDemand);
    // Fetches a single record by id, so that the checks themselves don't load the whole workspace
    // and spoil the last one.
    const auto listed = [this](const QString& id) { return workspace->listedRecord(id).value_or(WorkspaceRecord()); };

    const WorkspaceRecord made = linkedArticleDraft(*workspace, thread);
    EXPECT_EQ(made["body"], "The opening.");
    EXPECT_EQ(listed(thread.id())["xArticleID"], made.id());
    EXPECT_EQ(linkedArticleDraft(*workspace, listed(thread.id())).id(), made.id());
    const WorkspaceRecord replaced = linkedArticleDraft(*workspace, pointing);
    EXPECT_NE(replaced.id(), linkedIn.id()) << "a LinkedIn article is no X article";
    EXPECT_EQ(listed(pointing.id())["xArticleID"], replaced.id());

    const QString revision = harbour["updatedAt"];
    // The revision is the right one here, so it is the article's platform that leads to the
    // refusal.
    EXPECT_EQ(errorOf([&] { queueXArticlePublication(*workspace, linkedIn.id(), linkedIn["updatedAt"], "key", "r0"); }),
              "The article changed. Review the latest text before publishing.");
    // Any key that isn't empty will do at this point, since queueing doesn't compare it with a
    // connected account.
    queueXArticlePublication(*workspace, harbour.id(), revision, "key", "r1");
    queueXArticlePublication(*workspace, harbour.id(), revision, "key", "r1");
    EXPECT_EQ(errorOf([&] { queueXArticlePublication(*workspace, harbour.id(), revision, "key", "r2"); }),
              "This article is already waiting for your computer to publish.");
    EXPECT_EQ(listed(harbour.id())["articlePublicationStatus"], "queued");
    // Ends the waiting request by hand: the request is removed, and the status and the reason take
    // its place on the article.
    failXArticlePublishRequest(*workspace, harbour.id(), "X declined.");
    const WorkspaceRecord failed = listed(harbour.id());
    EXPECT_EQ(failed["articlePublicationStatus"], "failed");
    EXPECT_EQ(failed["articlePublicationError"], "X declined.");
    EXPECT_FALSE(failed.fields.contains("articlePublishRequest"));
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(XArticleLinking, OnlyTheSavedTextOfAnXPostStillBeingWrittenBecomesAnArticle)
{
    const QString refused = QStringLiteral("Save the current X post text before creating an article.");
    // Keeps the copy from before the edit. The stored text changes below, so this copy no longer
    // shows what is saved.
    const WorkspaceRecord older = post("Before the edit.");
    WorkspaceRecord edited = stored(older.id());
    edited.setText("content", "After the edit.");
    putRecord(edited);
    // Counted before the refusals, so that an article made by any of them would show at the end.
    const qsizetype articles = ofKind("article").size();
    // Besides the outdated copy these are a reply, a text of nothing but white space, posts that
    // are going out, are out or may be out, and a post for another platform. All of them get the
    // same message.
    for (const WorkspaceRecord& item :
         {older, post("Hi", {{"format", "reply"}}), post("  \n ", {{"format", "post"}}),
          post("Out", {{"schedule", QJsonObject{{"status", "posting"}}}}),
          post("Out", {{"schedule", QJsonObject{{"status", "posted"}}}}),
          post("Maybe", {{"schedule", QJsonObject{{"status", "uncertain"}}}}),
          post("Elsewhere", {{"platform", "linkedin"}})})
        EXPECT_EQ(errorOf([&] { linkedArticleDraft(*workspace, item); }), refused) << item["content"].toStdString();
    EXPECT_EQ(ofKind("article").size(), articles) << "a refusal writes nothing";
}

TEST_F(XArticleLinking, ReplyArticlesShowOnlyWhenEveryLinkOfTheThreadResolves)
{
    const WorkspaceRecord first = put("article", {{"title", "First"}, {"platform", "x"}}, projectID);
    // Has no platform field and still counts as an X article, so a missing value must not exclude
    // it.
    const WorkspaceRecord second = put("article", {{"title", "Second"}}, projectID);
    const QString one = "[[X article: " + *first.referenceID() + "]]";
    const QString two = "[[X article: " + *second.referenceID() + "]]";
    const WorkspaceRecord thread = post("Opening");
    // Second is named twice and First once. The result should hold two articles, so a repeated
    // marker adds nothing.
    const QString text = "Opening" + sep + "Read it\n" + two + sep + "And this\n" + one + sep + "Again\n" + two;
    // The text is passed on its own, and the stored content is just "Opening". The links are read
    // from the text given, which may be ahead of what is saved.
    const QList<WorkspaceRecord> linked = xReplyArticles(*workspace, thread, text);
    ASSERT_EQ(linked.size(), 2) << "each article once";
    QStringList ids{linked[0].id(), linked[1].id()};
    QStringList expected;
    // The expected order is taken from the workspace itself and not from the text, where Second
    // comes before First.
    for (const WorkspaceRecord& record : workspace->records()) {
        if (record.id() == first.id() || record.id() == second.id())
            expected << record.id();
    }
    EXPECT_EQ(ids, expected) << "in the order of the workspace's records";

    // The same kind of text in a single post gives nothing, as only a thread has replies.
    EXPECT_TRUE(xReplyArticles(*workspace, post("x", {{"format", "post"}}), "Opening" + sep + "R\n" + one).isEmpty());
    // One marker that resolves to nothing hides the others too, so a partly broken thread never
    // shows a list that looks complete.
    EXPECT_TRUE(xReplyArticles(*workspace, thread, "Opening" + sep + "R\n" + one + sep + "S\n[[X article: NOP-999]]").isEmpty());
    EXPECT_TRUE(xReplyArticles(*workspace, thread, one + sep + "R").isEmpty()) << "a marker in the opening part";
}
