#pragma once
// What the idea pages share: the writing back end they hand to the content studio, whether writing
// is available, an idea as the workspace holds it now, and the labels and headings they draw.

#include "providers/ContentStudio.h"
#include "workspace/WorkspaceRecord.h"

#include <QString>

#include <functional>
#include <optional>

class QFont;
class QLabel;
class QWidget;

namespace quillmere {

class Navigator;
class Workspace;

namespace ideas {

// The writing back end an operation uses, asked at each operation so a change in the settings
// counts at once; tests hand in their own.
using ModelSource = std::function<WritingModel()>;

// The back end the workspace settings choose, over the window's services.
ModelSource settingsModel(Navigator& navigator);

// The API writing connection is chosen, or a writing agent is connected (agent access on, its
// connection tested, and the chosen writing agent's program found). Every idea page and settings
// group that offers writing asks this one.
bool writingAvailable(Navigator& navigator);
// When writing is not available: one sentence that says what is missing and where to set it.
std::optional<QString> writingMissing(Navigator& navigator);

// The live record with the idea's id (any project), else the idea as given.
WorkspaceRecord currentIdea(const Workspace& workspace, const WorkspaceRecord& idea);

// The file of the idea's image, when it has one.
std::optional<QString> ideaImagePath(const Workspace& workspace, const WorkspaceRecord& idea);

// Lets Escape in a text field reach the window, which closes the route as the page's leave button
// does; a text field would keep it for itself.
void leaveEscapeToWindow(QWidget* field);

// A section heading of the idea pages: the interface face at 15 points, semibold.
QLabel* ideaSectionHeading(const QString& text, QWidget* parent = nullptr);

} // namespace ideas
} // namespace quillmere
