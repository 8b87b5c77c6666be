#include "app/ui/PageBadges.h"

#include "scheduling/ScheduleListing.h"
#include "workspace/Workspace.h"
#include "workspace/RecordKinds.h"

namespace quillmere {

namespace {

// A text field, or an empty text. The keys stay Latin-1 views: a full count reads a few fields
// of every record, and building each key as a QString was a fifth of its time.
template <class Object> QString text(const Object& fields, QLatin1String key)
{
    const QJsonValue value = fields.value(key);
    return value.isString() ? value.toString() : QString();
}

// Adds `step` (1 or -1) for each count a listed record belongs to; the trash is counted apart.
// Kinds no badge counts are passed over before any field is read, which keeps a full count cheap.
void count(PageBadgeCounts& counts, const WorkspaceRecord& record, const QString& projectID, int step)
{
    const QString& kind = record.kind;
    if (kind == RecordKind::replyInbox) {
        if (fromRaw<ReplyStatus>(text(record.fields, RecordField::status)) == ReplyStatus::unread)
            counts.replies += step;
        return;
    }
    const bool draft = kind == RecordKind::draft;
    const bool newsletter = kind == RecordKind::newsletter;
    const bool idea = kind == RecordKind::idea;
    const bool article = kind == RecordKind::article;
    if (!draft && !newsletter && !idea && !article && kind != RecordKind::script)
        return;

    // The library's workspace drafts, as Workspace::workspaceDrafts lists them: unposted posts,
    // unpublished newsletters and articles (without a link), and every script.
    bool workspaceDraft = kind == RecordKind::script;
    if (draft) {
        workspaceDraft = record.scheduleState() != ScheduleStatus::posted;
    } else if (newsletter) {
        workspaceDraft = fromRaw<LongFormState>(text(record.fields, RecordField::state)) != LongFormState::published;
    } else if (article) {
        workspaceDraft = fromRaw<LongFormState>(text(record.fields, RecordField::state)) != LongFormState::published
                         && text(record.fields, RecordField::articleURL).isEmpty();
    }
    // The schedule page's Scheduled tab, as the schedule lists it.
    const bool scheduled = (draft || newsletter) && scheduling::countsAsScheduled(record);
    if (scheduled)
        counts.schedule += step;
    if (text(record.fields, RecordField::projectId) != projectID)
        return;
    if (idea && fromRaw<IdeaStage>(text(record.fields, RecordField::status)) == IdeaStage::draft)
        counts.ideas += step;
    if (workspaceDraft)
        counts.library += step;
}

} // namespace

std::optional<int> PageBadgeCounts::of(WorkspacePage page) const
{
    switch (page) {
    case WorkspacePage::ideas: return ideas;
    case WorkspacePage::schedule: return schedule;
    case WorkspacePage::replies: return replies;
    case WorkspacePage::library: return library;
    case WorkspacePage::trash: return trash;
    default: return std::nullopt;
    }
}

PageBadgeCounts pageBadgeCounts(const Workspace& workspace)
{
    PageBadgeCounts counts;
    const QString& projectID = workspace.projectID();
    for (const WorkspaceRecord& record : workspace.records())
        count(counts, record, projectID, 1);
    counts.trash = static_cast<int>(workspace.trashedRecords().size());
    return counts;
}

std::optional<int> pageBadgeCount(const Workspace& workspace, WorkspacePage page)
{
    return pageBadgeCounts(workspace).of(page);
}

void PageBadgeTally::follow(const Workspace& workspace)
{
    const Workspace::RecordsChange& change = workspace.lastRecordsChange();
    if (m_stale || change.reload == m_reload)
        return;
    m_reload = change.reload;
    // Counts of another project, or of lists read afresh, say nothing about the lists now; nor
    // does a change that knows what left only by kind and id.
    if (change.whole || change.removedAsStored || workspace.projectID() != m_projectID) {
        m_stale = true;
        return;
    }
    for (const WorkspaceRecord& record : change.removed)
        count(m_counts, record, m_projectID, -1);
    for (const WorkspaceRecord& record : change.added)
        count(m_counts, record, m_projectID, 1);
}

const PageBadgeCounts& PageBadgeTally::counts(const Workspace& workspace)
{
    if (m_stale || workspace.projectID() != m_projectID) {
        m_counts = pageBadgeCounts(workspace);
        m_projectID = workspace.projectID();
        m_reload = workspace.lastRecordsChange().reload;
        m_stale = false;
    }
    m_counts.trash = static_cast<int>(workspace.trashedRecords().size());
    return m_counts;
}

} // namespace quillmere
