#pragma once
// The library the phone companion reads, built afresh from the workspace at every publish:
// projects, drafts and ideas (those in Trash too), newsletters, scripts and articles with their
// notes, revision history and plans, and what this computer can do for the phone. Fixed
// selection rules, sort orders and byte budgets keep the document inside the store's limit.
// Also the merge of a fresh snapshot into the stored document, which keeps the phone's part.

#include "companion/LibraryServices.h"
#include "model/CompanionLibrary.h"

#include <QDateTime>
#include <QUuid>

namespace quillmere {
class Workspace;
}

namespace quillmere::companion {

// Budgets of the snapshot, in bytes of the items' index entries as JSON.
inline constexpr qsizetype snapshotGroupLimit = 50;
inline constexpr qsizetype snapshotVideoDraftLimit = 3;
inline constexpr qsizetype snapshotGroupBytes = 52000;
inline constexpr qsizetype snapshotItemBytes = 208000;
inline constexpr qsizetype snapshotLongFormBytes = 260000;
inline constexpr qsizetype snapshotProjectLimit = 100;

// Never fails: a value that cannot be read leaves out only that value or that item. Without
// `writing`, the document offers no writers.
CompanionLibrary makeCompanionLibrary(Workspace& workspace, const QUuid& workspaceID, const LibraryServices& services,
                                      const std::optional<WritingEnvironment>& writing = std::nullopt);

// Copies the snapshot's fields into the stored document when any of them differs, stamping
// `updatedAt` with `now`; otherwise changes nothing. The phone's queue, the answers, `enabled`,
// `workspaceID` and the additional previews are never touched.
void updateLibrarySnapshot(CompanionLibrary& stored, const CompanionLibrary& snapshot, const QDateTime& now);

} // namespace quillmere::companion
