#pragma once
// Review comments and the phone's revision requests, stored on the item they are about.

#include "model/CompanionLibrary.h"
#include "workspace/WorkspaceRecord.h"

#include <QString>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::library {

void addComment(Workspace& workspace, WorkspaceRecord item, const QString& text,
                const std::optional<QString>& revisionRequestID,
                const std::optional<CompanionLibrary::WritingSelection>& writingSelection, bool fromCompanion);

} // namespace quillmere::library
