#include "publishing/FeedRecords.h"

#include "model/LongFormState.h"
#include "model/ScheduleStatus.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QSet>

namespace quillmere::publishing {

namespace {

const QList<WorkspaceDatabase::SummaryPick>& schedulePicks()
{
    static const QList<WorkspaceDatabase::SummaryPick> picks{
        // A draft without a schedule state is neither listed, counted nor published.
        {.kind = RecordKind::draft,
         .scheduleStates = QList<ScheduleStatus>(allScheduleStatuses.begin(), allScheduleStatuses.end()),
         .longFormStates = {}},
        {.kind = RecordKind::newsletter,
         .scheduleStates = {},
         .longFormStates = QList<LongFormState>(allLongFormStates.begin(), allLongFormStates.end())},
        // An article counts as published by its link too, which its summary does not hold.
        {.kind = RecordKind::article, .scheduleStates = {}, .longFormStates = {}},
        {.kind = RecordKind::publication, .scheduleStates = {}, .longFormStates = {}},
        // The feed names each entry's project.
        {.kind = RecordKind::project, .scheduleStates = {}, .longFormStates = {}}};
    return picks;
}

} // namespace

QList<WorkspaceRecord> feedRecords(const Workspace& workspace)
{
    std::optional<QList<WorkspaceRecord>> picked;
    try {
        picked = workspace.pickedRecords(schedulePicks());
    } catch (const std::exception&) {
        picked.reset();
    }
    if (!picked)
        return workspace.records();
    // A receipt's entry takes its update time from its draft, whatever the draft's state: the
    // drafts read above are every draft with one, so only drafts without one are read here.
    QSet<QString> drafts;
    for (const WorkspaceRecord& record : std::as_const(*picked))
        if (record.kind == RecordKind::draft)
            drafts.insert(record.id());
    QStringList named;
    for (const WorkspaceRecord& record : std::as_const(*picked)) {
        if (record.kind != RecordKind::publication)
            continue;
        const QString draftID = record[RecordField::draftId];
        if (!draftID.isEmpty() && !drafts.contains(draftID)) {
            drafts.insert(draftID);
            named.append(draftID);
        }
    }
    if (named.isEmpty())
        return *picked;
    std::optional<QList<WorkspaceRecord>> more;
    try {
        more = workspace.pickedRecords({}, named);
    } catch (const std::exception&) {
        more.reset();
    }
    if (!more)
        return workspace.records();
    for (WorkspaceRecord& record : *more)
        if (record.kind == RecordKind::draft)
            picked->append(std::move(record));
    return *picked;
}

} // namespace quillmere::publishing
