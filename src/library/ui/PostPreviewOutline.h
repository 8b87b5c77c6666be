#pragma once
// The private outline of one item, shown in place of its preview: "Back", the heading "Outline",
// the item's Markdown plan ("planMarkdown") saved through the workspace, and "Restore previous
// plan" while an earlier plan is kept. The plan stays in Quillmere when the item is published.
// Until it is saved the plan as typed is kept as a recovery copy of the item's plan (editor "plan",
// the item's id), which is what the program's ways out ask about; the outline opens on a kept copy.

#include "workspace/WorkspaceRecord.h"

#include <QWidget>

class QPlainTextEdit;

namespace quillmere {
class RecoveryCopies;
class RecoveryKeeper;
class StudioButton;
class Workspace;
} // namespace quillmere

namespace quillmere::library {

class PostPreviewOutline final : public QWidget {
    Q_OBJECT

public:
    // Without `copies` nothing is kept.
    PostPreviewOutline(Workspace& workspace, const WorkspaceRecord& record, RecoveryCopies* copies = nullptr,
                       QWidget* parent = nullptr);
    ~PostPreviewOutline() override;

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
    // The stored plan the text was started from; a save replaces only this.
    QString m_base;
    StudioButton* m_back;
    QPlainTextEdit* m_editor;
    StudioButton* m_save;
    StudioButton* m_restore;
    RecoveryKeeper* m_keeper;
};

} // namespace quillmere::library
