#pragma once
// The full page of one stored item's plan: Back, "Outline", the plan editor saving straight to the
// stored item under the base check, and "Restore previous plan" while the item keeps one.

#include "workspace/WorkspaceRecord.h"

#include <QWidget>

#include <memory>

namespace quillmere {
class RecoveryCopies;
class StudioButton;
class Workspace;
namespace providers {
class OnDeviceModel;
}
} // namespace quillmere

namespace quillmere::editors {

class ContentPlanEditor;

class WorkspaceOutline final : public QWidget {
    Q_OBJECT
public:
    // `model` serves the editor's revision and proofreading; none keeps them off.
    WorkspaceOutline(Workspace& workspace, RecoveryCopies* copies, const WorkspaceRecord& record,
                     std::shared_ptr<providers::OnDeviceModel> model = {}, QWidget* parent = nullptr);

    // The recovery identity of the outline's editor: the workspace folder (or "workspace") and the id.
    static QString recoveryID(const Workspace& workspace, const QString& itemID);

    ContentPlanEditor* editor() const { return m_editor; }
    StudioButton* restoreButton() const { return m_restore; }
    bool holdsUnsaved() const;

Q_SIGNALS:
    // Back, Cancel, a saved plan or a restored one: the host leaves the page.
    void closed();

private:
    void restorePrevious();
    void followStoredPlan();

    Workspace& m_workspace;
    WorkspaceRecord m_record;
    ContentPlanEditor* m_editor;
    StudioButton* m_restore = nullptr;
};

} // namespace quillmere::editors
