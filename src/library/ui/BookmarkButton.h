#pragma once
// The icon button that bookmarks a record or removes its bookmark (Ctrl+D), for the preview pane.
// It shows the bookmark state of the record as last stored and follows the workspace's reloads;
// a failure goes to the workspace's error.

#include "design/controls/StudioIconButton.h"
#include "workspace/WorkspaceRecord.h"

namespace quillmere {

class Workspace;

namespace library {

class BookmarkButton final : public StudioIconButton {
    Q_OBJECT
public:
    BookmarkButton(const WorkspaceRecord& record, Workspace& workspace, QWidget* parent = nullptr);
    const WorkspaceRecord& record() const { return m_record; }

private:
    void follow();
    void show();
    void toggle();

    WorkspaceRecord m_record;
    Workspace& m_workspace;
};

} // namespace library
} // namespace quillmere
