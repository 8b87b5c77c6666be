#pragma once
// X drafts that quote a post are posted by the writer in X's own composer: the composer link and
// the preparation that marks the draft as posted by hand.

#include "workspace/WorkspaceRecord.h"

#include <QUrl>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::writing {

std::optional<QUrl> quoteComposerURL(const Workspace& workspace, const WorkspaceRecord& record);
QUrl prepareManualQuote(Workspace& workspace, WorkspaceRecord draft);

} // namespace quillmere::writing
