/*
 * Chooses the records the schedule needs through the store's summaries, and leaves the fallback to
 * records() to the caller when queuedDrafts has no answer.
 */
#include "scheduling/ScheduleRecords.h"

#include "model/ScheduleStatus.h"
#include "publishing/FeedRecords.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

namespace quillmere::scheduling {

QList<WorkspaceRecord> scheduleRecords(const Workspace& workspace) { return publishing::feedRecords(workspace); }

std::optional<QList<WorkspaceRecord>> queuedDrafts(const Workspace& workspace)
{
    std::optional<QList<WorkspaceRecord>> picked;
    try {
        picked = workspace.pickedRecords({{.kind = RecordKind::draft, .scheduleStates = {ScheduleStatus::queued}, .longFormStates = {}}});
    } catch (const std::exception&) {
        // A store that throws is treated like one that cannot choose: the caller gets nothing, not
        // an empty list, which would mean that no draft is queued.
        return std::nullopt;
    }
    if (!picked)
        return std::nullopt;
    // The summary holds the stored state; the lists show a draft tied to a LinkedIn article as
    // ready, off its slot.
    picked->removeIf([](const WorkspaceRecord& record) { return record.scheduleState() != ScheduleStatus::queued; });
    return picked;
}

const QList<WorkspaceDatabase::SummaryPick>& slotHoldingPicks()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const QList<WorkspaceDatabase::SummaryPick> picks{
        {.kind = RecordKind::draft,
         .scheduleStates = {ScheduleStatus::queued, ScheduleStatus::due, ScheduleStatus::posting, ScheduleStatus::posted},
         .longFormStates = {}}};
    return picks;
}

} // namespace quillmere::scheduling
