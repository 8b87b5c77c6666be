#pragma once
// The replies page: the inbox of mentions to answer, and the reply draft made for one of them. It
// reaches the window only through the Navigator.

#include "pages/PageFrame.h"
#include "workspace/WorkspaceRecord.h"

namespace quillmere {

class Navigator;
class PageRegistry;

namespace audience {

class RepliesPage final : public PageFrame {
    Q_OBJECT
public:
    explicit RepliesPage(Navigator&, QWidget* parent = nullptr)
        : PageFrame(WorkspacePage::replies, parent)
    {
        sayNotAvailableYet(QStringLiteral("Replies to your posts are not available yet."));
    }
    static void registerIn(PageRegistry& registry);
};

// Makes a reply draft for a mention in the selected project and opens it in the studio; without a
// selected project a new project opens instead. A failure is the workspace's error.
void draftReply(Navigator& navigator, const WorkspaceRecord& mention);

} // namespace audience
} // namespace quillmere
