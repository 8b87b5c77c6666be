/*
 * Runs the scheduling tools against a real workspace, from listing the schedule through queueing a
 * draft to taking it back. The tests create drafts with a given schedule, call a tool, and compare
 * its answer with the records or with an earlier answer. list_schedule supplies the open hours
 * that schedule_post is then asked to use, so several tests call them in that order. Exact slot
 * times are not expected, because the tool may choose the minute within the hour; the tests check
 * ranges instead.
 */
#include "AgentServerFixture.h"

#include "base/Json.h"
#include "base/LocalTime.h"
#include "model/ScheduleDate.h"
#include "support/fakes/FakeWallClock.h"
#include "support/fakes/MemorySecretStore.h"

#include <QJsonArray>

using namespace quillmere;
using namespace quillmere::test;

namespace {

class AgentScheduleTools : public AgentServerFixture {
protected:
    // Leaves the schedule field out altogether when none is given, so the draft starts as one that
    // was never scheduled.
    WorkspaceRecord postDraft(const QString& platform, const QJsonObject& schedule = {})
    {
        QJsonObject fields{{"platform", platform}, {"content", "Harbour lights at dusk."}};
        if (!schedule.isEmpty())
            fields.insert("schedule", schedule);
        return add(QStringLiteral("draft"), fields);
    }
    // Reduces a list of records to their IDs in the order given, so one comparison checks both
    // membership and sorting.
    QStringList ids(const QJsonValue& list) const
    {
        QStringList found;
        for (const QJsonValue& item : list.toArray())
            found << item.toObject().value("id").toString();
        return found;
    }
};

TEST_F(AgentScheduleTools, ListsTheScheduleAndOpenHours)
{
    const QJsonObject empty = ok("list_schedule");
    EXPECT_EQ(empty.value("autoPost"), QJsonValue(false));
    for (const char* list : {"readyToSchedule", "scheduled", "recent", "newsletters"})
        EXPECT_TRUE(empty.value(QString::fromLatin1(list)).toArray().isEmpty()) << list;
    const QJsonObject open = empty.value("openHours").toObject();
    // QJsonObject returns its keys sorted, so this expects alphabetical order whatever order the
    // tool used.
    EXPECT_EQ(open.keys(), (QStringList{"instagram", "linkedin", "tiktok", "x"}));
    const QDateTime now = workspace->now();
    for (const QString& platform : open.keys()) {
        const QJsonArray hours = open.value(platform).toArray();
        EXPECT_GE(hours.size(), 8) << platform.toStdString();
        for (const QJsonValue& hour : hours) {
            const auto at = scheduleDate(hour.toObject().value("at").toString());
            ASSERT_TRUE(at);
            // An hour is offered only when it starts more than two minutes from now.
            EXPECT_GT(*at, now.addSecs(120));
            EXPECT_FALSE(hour.toObject().value("when").toString().isEmpty());
            // Offered times are whole hours in local time; the minute is settled only when a post
            // is scheduled.
            EXPECT_EQ(localtime::parts(*at).time.minute(), 0);
            // LinkedIn is offered on weekdays only; the other platforms have no such rule here.
            if (platform == "linkedin")
                EXPECT_FALSE(localtime::isWeekend(localtime::parts(*at).date));
        }
    }

    const WorkspaceRecord ready = postDraft("x", {{"status", "ready"}});
    // Created before the sooner one, so sorting by slot gives a different result from sorting by
    // creation.
    const WorkspaceRecord queuedLater = postDraft("x", {{"status", "queued"}, {"slotAt", "2031-01-02T10:00:00.000Z"}});
    const WorkspaceRecord queuedSooner = postDraft("linkedin", {{"status", "queued"}, {"slotAt", "2031-01-01T10:00:00.000Z"}});
    const WorkspaceRecord due = postDraft("instagram", {{"status", "due"}, {"slotAt", "2020-01-01T10:00:00.000Z"}});
    QStringList posted;
    // i + 10 keeps the day at two digits, giving 10 to 20 January, so the last ID collected has
    // the newest post time.
    for (int i = 0; i < 11; ++i)
        posted << postDraft("x", {{"status", "posted"}, {"postedAt", QStringLiteral("2021-01-%1T10:00:00.000Z").arg(i + 10)}}).id();
    // An X hour taken by a queued post is no longer open.
    const QString takenHour = open.value("x").toArray().first().toObject().value("at").toString();
    // Takes the first hour that was offered for X, which must therefore be gone from the second
    // listing.
    postDraft("x", {{"status", "queued"}, {"slotAt", takenHour}});

    const QJsonObject listed = ok("list_schedule");
    EXPECT_EQ(ids(listed.value("readyToSchedule")), QStringList{ready.id()});
    EXPECT_EQ(ids(listed.value("scheduled")).mid(1), (QStringList{queuedSooner.id(), queuedLater.id()}))
        << "by slot; the taken hour's post comes first";
    const QStringList recent = ids(listed.value("recent"));
    // Eleven posted drafts and the due one compete for ten places, so the due one and the oldest
    // posted one drop out.
    EXPECT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.first(), posted.last()) << "newest post time first";
    EXPECT_FALSE(recent.contains(due.id())) << "the due Instagram post's slot is older than the posted ones";
    EXPECT_NE(listed.value("openHours").toObject().value("x").toArray().first().toObject().value("at").toString(), takenHour);
}

// On a workspace left on disk, the schedule comes from the drafts and newsletters the store picks
// by their summaries, exactly as it comes from the read lists, and the lists stay unread.
TEST_F(AgentScheduleTools, OnAWorkspaceLeftOnDiskTheScheduleIsListedWithoutReadingEveryRecord)
{
    // Both workspaces share this clock. Open hours depend on the current time, so the two listings
    // could differ if each opening told its own time.
    const auto clock = std::make_shared<FakeWallClock>();
    workspace = std::make_unique<Workspace>(folder.path(), clock);
    restart(setup);
    const WorkspaceRecord ready = postDraft("x", {{"status", "ready"}});
    postDraft("x", {{"status", "queued"}, {"slotAt", "2026-01-01T15:00:00.000Z"}});
    postDraft("linkedin", {{"status", "queued"}, {"slotAt", "2026-01-02T09:00:00.000Z"}});
    postDraft("instagram", {{"status", "due"}, {"slotAt", "2026-01-01T11:00:00.000Z"}});
    postDraft("x", {{"status", "posted"}, {"postedAt", "2025-12-30T10:00:00.000Z"}, {"slotAt", "2025-12-30T10:00:00.000Z"}});
    postDraft("x", {{"status", "failed"}, {"slotAt", "2025-12-31T10:00:00.000Z"}});
    postDraft("x");
    // Would be listed as ready if it weren't in Trash.
    put(QStringLiteral("draft"), {{"platform", "x"}, {"content", "Binned"}, {"schedule", QJsonObject{{"status", "ready"}}},
                                  {"trashedAt", "2025-12-31T10:00:00.000Z"}}, projectID);
    add(QStringLiteral("newsletter"), {{"title", "Winter letter"}, {"state", "draft"}});
    for (int i = 0; i < 20; ++i)
        draft(QStringLiteral("Filler %1").arg(i));
    const QJsonObject listed = ok("list_schedule");
    // Counts only the two queued drafts; the due, posted and failed ones also have slots but don't
    // belong here. It also keeps the comparison below from passing on an empty schedule.
    ASSERT_EQ(listed.value("scheduled").toArray().size(), 2);

    workspace = std::make_unique<Workspace>(folder.path(), clock, Workspace::Opening::onDemand);
    restart(setup);
    EXPECT_EQ(ok("list_schedule"), listed);
    // Scheduling at the first hour the agent is offered reads the drafts holding a slot before its
    // transaction, not every record inside it.
    const QString offered = listed.value("openHours").toObject().value("x").toArray().first().toObject().value("at").toString();
    // With no "at" the tool takes the first open hour itself. The slot may fall anywhere within
    // that hour, hence the range of 3600 seconds from its start.
    const QJsonObject scheduled = ok("schedule_post", {{"draft_id", ready.id()}});
    EXPECT_EQ(scheduled.value("schedule").toObject().value("status"), QJsonValue("queued"));
    const QDateTime slot = *scheduleDate(scheduled.value("schedule").toObject().value("slotAt").toString());
    EXPECT_GE(slot, *scheduleDate(offered));
    EXPECT_LT(slot, scheduleDate(offered)->addSecs(3600));
    // Comes last so that it covers both the listing and the scheduling.
    EXPECT_FALSE(workspace->recordsRead());
}

TEST_F(AgentScheduleTools, SchedulesAndUnschedulesADraft)
{
    const WorkspaceRecord tiktok = postDraft("tiktok");
    const WorkspaceRecord x = postDraft("x");
    // TikTok hours appear in list_schedule, yet an agent may not schedule there.
    EXPECT_EQ(refusal("schedule_post", {{"draft_id", tiktok.id()}}), "Review and schedule this platform in the app.");
    EXPECT_EQ(refusal("schedule_post", {{"draft_id", x.id()}, {"linkedin_destination_urn", "urn:li:person:1"}}),
              "Choose a LinkedIn draft to set a LinkedIn destination.");
    for (const char* at : {"2027-01-15 13:00", "tomorrow"})
        EXPECT_EQ(refusal("schedule_post", {{"draft_id", x.id()}, {"at", at}}),
                  "Choose an available local hour, such as 2027-01-15T13:00.")
            << at;
    // 60 and -1 lie just outside the range. -1e12 doesn't fit a 32-bit integer, so the range must
    // be checked before any narrowing, which could turn it into a valid minute.
    for (const double minute : {60.0, -1.0, 1e7, -1e12})
        EXPECT_EQ(refusal("schedule_post", {{"draft_id", x.id()}, {"minute", minute}}),
                  "Choose a posting minute from 00 through 59.")
            << minute;
    const QString past = workspaceTimestamp(workspace->now().addSecs(-7200));
    // Minute 0 is valid and given explicitly, so the past time is the only reason left to refuse.
    EXPECT_EQ(refusal("schedule_post", {{"draft_id", x.id()}, {"at", past}, {"minute", 0}}), "Choose a posting time in the future.");
    EXPECT_EQ(stored(x.id()).schedule(), x.schedule()) << "a refused call stores nothing";

    const QString hour = ok("list_schedule").value("openHours").toObject().value("x").toArray().first().toObject().value("at").toString();
    const QJsonObject scheduled = ok("schedule_post", {{"draft_id", x.id()}, {"at", hour}});
    const QJsonObject schedule = scheduled.value("schedule").toObject();
    EXPECT_EQ(schedule.value("status"), QJsonValue("queued"));
    const auto slot = scheduleDate(schedule.value("slotAt").toString());
    ASSERT_TRUE(slot);
    const QDateTime start = *scheduleDate(hour);
    // The chosen minute lies from 07 to 54 and is never a multiple of five: an hour starting at
    // 13:00 may give 13:07 or 13:52, but not 13:10.
    EXPECT_GE(*slot, start.addSecs(7 * 60));
    EXPECT_LE(*slot, start.addSecs(54 * 60));
    EXPECT_NE(localtime::parts(*slot).time.minute() % 5, 0);
    EXPECT_FALSE(schedule.value("when").toString().isEmpty());

    const QJsonObject back = ok("unschedule_post", {{"draft_id", x.id()}});
    EXPECT_EQ(back.value("schedule").toObject().value("status"), QJsonValue("ready"));
    // Unscheduling keeps the slotAt key and empties it.
    EXPECT_EQ(back.value("schedule").toObject().value("slotAt"), QJsonValue(""));
    EXPECT_EQ(ids(ok("list_schedule").value("readyToSchedule")), QStringList{x.id()});
    // The draft is now ready, which doesn't count as an active schedule, so a second call is
    // refused rather than repeated without effect.
    EXPECT_EQ(refusal("unschedule_post", {{"draft_id", x.id()}}), "This draft has no active schedule.");
}

TEST_F(AgentScheduleTools, LinkedInNeedsTheConnectionAndAListedDestination)
{
    MemorySecretStore keyring;
    agents::AgentServerSetup withKeyring;
    withKeyring.secrets = &keyring;
    restart(std::move(withKeyring));
    const WorkspaceRecord draft = postDraft("linkedin");
    EXPECT_EQ(refusal("schedule_post", {{"draft_id", draft.id()}}), "Connect LinkedIn before scheduling.");

    // Has no linkedInPages, so the personal destination is the only one there is to choose.
    const QJsonObject account{
        {"session", QJsonObject{{"accessToken", "secret-token"}, {"expiresAt", 5}, {"scopes", "w_member_social"}}},
        {"id", "m1"}, {"name", "Ada"}, {"username", "ada"}};
    await(keyring.write("com.dunmarrow.quillmere.native.social", "linkedin", json::write(account)));
    // A well-formed urn isn't enough: it must be among the destinations of the saved account.
    EXPECT_EQ(refusal("schedule_post", {{"draft_id", draft.id()}, {"linkedin_destination_urn", "urn:li:organization:9"}}),
              "Choose a verified LinkedIn destination from list_linkedin_destinations.");
    const QJsonObject scheduled = ok("schedule_post", {{"draft_id", draft.id()}, {"linkedin_destination_urn", "urn:li:person:m1"}});
    EXPECT_EQ(scheduled.value("linkedinDestination").toObject().value("urn"), QJsonValue("urn:li:person:m1"));
    // No "at" was given, so this shows that the hour the tool picks by itself also keeps to
    // weekdays.
    EXPECT_FALSE(localtime::isWeekend(localtime::parts(*scheduleDate(scheduled.value("schedule").toObject().value("slotAt").toString())).date));
}

} // namespace
