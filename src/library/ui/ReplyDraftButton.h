#pragma once
// The replies inbox's button for one mention: "Draft a reply", or "Open draft" once the mention
// names a draft that still exists. A click asks the window to make or find the reply draft.

#include "design/controls/StudioButton.h"
#include "workspace/WorkspaceRecord.h"

namespace quillmere {
class Workspace;
}

namespace quillmere::library {

class ReplyDraftButton final : public StudioButton {
    Q_OBJECT

public:
    explicit ReplyDraftButton(Workspace& workspace, QWidget* parent = nullptr);
    void setMention(const WorkspaceRecord& mention);
    const WorkspaceRecord& mention() const { return m_mention; }

Q_SIGNALS:
    void draftReplyRequested(const WorkspaceRecord& mention);

private:
    void refresh();

    Workspace& m_workspace;
    WorkspaceRecord m_mention;
};

} // namespace quillmere::library
