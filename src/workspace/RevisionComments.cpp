/*
 * Decides by kind, then by state, whether a record takes revision requests; other kinds never do.
 */
#include "workspace/RevisionComments.h"

#include "workspace/RecordKinds.h"

namespace quillmere {

bool acceptsRevisionComments(const WorkspaceRecord& record)
{
    const bool hasText = !record.body().trimmed().isEmpty();
    if (record.kind == RecordKind::idea)
        return record.ideaStage() == IdeaStage::draft && hasText;
    if (record.kind == RecordKind::draft)
        return (record.scheduleStatus().isEmpty() || record.scheduleState() == ScheduleStatus::ready) && hasText;
    // State alone counts here: hasText is not asked, so an empty piece passes.
    if (isLongFormKind(record.kind))
        return isEditable(record.longFormState());
    return false;
}

} // namespace quillmere
