#pragma once
// The record editor's route: a project, idea, research reference or any other record that is not a
// post draft or a document, edited over the whole window; where the window goes once the editor
// saved its record; and the record editor as the document editor over the drafts browser, with the
// post editor in its pane.

#include "library/LibraryRoutes.h"
#include "workspace/WorkspaceRecord.h"

class QWidget;

namespace quillmere {

class Navigator;
class PageRegistry;

namespace editors {

struct RecordRoute {
    static constexpr const char* title = "Editor";
    WorkspaceRecord record{};
};

// After the record editor saved: a project is selected and shown on the Workspace page, an idea
// goes on to its saved-idea page, anything else just closes the editor.
void recordSaved(Navigator& navigator, const WorkspaceRecord& record);

// What the unsaved-changes question calls a record of `kind` that an editor holds ("This idea").
QString unsavedSubject(const QString& kind);

// What the record editor reaches of the window and the program.
struct RecordEditorHooks;
RecordEditorHooks recordEditorHooks(Navigator& navigator);

// Every record no other feature shows opens in the record editor, and a kept working copy of the
// record editor opens it again.
void registerRecordRoute(PageRegistry& registry);

// The record editor of an open newsletter, script or article, for the drafts browser's pages.
QWidget* documentEditor(Navigator& navigator, library::DocumentEditorHost host);
// The in-place editor of a post in the drafts browser's pane, under `parent`: leaving, saving and
// unsaved edits go to the window, and its kept copies to the program's recovery copies.
QWidget* inlinePostEditor(Navigator& navigator, const WorkspaceRecord& record, QWidget* parent);

} // namespace editors
} // namespace quillmere
