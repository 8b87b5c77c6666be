#pragma once
// The private outline of one item, shown in place of its preview: "Back", the heading "Outline",
// the item's Markdown plan ("planMarkdown") saved through the workspace, and "Restore previous
// plan" while an earlier plan is kept. The plan stays in Quillmere when the item is published.

#include "workspace/WorkspaceRecord.h"

#include <QWidget>

class QPlainTextEdit;

namespace quillmere {
class StudioButton;
class Workspace;
} // namespace quillmere

namespace quillmere::library {

class PostPreviewOutline final : public QWidget {
    Q_OBJECT

public:
    PostPreviewOutline(Workspace& workspace, const WorkspaceRecord& record, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_editor; }
    StudioButton* backButton() const { return m_back; }
    StudioButton* saveButton() const { return m_save; }
    StudioButton* restoreButton() const { return m_restore; }
    // Stores the plan as typed; failures go to the workspace's error.
    void save();
    // Puts the earlier plan back in the editor and stores it.
    void restorePrevious();

Q_SIGNALS:
    void closed();

private:
    WorkspaceRecord current() const;

    Workspace& m_workspace;
    WorkspaceRecord m_record;
    StudioButton* m_back;
    QPlainTextEdit* m_editor;
    StudioButton* m_save;
    StudioButton* m_restore;
};

} // namespace quillmere::library
