#pragma once
// The publishing box of an X article, under the article's editor. "Review & publish on X…" saves
// the editor, takes the connected X account and builds the checked publish plan, which the box
// shows for confirmation; "Publish article now" hands that plan to the X article publisher, which
// records the attempt and mirrors it onto the article. The box also shows the article's
// publishing state as the workspace records it: a progress indicator while an attempt runs, a
// warning when X never confirmed the result (the writer decides in the publishing history; the
// box never retries), the last error, and the link to the published article.

#include "design/theme/StudioSurface.h"
#include "publishing/x/XArticlePublisher.h"
#include "workspace/WorkspaceRecord.h"

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;

namespace quillmere {
class Navigator;
class StudioButton;
class StudioExternalLink;
class Workspace;
} // namespace quillmere

namespace quillmere::publishing {

class XArticlePublishControls final : public StudioSurface {
    Q_OBJECT
public:
    // Saves the editor's pending edits; false when the save failed and the editor said why.
    using Save = std::function<bool()>;

    XArticlePublishControls(Workspace& workspace, WorkspaceRecord article, Save save,
                            std::shared_ptr<XArticlePublisher> publisher, QWidget* parent = nullptr);
    // The box for the window: the publisher goes through the program's HTTP client and takes the
    // X account from the program's account session.
    static XArticlePublishControls* create(Navigator& navigator, const WorkspaceRecord& article, Save save);

    void review();
    void cancel();
    void publish();

    bool isBusy() const { return m_busy; }
    const std::optional<XArticlePublishPlan>& reviewed() const { return m_reviewed; }
    // The error line as shown; empty when none.
    QString errorText() const;

private:
    // The article as the workspace holds it now, or the copy the box was made with.
    WorkspaceRecord current() const;
    void refresh();

    Workspace& m_workspace;
    WorkspaceRecord m_article;
    Save m_save;
    std::shared_ptr<XArticlePublisher> m_publisher;
    std::optional<XArticlePublishPlan> m_reviewed;
    bool m_busy = false;
    std::optional<QString> m_error;

    StudioButton* m_review;
    QProgressBar* m_progress;
    StudioExternalLink* m_link = nullptr;
    QWidget* m_confirm;
    QLabel* m_question;
    StudioButton* m_cancel;
    StudioButton* m_publish;
    QLabel* m_warning;
    QLabel* m_errorLine;
};

} // namespace quillmere::publishing
