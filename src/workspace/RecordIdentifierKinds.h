#pragma once
// Which kinds of record keep revisions of their text, and which get an identifier of their own.

#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceRecord.h"

#include <QString>

namespace quillmere {

inline bool isRevisionKind(const QString& kind)
{
    return kind == RecordKind::draft || isLongFormKind(kind);
}

inline bool getsIdentifier(const QString& kind)
{
    return kind == RecordKind::project || isRevisionKind(kind);
}

} // namespace quillmere
