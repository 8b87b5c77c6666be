#pragma once
// The workspace side of the on-device command assistant: the items it may see, the one action it
// carries out (create, rename, replace the text, move between projects; find, read and point to a
// plan without writing) with its one-sentence answer, and the project a command names. It never
// publishes, schedules, deletes or changes an existing plan, and writes at most one record, with
// one save at the very end.

#include "model/LocalContentCommand.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::editors {

// Every project, draft, idea and newsletter not in Trash, newest first, without their texts
// (`revision` and `body` are left empty).
QList<AssistantContent> assistantContents(const Workspace& workspace);
// The one item with the id, with its texts, read by its id; nothing when it is not such an item.
std::optional<AssistantContent> assistantContent(const Workspace& workspace, const QString& id);
// Carries out one command the writer's request asks for; throws PlanAIError, WorkspaceError or the
// store's refusal, with nothing written.
AssistantActionResult executeAssistant(Workspace& workspace, const LocalContentCommand& command, const QString& request);
// The id of the project `name` names (an id, a reference or a title ignoring case); the selected
// project for an empty name. Throws WorkspaceError when none or several match.
QString assistantProject(const Workspace& workspace, const QString& name);

} // namespace quillmere::editors
