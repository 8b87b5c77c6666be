#include "platform/secrets/SecretStore.h"
#include "providers/ProviderKey.h"
#include "support/fakes/MemorySecretStore.h"
#include "scheduling/WorkspaceScheduling.h"
#include "support/DraftFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

class Scheduling : public test::DraftFixture {
protected:
    WorkspaceRecord draft(const QJsonObject& extra = {}) { return postDraft(extra); }
    WorkspaceRecord schedule(const WorkspaceRecord& item, const QDateTime& at, bool customTime = false,
                             std::optional<SocialPublishPlan> tiktok = std::nullopt,
                             std::optional<ManagedSocialAccount> account = std::nullopt)
    {
        return test::await(scheduling::scheduleDraft(*workspace, keyring, item, at, std::move(tiktok), std::nullopt,
                                                   std::move(account), customTime));
    }
    QString refusal(const WorkspaceRecord& item, const QDateTime& at, bool customTime = false,
                    std::optional<SocialPublishPlan> tiktok = std::nullopt)
    {
        return errorOf([&] { schedule(item, at, customTime, std::move(tiktok)); });
    }
    static QDateTime inMinutes(int minutes)
    {
        // Whole hours ahead keep the occupancy checks away from hour boundaries.
        return QDateTime::currentDateTimeUtc().addSecs(minutes * 60);
    }
    void storeLinkedInAccount(const QString& scopes)
    {
        const QJsonObject account{
            {"session", QJsonObject{{"accessToken", "token"}, {"expiresAt", 4102444800000.0}, {"scopes", scopes}}},
            {"id", "member7"},
            {"name", "Writer"},
            {"username", "writer"}};
        test::await(keyring.write("com.dunmarrow.quillmere.native.social", "linkedin", QJsonDocument(account).toJson()));
    }

    MemorySecretStore keyring;
};

} // namespace

TEST_F(Scheduling, QueuingStoresTheSlotAndRequeuingKeepsWhenTheDraftWasPicked)
{
    const WorkspaceRecord item = draft({{"schedule", QJsonObject{{"status", "ready"}, {"error", "old"}}}});
    const QDateTime at = inMinutes(180);
    const WorkspaceRecord queued = schedule(item, at);
    const QJsonObject slot = queued.schedule();
    EXPECT_EQ(slot.value("status"), "queued");
    EXPECT_EQ(slot.value("slotAt"), workspaceTimestamp(at));
    EXPECT_EQ(slot.value("error"), "");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(slot.value("companionRevision").toString())
                    .hasMatch());
    EXPECT_FALSE(slot.value("pickedAt").toString().isEmpty());
    EXPECT_GT(queued["updatedAt"], item["updatedAt"]);

    // The draft's own earlier slot does not occupy the new one.
    const WorkspaceRecord again = schedule(queued, at.addSecs(60));
    EXPECT_EQ(again.schedule().value("pickedAt"), slot.value("pickedAt"));
    EXPECT_NE(again.schedule().value("companionRevision"), slot.value("companionRevision"));
}

TEST_F(Scheduling, TheStoredDraftIsScheduledNotTheCallersEdit)
{
    const WorkspaceRecord item = draft();
    WorkspaceRecord edited = item;
    edited.setText("content", "An edit the caller never saved.");
    EXPECT_EQ(schedule(edited, inMinutes(180))["content"], "We shipped.");
}

TEST_F(Scheduling, DraftsThatCannotBeQueuedAreRefusedWithNothingWritten)
{
    const QString reopen = "Reopen the latest draft and add its post text before scheduling.";
    const WorkspaceRecord item = draft();
    WorkspaceRecord stale = item;
    stale.setText("updatedAt", "2020-01-01T00:00:00.000Z");
    EXPECT_EQ(refusal(stale, inMinutes(180)), reopen);
    EXPECT_EQ(refusal(draft({{"content", "  \n"}}), inMinutes(180)), reopen);
    EXPECT_EQ(refusal(draft({{"schedule", QJsonObject{{"status", "posted"}}}}), inMinutes(180)), reopen);
    EXPECT_EQ(refusal(draft({{"manualQuote", true}}), inMinutes(180)), "Open this quote draft in X to publish it.");

    for (const QString& status : {QString("published"), QString("publishing"), QString("uncertain")}) {
        const WorkspaceRecord blocked = draft();
        put("publication", {{"draftId", blocked.id()}, {"status", status}}, projectID);
        EXPECT_EQ(refusal(blocked, inMinutes(180)), "Check this post in Publishing history before scheduling it again.");
    }
    const WorkspaceRecord failedBefore = draft();
    put("publication", {{"draftId", failedBefore.id()}, {"status", "failed"}}, projectID);
    EXPECT_EQ(refusal(failedBefore, inMinutes(180)), "");

    EXPECT_EQ(stored(item.id()).scheduleStatus(), "");
}

TEST_F(Scheduling, AnEditSavedByAnotherProcessSinceTheReviewIsNotOverwritten)
{
    const WorkspaceRecord item = draft();
    WorkspaceRecord elsewhere = item;
    elsewhere.setText("content", "Rewritten in another window.");
    secondWorkspace()->save(elsewhere);
    // This window has not reloaded yet; the check reads the stored draft inside the transaction.
    EXPECT_EQ(refusal(item, inMinutes(180)), "Reopen the latest draft and add its post text before scheduling.");
    workspace->reload();
    EXPECT_EQ(stored(item.id())["content"], "Rewritten in another window.");
    EXPECT_EQ(stored(item.id()).scheduleStatus(), "");
}

TEST_F(Scheduling, TheSlotMustBeTwoMinutesAheadAndFree)
{
    const WorkspaceRecord item = draft();
    EXPECT_EQ(refusal(item, QDateTime::currentDateTimeUtc().addSecs(119)),
              "Choose a posting time at least two minutes from now.");
    EXPECT_EQ(refusal(item, QDateTime::currentDateTimeUtc().addSecs(125)), "");

    // Whole days ahead, at the start of an hour, so "same hour" and "same minute" are unambiguous.
    QDateTime base = QDateTime::currentDateTime().addDays(2);
    base.setTime(QTime(10, 0));
    schedule(draft(), base);
    EXPECT_EQ(refusal(draft(), base.addSecs(20 * 60)), "Choose another open posting time for this platform.");
    EXPECT_EQ(refusal(draft(), base.addSecs(20 * 60), true), "");
    EXPECT_EQ(refusal(draft(), base.addSecs(20 * 60), true),
              "This destination already has a post at that minute. Choose another time.");
}

// On a workspace whose records stay on disk, as the window keeps it, the slot check sees the
// drafts that hold an hour as the lists would show them, and reads no other record.
TEST_F(Scheduling, AWorkspaceLeftOnDiskChecksTheSlotWithoutReadingEveryRecord)
{
    QDateTime base = QDateTime::currentDateTime().addDays(2);
    base.setTime(QTime(10, 0));
    const auto at = [&base](int hours) { return workspaceTimestamp(base.addSecs(hours * 3600)); };
    schedule(draft(), base);
    draft({{"schedule", QJsonObject{{"status", "posted"}, {"slotAt", at(2)}, {"postedAt", at(2)}}}});
    // Shown as ready, off its slot: a draft tied to a LinkedIn article.
    draft({{"linkedinArticleID", "urn:li:article:1"}, {"schedule", QJsonObject{{"status", "queued"}, {"slotAt", at(4)}}}});
    draft({{"trashedAt", at(-48)}, {"schedule", QJsonObject{{"status", "queued"}, {"slotAt", at(6)}}}});
    const struct {
        int hours;
        QString refusal;
        WorkspaceRecord item;
    } cases[] = {
        {0, "Choose another open posting time for this platform.", draft()},
        {2, "Choose another open posting time for this platform.", draft()},
        {4, "", draft()},
        {6, "", draft()},
    };
    for (int i = 0; i < 20; ++i)
        idea(QStringLiteral("Filler %1").arg(i));

    Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    for (const auto& c : cases) {
        const QDateTime slot = base.addSecs(c.hours * 3600 + 20 * 60);
        EXPECT_EQ(errorOf([&] {
                      test::await(scheduling::scheduleDraft(lazy, keyring, c.item, slot, std::nullopt, std::nullopt,
                                                            std::nullopt, false));
                  }),
                  c.refusal)
            << c.hours;
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(lazy.listedRecord(c.item.id()).value_or(WorkspaceRecord()).schedule().value("slotAt"),
                      workspaceTimestamp(slot));
        }
    }
    EXPECT_FALSE(lazy.recordsRead());
}

TEST_F(Scheduling, AThreadLinkingAnUnpublishedArticleNeedsACustomTime)
{
    const WorkspaceRecord article = put("article", {{"title", "Essay"}, {"platform", "x"}}, projectID);
    const WorkspaceRecord item = draft({{"format", "thread"},
                                        {"xArticleID", article.id()},
                                        {"content", "Opening\n\n<!-- quillmere:x-reply -->\n\nSecond"}});
    EXPECT_EQ(refusal(item, inMinutes(180)), "Use Publish together on X to send the draft article and its post.");
    EXPECT_EQ(refusal(item, inMinutes(180), true), "");

    WorkspaceRecord published = stored(article.id());
    published.setText("state", "published");
    published.setText("articleURL", "https://x.com/i/web/status/42");
    putRecord(published);
    EXPECT_EQ(refusal(stored(item.id()), inMinutes(300)), "");
}

TEST_F(Scheduling, LinkedInReadsTheSavedAccountBeforeTheTransactionAndStoresTheDestination)
{
    const WorkspaceRecord item = draft({{"platform", "linkedin"}});
    EXPECT_EQ(refusal(item, inMinutes(180)), "Connect LinkedIn and choose a destination before scheduling.");

    // No keyring answering (5, 7) is told in a sentence; any other keyring status keeps its number.
    for (const int code : {5, 7}) {
        keyring.failWith(code);
        EXPECT_EQ(refusal(item, inMinutes(180)), providers::noKeyringSentence) << code;
    }
    keyring.failWith(2);
    EXPECT_EQ(refusal(item, inMinutes(180)), "The desktop keyring couldn’t access this social connection (2).");
    keyring.failWith(5);
    // The draft's own state is reported first, as it would be with a readable keychain.
    WorkspaceRecord stale = item;
    stale.setText("updatedAt", "2020-01-01T00:00:00.000Z");
    EXPECT_EQ(refusal(stale, inMinutes(180)), "Reopen the latest draft and add its post text before scheduling.");
    const WorkspaceRecord wentOut = draft({{"platform", "linkedin"}});
    put("publication", {{"draftId", wentOut.id()}, {"status", "published"}}, projectID);
    EXPECT_EQ(refusal(wentOut, inMinutes(180)), "Check this post in Publishing history before scheduling it again.");
    keyring.failWith(0);

    storeLinkedInAccount("r_basicprofile");
    EXPECT_EQ(refusal(item, inMinutes(180)), "Reconnect LinkedIn with permission to publish to your profile.");
    storeLinkedInAccount("w_member_social");
    const int readsBefore = keyring.reads();
    const WorkspaceRecord queued = schedule(item, inMinutes(180));
    EXPECT_EQ(keyring.reads(), readsBefore + 1);
    EXPECT_EQ(queued.fields.value("linkedinDestination").toObject(),
              (QJsonObject{{"kind", "personal"}, {"urn", "urn:li:person:member7"}, {"memberId", "member7"}, {"name", "Writer"}}));
    EXPECT_EQ(queued.scheduleStatus(), "queued");
}

TEST_F(Scheduling, TikTokNeedsTheReviewOfThisVersionAndStoresTheConsent)
{
    const WorkspaceRecord item = draft({{"platform", "tiktok"}, {"format", "image"}, {"title", "Old title"}});
    SocialPublishPlan plan;
    plan.platform = SocialPlatform::tiktok;
    plan.draftID = item.id();
    plan.revision = "2020-01-01T00:00:00.000Z";
    plan.accountID = "tt-account";
    plan.publicImage = "https://cdn.example.com/a.png";
    TikTokReviewOptions options;
    options.privacy = "PUBLIC_TO_EVERYONE";
    options.title = "Photo title";
    options.caption = "Caption from the review";
    options.consent = true;
    plan.tiktok = options;
    EXPECT_EQ(refusal(item, inMinutes(180), false, plan), "Review TikTok’s privacy, caption and consent before scheduling.");

    plan.revision = item["updatedAt"];
    const WorkspaceRecord queued = schedule(item, inMinutes(180), false, plan);
    EXPECT_EQ(queued["content"], "Caption from the review");
    EXPECT_EQ(queued["title"], "Photo title");
    const WorkspaceRecord consent = stored("tiktok-consent:" + item.id());
    EXPECT_EQ(consent.kind, "tiktok-consent");
    EXPECT_EQ(consent["draftRevision"], stored(item.id())["updatedAt"]);
    EXPECT_EQ(consent["slotAt"], queued.schedule().value("slotAt").toString());
    EXPECT_EQ(consent["imageURL"], "https://cdn.example.com/a.png");
    EXPECT_EQ(consent.fields.value("options").toObject().value("caption"), "Caption from the review");
    EXPECT_FALSE(consent.fields.value("options").toObject().contains("coverTimestampMS"));

    // A video post keeps its own title; queuing again rewrites the one consent record.
    WorkspaceRecord video = stored(item.id());
    video.setText("format", "video");
    video = putRecord(video);
    plan.revision = video["updatedAt"];
    options.title = "Reviewed title";
    options.coverTimestampMS = 1500;
    plan.tiktok = options;
    const WorkspaceRecord again = schedule(video, inMinutes(300), false, plan);
    EXPECT_EQ(again["title"], "Photo title");
    EXPECT_EQ(ofKind("tiktok-consent").size(), 1);
    const WorkspaceRecord renewed = stored("tiktok-consent:" + item.id());
    EXPECT_EQ(renewed["draftRevision"], stored(item.id())["updatedAt"]);
    EXPECT_EQ(renewed["slotAt"], again.schedule().value("slotAt").toString());
    EXPECT_EQ(renewed.fields.value("options").toObject().value("coverTimestampMS"), 1500);
}
