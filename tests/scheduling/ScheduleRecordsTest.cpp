// The schedule page's read of the store against the page's old computation over records(), on a
// real workspace holding the records where the two could part: trashed and hidden ones, another
// project's, a trashed project's, receipts naming drafts in no schedule state or in the trash.
#include "publishing/PublishedPostFeed.h"
#include "records/WrittenRecords.h"
#include "scheduling/ScheduleListing.h"
#include "scheduling/ScheduleRecords.h"
#include "support/WorkspaceFixture.h"
#include "workspace/RecordKinds.h"

#include <QJsonArray>

using namespace quillmere;
using scheduling::ScheduleListing;
using scheduling::ScheduleSection;

namespace {

constexpr auto kScheduledAt = "2030-03-04T10:00:00.000Z";

// Readable forms for the failure messages.
QStringList shownRecords(const QList<WorkspaceRecord>& records)
{
    QStringList out;
    for (const WorkspaceRecord& record : records)
        out.append(record.id() + QLatin1Char(' ') + QString::fromUtf8(record.fields.toJson()));
    return out;
}
QStringList shownEntries(const QList<CompanionPublication>& entries)
{
    QStringList out;
    for (const CompanionPublication& entry : entries)
        out.append(QStringList{entry.id, entry.title, entry.project, entry.channel, entry.publishedAt.toString(Qt::ISODateWithMs),
                               entry.lastUpdatedAt ? entry.lastUpdatedAt->toString(Qt::ISODateWithMs) : QStringLiteral("-"),
                               QString::number(entry.links.size()), entry.incomplete ? QStringLiteral("incomplete") : QString()}
                       .join(QLatin1Char('|')));
    return out;
}

class ScheduleRecordsTest : public test::WorkspaceFixture {
protected:
    WorkspaceRecord scheduled(const QString& status, const QString& project, QJsonObject extra = {})
    {
        extra.insert("platform", "x");
        extra.insert("content", "Some text");
        extra.insert("schedule", QJsonObject{{"status", status}, {"slotAt", kScheduledAt}, {"postedAt", kScheduledAt}});
        return put(RecordKind::draft, extra, project);
    }
    WorkspaceRecord receipt(const QString& draftID, const QString& status, const QString& project, QJsonObject extra = {})
    {
        extra.insert("draftId", draftID);
        extra.insert("platform", "x");
        extra.insert("status", status);
        extra.insert("publishedAt", kScheduledAt);
        extra.insert("steps", QJsonArray{QJsonObject{{"at", kScheduledAt}, {"url", "https://x.com/me/status/1"}}});
        return put(RecordKind::publication, extra, project);
    }

    // What the page showed and counted, over the given records, for each filter it offers.
    void expectSamePage(const QList<WorkspaceRecord>& read, const QList<WorkspaceRecord>& all)
    {
        const std::optional<QString> none;
        const QList<std::pair<std::optional<QString>, std::optional<QString>>> filters{
            {none, none}, {projectID, none}, {otherProject, none}, {trashedProject, none},
            {none, QStringLiteral("x")}, {none, QStringLiteral("substack")}, {projectID, QStringLiteral("linkedin")}};
        for (const auto& [project, channel] : filters) {
            SCOPED_TRACE(QString(project.value_or("all") + " " + channel.value_or("all")).toStdString());
            const ScheduleListing was(all, project, channel);
            const ScheduleListing now(read, project, channel);
            for (const ScheduleSection section : scheduling::allScheduleSections)
                EXPECT_EQ(shownRecords(now.records(section)), shownRecords(was.records(section)))
                    << rawValue(section).toStdString();
            EXPECT_EQ(shownEntries(publishing::PublishedPostFeed::entries(read, project, channel)),
                      shownEntries(publishing::PublishedPostFeed::entries(all, project, channel)));
        }
        EXPECT_EQ(scheduling::scheduledCount(read), scheduling::scheduledCount(all));
    }

    QString otherProject;
    QString trashedProject;
};

TEST_F(ScheduleRecordsTest, ListsCountsAndPublishesWhatRecordsDid)
{
    otherProject = add(RecordKind::project, {{"name", "Other"}}).id();
    trashedProject = add(RecordKind::project, {{"name", "Gone"}, {"trashedAt", kScheduledAt}}).id();

    for (const char* status : {"ready", "queued", "due", "posting", "posted", "uncertain", "failed", "skipped", "manual"})
        scheduled(status, projectID);
    scheduled("queued", otherProject);
    const WorkspaceRecord postedElsewhere = scheduled("posted", otherProject);
    receipt(postedElsewhere.id(), "published", otherProject);
    const WorkspaceRecord postedInGone = scheduled("posted", trashedProject);
    receipt(postedInGone.id(), "published", trashedProject);
    // Shown as ready: a draft tied to a LinkedIn article gives up its slot.
    scheduled("queued", projectID, {{"linkedinArticleID", "urn:li:article:1"}});
    // In the trash: neither listed nor published.
    const WorkspaceRecord trashedDraft = scheduled("posted", projectID, {{"trashedAt", kScheduledAt}});
    receipt(trashedDraft.id(), "published", projectID);
    receipt(scheduled("posted", projectID).id(), "published", projectID, {{"trashedAt", kScheduledAt}});
    // Receipts whose drafts hold no schedule state: the entry takes the draft's update time.
    receipt(draft().id(), "published", projectID);
    receipt(draft().id(), "partial", projectID);
    receipt(QStringLiteral("no-such-draft"), "published", projectID);
    const WorkspaceRecord posted = scheduled("posted", projectID);
    receipt(posted.id(), "failed", projectID);
    receipt(posted.id(), "published", projectID);

    for (const char* state : {"draft", "scheduled", "published", "uncertain", "publishing"})
        put(RecordKind::newsletter, {{"state", state}, {"title", "Letter"}, {"publishedAt", kScheduledAt}}, projectID);
    put(RecordKind::newsletter, {{"state", "published"}, {"trashedAt", kScheduledAt}}, projectID);
    put(RecordKind::article, {{"state", "draft"}, {"articleURL", "https://example.com/a"}, {"platform", "x"}}, projectID);
    put(RecordKind::article, {{"state", "published"}, {"platform", "linkedin"}}, projectID);
    put(RecordKind::article, {{"state", "published"}, {"platform", "linkedin"}, {"writingOnly", true}}, projectID);
    idea();
    draft();

    const QList<WorkspaceRecord> read = scheduling::scheduleRecords(*workspace);
    // Read from the store: nothing the page cannot show is among them.
    for (const WorkspaceRecord& record : read) {
        EXPECT_NE(record.kind, RecordKind::idea);
        EXPECT_FALSE(Workspace::isInTrash(record)) << record.id().toStdString();
    }
    EXPECT_LT(read.size(), workspace->records().size());
    expectSamePage(read, workspace->records());

    // A record written since is read again; one moved to the trash drops out.
    WorkspaceRecord trashedSince = posted;
    trashedSince.fields.insert("trashedAt", kScheduledAt);
    putRecord(trashedSince);
    scheduled("queued", projectID);
    expectSamePage(scheduling::scheduleRecords(*workspace), workspace->records());
}

// The queued drafts read through the summaries are the ones records() shows queued, in its order,
// whether the workspace read its lists or was opened on demand and leaves them unread.
TEST_F(ScheduleRecordsTest, ReadsTheQueuedDraftsAsRecordsShowsThemWithoutReadingTheLists)
{
    otherProject = add(RecordKind::project, {{"name", "Other"}}).id();
    for (const char* status : {"queued", "ready", "posting", "failed", "queued"})
        scheduled(status, projectID);
    scheduled("queued", otherProject);
    // Stored queued, shown ready: a draft tied to a LinkedIn article gives up its slot.
    scheduled("queued", projectID, {{"linkedinArticleID", "urn:li:article:1"}});
    scheduled("queued", projectID, {{"trashedAt", kScheduledAt}});
    put(RecordKind::newsletter, {{"state", "scheduled"}, {"schedule", QJsonObject{{"status", "queued"}}}}, projectID);
    idea();
    draft();

    QList<WorkspaceRecord> expected;
    for (const WorkspaceRecord& record : workspace->records())
        if (record.kind == RecordKind::draft && record.scheduleState() == ScheduleStatus::queued)
            expected.append(record);
    ASSERT_EQ(expected.size(), 3);
    const std::optional<QList<WorkspaceRecord>> listed = scheduling::queuedDrafts(*workspace);
    ASSERT_TRUE(listed);
    EXPECT_EQ(shownRecords(*listed), shownRecords(expected));

    const Workspace lazy(folder.path(), nullptr, Workspace::Opening::onDemand);
    const std::optional<QList<WorkspaceRecord>> read = scheduling::queuedDrafts(lazy);
    ASSERT_TRUE(read);
    EXPECT_EQ(shownRecords(*read), shownRecords(expected));
    EXPECT_FALSE(lazy.recordsRead());
}

TEST_F(ScheduleRecordsTest, FindsAListedRecordByItsIDAndNoneInTheTrash)
{
    const WorkspaceRecord live = scheduled("queued", projectID, {{"linkedinArticleID", "urn:li:article:1"}});
    const WorkspaceRecord trashed = scheduled("queued", projectID, {{"trashedAt", kScheduledAt}});
    EXPECT_EQ(scheduling::listedRecord(*workspace, live.id()), find(live.id()));
    EXPECT_EQ(scheduling::listedRecord(*workspace, trashed.id()), std::nullopt);
    EXPECT_EQ(scheduling::listedRecord(*workspace, QStringLiteral("missing")), std::nullopt);
}

} // namespace
