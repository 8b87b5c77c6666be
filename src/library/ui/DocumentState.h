#pragma once
// The document editor over the drafts browser: the newsletter, script or article open in it, the
// idea a new newsletter is developed from, where to return when it closes (the page it was opened
// from, and the X post an article was opened from), and the editor's hook that saves before the
// writer leaves. It opens long-form records, carries out the routes to an X post's article and to
// a newsletter developed from an idea, and names the open document in the workspace bar.

#include "pages/PageState.h"
#include "pages/WorkspacePage.h"
#include "workspace/WorkspaceRecord.h"

#include <functional>
#include <optional>

namespace quillmere {

class Navigator;

namespace library {

class DocumentState final : public PageState {
    Q_OBJECT
public:
    explicit DocumentState(Navigator& navigator);

    // The document open in the editor.
    const std::optional<WorkspaceRecord>& document() const { return m_document; }
    // The idea a new newsletter is developed from.
    const std::optional<WorkspaceRecord>& idea() const { return m_idea; }
    // The open editor's hook: saves, and answers whether leaving may go on (none clears it).
    void setSaveBeforeLeaving(std::function<bool()> hook) { m_saveBeforeLeaving = std::move(hook); }

    // Opens a document over the drafts browser: the library page keeps it, any other page gives way
    // to the workspace page.
    void open(const WorkspaceRecord& document);
    // Opens a new newsletter developed from an idea.
    void openFromIdea(const WorkspaceRecord& newsletter, const WorkspaceRecord& idea);
    // Opens the X article linked to a post, to return to the post afterwards; a published article
    // shows where published content does.
    void openArticle(const WorkspaceRecord& article, const WorkspaceRecord& post);
    // Closes the editor and returns to the page it was opened from, the drafts browser selecting
    // the document again (or the studio showing the post the article was opened from).
    void back();

    bool holdsWork() const override { return m_document.has_value(); }
    std::optional<QString> layer() const override;
    std::optional<bool> mayLeave() override;
    void leave() override;

private:
    Navigator& m_navigator;
    std::optional<WorkspaceRecord> m_document;
    std::optional<WorkspaceRecord> m_idea;
    std::optional<QString> m_openingXPostID;
    std::optional<WorkspacePage> m_backPage;
    std::function<bool()> m_saveBeforeLeaving;
};

} // namespace library
} // namespace quillmere
