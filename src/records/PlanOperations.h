#pragma once
// The workspace-side writes of content plans and of the phone companion's content operations.
// A plan is stored only while the stored plan still equals the text the writer started from, and
// the plan it replaces is kept as the item's previous plan. The companion's operations answer with
// a refusal sentence rather than a thrown error, so one refused change never holds back the rest.

#include "model/CompanionLibraryChange.h"
#include "workspace/WorkspaceRecord.h"

#include <QString>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::editors {

// The field of an item's previous plan, kept by every plan save.
inline constexpr QLatin1StringView previousPlanMarkdown{"previousPlanMarkdown"};

// Whether records of `kind` carry a plan: drafts, ideas, newsletters, scripts and articles.
bool isPlanKind(const QString& kind);

// Stores `markdown` as the plan of the item `itemID` when its stored plan equals `base`, inside an
// immediate transaction (or the caller's), and returns the stored record. Throws
// ContentPlanError::invalid, ContentPlanError::conflict, a WorkspaceError when the item is missing,
// in Trash or of another kind, or the error of the store's save.
WorkspaceRecord savePlan(Workspace& workspace, const QString& itemID, const QString& markdown, const QString& base);

// Applies the content operation one companion change carries. Nothing when it was applied (or was
// applied before); otherwise the sentence of the refusal, with nothing changed. Never throws.
std::optional<QString> applyContentOperation(Workspace& workspace, const CompanionLibraryChange& change,
                                             const QString& requestID);

} // namespace quillmere::editors
