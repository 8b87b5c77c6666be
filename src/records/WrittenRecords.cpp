/*
 * Reads a record back after a write and picks the banner it raises. listedRecord asks the store by
 * key when it can and searches the lists otherwise; postResultNotice judges only the record it is
 * given.
 */
#include "records/WrittenRecords.h"

#include "model/PlatformName.h"
#include "model/PublicationStatus.h"
#include "model/ScheduleStatus.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

namespace quillmere::scheduling {

std::optional<WorkspaceRecord> listedRecord(const Workspace& workspace, const QString& id)
{
    if (workspace.isLoaded() && workspace.database()) {
        try {
            std::optional<WorkspaceRecord> stored = workspace.storedRecord(id);
            // A record in Trash counts as absent. Once the read succeeds its answer stands, and
            // the lists are not searched even when it is empty.
            if (stored && Workspace::isInTrash(*stored))
                stored.reset();
            return stored;
        } catch (const std::exception&) {
        }
    }
    for (const WorkspaceRecord& record : workspace.records())
        if (record.id() == id)
            return record;
    return std::nullopt;
}

std::optional<PostResultNotice> postResultNotice(const WorkspaceRecord& record)
{
    if (record.kind == RecordKind::publication) {
        const QString draftID = record[RecordField::draftId];
        // The notice carries the draft's id, not the receipt's own, so a receipt without a draft
        // raises none.
        if (record.publicationStatus() == PublicationStatus::published && !draftID.isEmpty())
            return PostResultNotice{draftID, QStringLiteral("Published on ") + platformName(record[RecordField::platform])};
        return std::nullopt;
    }
    if (record.kind == RecordKind::draft) {
        // Queued and scheduled items pass false as the notice's third value, while published ones
        // leave it at its default.
        if (record.scheduleState() == ScheduleStatus::queued)
            return PostResultNotice{record.id(), QStringLiteral("Post scheduled"), false};
        return std::nullopt;
    }
    if (record.kind == RecordKind::newsletter) {
        const std::optional<LongFormState> state = record.longFormState();
        if (state == LongFormState::published)
            return PostResultNotice{record.id(), QStringLiteral("Newsletter published")};
        if (state == LongFormState::scheduled)
            return PostResultNotice{record.id(), QStringLiteral("Newsletter scheduled"), false};
    }
    return std::nullopt;
}

} // namespace quillmere::scheduling
