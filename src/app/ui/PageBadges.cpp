#include "app/ui/PageBadges.h"

#include "model/ScheduleDate.h"
#include "workspace/Workspace.h"
#include "workspace/RecordKinds.h"

namespace quillmere {

namespace {

// A schedule-page "scheduled" entry: queued or due posts (or posting with a readable slot), and
// newsletters that are scheduled, releasing, or uncertain with a scheduled time.
bool isScheduled(const WorkspaceRecord& record)
{
    if (record.kind == RecordKind::draft) {
        const QString status = record.scheduleStatus();
        if (status == QLatin1String("queued") || status == QLatin1String("due"))
            return true;
        return status == QLatin1String("posting")
               && scheduleDate(record.schedule().value(QLatin1String("slotAt")).toString()).has_value();
    }
    if (record.kind == RecordKind::newsletter) {
        const QString state = record[QStringLiteral("state")];
        if (state == QLatin1String("scheduled") || state == QLatin1String("releasing"))
            return true;
        return state == QLatin1String("uncertain") && !record[QStringLiteral("scheduledAt")].isEmpty();
    }
    return false;
}

// The workspace's drafts of a project, as Workspace::workspaceDrafts lists them.
bool isWorkspaceDraft(const WorkspaceRecord& record)
{
    const QString state = record[QStringLiteral("state")];
    return (record.kind == RecordKind::draft && record.scheduleStatus() != QLatin1String("posted"))
           || (record.kind == RecordKind::newsletter && state != QLatin1String("published"))
           || record.kind == RecordKind::script
           || (record.kind == RecordKind::article && state != QLatin1String("published")
               && record[QStringLiteral("articleURL")].isEmpty());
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
    for (const WorkspaceRecord& record : workspace.records()) {
        if (record.projectID() == projectID) {
            if (record.kind == RecordKind::idea
                && record.fields.value(QLatin1String("status")) == QLatin1String("draft"))
                ++counts.ideas;
            if (isWorkspaceDraft(record))
                ++counts.library;
        }
        if (isScheduled(record))
            ++counts.schedule;
        if (record.kind == RecordKind::replyInbox
            && record.fields.value(QLatin1String("status")) == QLatin1String("unread"))
            ++counts.replies;
    }
    counts.trash = static_cast<int>(workspace.trashedRecords().size());
    return counts;
}

std::optional<int> pageBadgeCount(const Workspace& workspace, WorkspacePage page)
{
    return pageBadgeCounts(workspace).of(page);
}

} // namespace quillmere
