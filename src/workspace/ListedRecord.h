#pragma once
// One record looked at as the lists hold it, without reading every record for it.

#include "workspace/Workspace.h"

#include <optional>

namespace quillmere {

// The record of this kind and id as records() holds it now (out of the trash); before the lists
// are read it is read by its id alone, so that a look at one record never reads them. A read the
// store refuses is left to the lists, which report what they meet.
inline std::optional<WorkspaceRecord> listedRecordOf(const Workspace& workspace, const QString& kind, const QString& id)
{
    try {
        std::optional<WorkspaceRecord> found = workspace.listedRecord(id);
        return found && found->kind == kind ? found : std::nullopt;
    } catch (const std::exception&) {
    }
    for (const WorkspaceRecord& record : workspace.records())
        if (record.kind == kind && record.id() == id)
            return record;
    return std::nullopt;
}

} // namespace quillmere
