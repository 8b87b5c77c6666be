#pragma once
// The record editor's route: a project, idea, research reference or any other record that is not a
// post draft or a document, edited over the whole window; and where the window goes once the
// editor saved its record.

#include "workspace/WorkspaceRecord.h"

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

// What the record editor reaches of the window and the program.
struct RecordEditorHooks;
RecordEditorHooks recordEditorHooks(Navigator& navigator);

// Every record no other feature shows opens in the record editor, and a kept working copy of the
// record editor opens it again.
void registerRecordRoute(PageRegistry& registry);

} // namespace editors
} // namespace quillmere
