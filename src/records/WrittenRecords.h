#pragma once
// What the pages that schedule, publish or send a record read back of it: the record as the lists
// hold it, read by its key, and the one-line banner a record just written raises. The schedule's
// pages, the publication review and the newsletter's send page share them.

#include "model/PostResultNotice.h"
#include "workspace/WorkspaceRecord.h"

#include <QString>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::scheduling {

// The record with the id as records() lists it (out of the trash), read by its key; nothing when
// records() has none.
std::optional<WorkspaceRecord> listedRecord(const Workspace& workspace, const QString& id);

// The banner for a record just written: a published receipt, a queued draft, a published or
// scheduled newsletter; none for anything else.
std::optional<PostResultNotice> postResultNotice(const WorkspaceRecord& record);

} // namespace quillmere::scheduling
