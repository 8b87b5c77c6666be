#pragma once
// What the preview needs of an item's revision requests: whether it takes new ones now, its
// requests with their states as listed, and whether a composed request may be sent. Whether a
// writer is there to carry them out is providers::writingAvailable.

#include "model/CompanionLibraryItem.h"
#include "workspace/RevisionComments.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QList>

namespace quillmere::library {

// The longest request the composer sends, in UTF-16 units.
inline constexpr int revisionRequestLimit = 4000;

// The comments that have text, in stored order, each with its state.
QList<CompanionLibraryRevisionRequest> revisionRequests(const WorkspaceRecord& record);
// Whether the composed text may be sent: something besides white space, within the limit as typed.
bool sendableRevisionRequest(const QString& text);

} // namespace quillmere::library
