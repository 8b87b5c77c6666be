/*
 * Checks how records are sorted into the schedule's tabs, ordered, filtered and counted, which
 * result notice a record yields, and how receipts and posted drafts merge into one published feed.
 * No workspace or clock is needed: small builders make the records in memory, and the tests hand
 * them straight to the scheduling and publishing functions. The builders default to project "p1",
 * which the project filters rely on. Results are flattened to id lists or short strings, so one
 * comparison covers both content and order.
 */
#include "publishing/PublishedPostFeed.h"
#include "records/WrittenRecords.h"
#include "scheduling/ScheduleListing.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quillmere;
using scheduling::ScheduleListing;
using scheduling::ScheduleSection;

namespace {

// A null status leaves the draft with no "schedule" field at all, and whatever was passed as
// `schedule` is then dropped. Otherwise the status is written into the schedule, replacing any
// "status" it already held.
WorkspaceRecord draft(const QString& id, const QString& status, QJsonObject schedule = {}, QJsonObject extra = {})
{
    QJsonObject fields{{"id", id}, {"platform", "x"}, {"projectId", "p1"}, {"updatedAt", "2030-01-01T00:00:00.000Z"}};
    if (!status.isNull()) {
        schedule.insert("status", status);
        fields.insert("schedule", schedule);
    }
    // These go in last so that they replace the defaults, as with "projectId" set to "p2" below.
    // An extra "schedule" would replace the whole schedule built above, not merge with it.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        fields.insert(it.key(), it.value());
    return WorkspaceRecord("draft", fields);
}

// The state sits at the top level, not inside a schedule, and no platform is set; the channel
// filter test still expects a newsletter under "substack".
WorkspaceRecord newsletter(const QString& id, const QString& state, QJsonObject extra = {})
{
    QJsonObject fields{{"id", id}, {"state", state}, {"projectId", "p1"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        fields.insert(it.key(), it.value());
    return WorkspaceRecord("newsletter", fields);
}

// `draftID` ties the receipt to its post and may name a draft that is not in the list. The
// platform is fixed to "x", so a test for another channel changes it afterwards.
WorkspaceRecord receipt(const QString& id, const QString& draftID, const QString& status, const QString& at,
                        QJsonArray steps = {})
{
    return WorkspaceRecord("publication", QJsonObject{{"id", id}, {"draftId", draftID}, {"platform", "x"},
                                                      {"status", status}, {"publishedAt", at}, {"steps", steps},
                                                      {"projectId", "p1"}, {"title", "Receipt"}});
}

// Keeps the order of the records, so comparing the result also checks the sorting.
QStringList ids(const QList<WorkspaceRecord>& records)
{
    QStringList out;
    for (const WorkspaceRecord& record : records)
        out.append(record.id());
    return out;
}

} // namespace

TEST(ScheduleListing, SortsDraftsAndNewslettersIntoTheirTabs)
{
    const QJsonObject slot{{"slotAt", "2030-05-06T10:00:00.000Z"}};
    struct Case {
        const char* name;
        WorkspaceRecord record;
        // An empty value means that the record belongs in no tab.
        std::optional<ScheduleSection> section;
    } cases[] = {
        {"no schedule", draft("a", QString()), std::nullopt},
        {"ready", draft("a", "ready"), ScheduleSection::ready},
        {"failed", draft("a", "failed"), ScheduleSection::ready},
        {"manual", draft("a", "manual"), ScheduleSection::ready},
        {"queued", draft("a", "queued", slot), ScheduleSection::scheduled},
        {"due", draft("a", "due", slot), ScheduleSection::scheduled},
        {"posting with a slot", draft("a", "posting", slot), ScheduleSection::scheduled},
        {"posting without a slot", draft("a", "posting"), std::nullopt},
        {"posting with an unreadable slot", draft("a", "posting", {{"slotAt", "tomorrow"}}), std::nullopt},
        {"uncertain draft waits for the writer", draft("a", "uncertain"), ScheduleSection::scheduled},
        {"posted", draft("a", "posted"), ScheduleSection::history},
        {"skipped", draft("a", "skipped"), ScheduleSection::history},
        {"unknown status", draft("a", "sleeping"), std::nullopt},
        {"newsletter draft", newsletter("n", "draft"), ScheduleSection::ready},
        {"newsletter syncing", newsletter("n", "syncing"), ScheduleSection::ready},
        {"newsletter scheduled", newsletter("n", "scheduled"), ScheduleSection::scheduled},
        {"newsletter releasing", newsletter("n", "releasing"), ScheduleSection::scheduled},
        {"uncertain newsletter with a time", newsletter("n", "uncertain", {{"scheduledAt", "2030-05-06T10:00:00.000Z"}}),
         ScheduleSection::scheduled},
        {"uncertain newsletter without a time is never shown as published", newsletter("n", "uncertain"),
         ScheduleSection::scheduled},
        {"newsletter published", newsletter("n", "published"), ScheduleSection::history},
        {"an idea", WorkspaceRecord("idea", QJsonObject{{"id", "i"}}), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScheduleListing::section(c.record), c.section) << c.name;
        // The count must agree with the tab for every case. An empty section compares unequal to
        // `scheduled`, so records outside the tabs must not be counted either.
        EXPECT_EQ(scheduling::countsAsScheduled(c.record), c.section == ScheduleSection::scheduled) << c.name;
    }
}

TEST(ScheduleListing, OrdersEachTabAndFiltersByProjectAndChannel)
{
    const auto queued = [](const QString& id, const QString& at) {
        return draft(id, "queued", {{"slotAt", at}});
    };
    // The input is deliberately out of order, and "nine-b" stands before "nine-a" at the same
    // time, so keeping the input order would fail the check.
    const QList<WorkspaceRecord> records{
        queued("ten", "2030-05-06T10:00:00.000Z"),
        queued("bad", "not a time"),
        queued("nine-b", "2030-05-06T09:00:00.000Z"),
        queued("nine-a", "2030-05-06T09:00:00.000Z"),
        draft("picked-old", "ready", {{"pickedAt", "2030-02-01T00:00:00.000Z"}}),
        draft("picked-new", "ready", {{"pickedAt", "2030-03-01T00:00:00.000Z"}}),
        draft("unpicked", "ready", {}, {{"updatedAt", "2030-02-15T00:00:00.000Z"}}),
        draft("dateless", "ready", {}, {{"updatedAt", ""}}),
        draft("other", "ready", {}, {{"projectId", "p2"}}),
        newsletter("letter", "scheduled", {{"scheduledAt", "2030-05-06T08:00:00.000Z"}}),
    };
    const ScheduleListing all(records);
    // Earliest first: 08:00, two at 09:00, 10:00. The queued post with an unreadable time is kept,
    // at the end.
    EXPECT_EQ(ids(all.records(ScheduleSection::scheduled)), QStringList({"letter", "nine-a", "nine-b", "ten", "bad"}));
    // Newest first, by pick time where there is one, else by last update: 1 March, 15 February, 1
    // February, then "other" with the default 1 January. Both picked drafts also carry that
    // default update time, so the pick time must win. The empty date comes last.
    EXPECT_EQ(ids(all.records(ScheduleSection::ready)),
              QStringList({"picked-new", "unpicked", "picked-old", "other", "dateless"}));
    EXPECT_TRUE(all.records(ScheduleSection::history).isEmpty());
    // Four queued posts and the newsletter; the unreadable slot still counts.
    EXPECT_EQ(scheduling::scheduledCount(records), 5);

    EXPECT_EQ(ids(ScheduleListing(records, QString("p2")).records(ScheduleSection::ready)), QStringList({"other"}));
    const ScheduleListing substack(records, std::nullopt, QString("substack"));
    EXPECT_EQ(ids(substack.records(ScheduleSection::scheduled)), QStringList({"letter"}));
    EXPECT_TRUE(substack.records(ScheduleSection::ready).isEmpty());
    // The five scheduled records less the newsletter.
    EXPECT_EQ(ScheduleListing(records, std::nullopt, QString("x")).count(ScheduleSection::scheduled), 4);

    const ScheduleListing empty({});
    for (const ScheduleSection section : scheduling::allScheduleSections)
        EXPECT_EQ(empty.count(section), 0);
    // The raw value differs from the enumerator's name: `history` reads "Published".
    EXPECT_EQ(rawValue(ScheduleSection::history), QStringLiteral("Published"));
    EXPECT_EQ(fromRaw<ScheduleSection>(QStringLiteral("Scheduled")), ScheduleSection::scheduled);
    EXPECT_EQ(fromRaw<ScheduleSection>(QStringLiteral("Later")), std::nullopt);
}

TEST(ScheduleListing, ResultNotices)
{
    // Folds a notice to "draftID|message", or "none" when there is no notice, so each case is one
    // comparison.
    const auto notice = [](const WorkspaceRecord& record) {
        const std::optional<PostResultNotice> n = scheduling::postResultNotice(record);
        return n ? n->draftID + "|" + n->message : QString("none");
    };
    WorkspaceRecord linkedin = receipt("r", "d", "published", "2030-01-01T00:00:00.000Z");
    linkedin.setText("platform", "linkedin");
    EXPECT_EQ(notice(linkedin), "d|Published on LinkedIn");
    // An empty publishing time does not hold the notice back, but an empty draft id does, as the
    // next case shows.
    EXPECT_EQ(notice(receipt("r", "d", "published", "")), "d|Published on X");
    EXPECT_EQ(notice(receipt("r", "", "published", "")), "none");
    EXPECT_EQ(notice(receipt("r", "d", "partial", "")), "none");
    EXPECT_EQ(notice(draft("a", "queued")), "a|Post scheduled");
    EXPECT_EQ(notice(draft("a", "ready")), "none");
    // A newsletter's own id takes the place of the draft id.
    EXPECT_EQ(notice(newsletter("n", "published")), "n|Newsletter published");
    EXPECT_EQ(notice(newsletter("n", "scheduled")), "n|Newsletter scheduled");
    EXPECT_EQ(notice(newsletter("n", "uncertain")), "none");
}

TEST(PublishedPostFeed, MergesReceiptsAndPublishedRecords)
{
    const auto step = [](const QString& url) { return QJsonObject{{"at", "2030-01-01T00:00:00.000Z"}, {"url", url}}; };
    // Several receipts share a draft to test which one wins. The "partial" receipt has three
    // links, of which only the first should survive: the second is plain http and the third runs
    // past 2,100 characters.
    const QList<WorkspaceRecord> records{
        WorkspaceRecord("project", QJsonObject{{"id", "p1"}, {"name", "Studio"}}),
        receipt("failed", "f", "failed", "2030-01-01T09:00:00.000Z", {step("https://x.com/a/1")}),
        receipt("partial", "thread", "partial", "2030-01-01T12:00:00.000Z",
                {step("https://x.com/a/2"), step("http://x.com/a/3"), step("https://x.com/a/" + QString(2100, 'z'))}),
        receipt("later", "twice", "published", "2030-01-01T11:00:00.000Z", {step("https://x.com/a/11")}),
        receipt("earlier", "twice", "published", "2030-01-01T10:00:00.000Z", {step("https://x.com/a/10")}),
        receipt("complete", "c", "published", "2030-01-01T10:00:00.000Z", {step("https://x.com/a/c")}),
        receipt("partial-later", "c", "partial", "2030-01-01T12:00:00.000Z", {step("https://x.com/a/p")}),
        receipt("no-links", "posted", "published", "2030-01-01T08:00:00.000Z", {}),
        draft("posted", "posted", {{"postedAt", "2030-01-01T08:00:00.000Z"}, {"url", "https://x.com/a/own"}}),
        draft("twice", "posted", {{"url", "https://x.com/a/ignored"}}),
        WorkspaceRecord("publication", QJsonObject{{"id", "orphan"}, {"platform", "linkedin"}, {"status", "published"},
                                                   {"publishedAt", "2030-01-01T07:00:00.000Z"}, {"projectId", "gone"}}),
    };
    const QList<CompanionPublication> feed = publishing::PublishedPostFeed::entries(records);
    QStringList shown;
    // Each entry reads as id, "*" if incomplete, then the number of links: "thread*:1" is an
    // incomplete post with one link.
    for (const CompanionPublication& entry : feed)
        shown.append(entry.id + (entry.incomplete ? "*" : "") + ":" + QString::number(entry.links.size()));
    // Newest first, one entry per draft, and no failed receipt. "twice" takes its 11:00 receipt
    // over the 10:00 one. "c" keeps its complete 10:00 receipt although a partial one came at
    // 12:00, so it has no "*" and stands after "twice". "orphan" names no draft and goes by the
    // receipt's own id.
    EXPECT_EQ(shown, QStringList({"thread*:1", "twice:1", "c:1", "posted:1", "orphan:0"}));
    EXPECT_EQ(feed[1].links.first().toString(), "https://x.com/a/11");
    EXPECT_EQ(feed[1].project, "Studio");
    // This post's receipt has no steps, so the link comes from the draft's schedule.
    EXPECT_EQ(feed[3].links.first().toString(), "https://x.com/a/own");
    EXPECT_FALSE(feed[3].incomplete);
    // Project "gone" has no record to take a name from, so a fixed name is shown.
    EXPECT_EQ(feed[4].project, "Quillmere");

    EXPECT_EQ(publishing::PublishedPostFeed::entries(records, std::nullopt, QString("linkedin")).size(), 1);
    // All but "orphan", whose project is "gone".
    EXPECT_EQ(publishing::PublishedPostFeed::entries(records, QString("p1")).size(), 4);
}
