#pragma once
// What the drafts browser keeps between page switches: whether its preview fills the window, the
// search requests counted so far, the post being edited in place and the document the writer just
// came back from. The workspace and library pages show it, their previews change it, and it carries
// out the routes to edit a post and to search the library.

#include "library/LibraryRoutes.h"
#include "library/PostBrowserIndex.h"
#include "pages/PageState.h"
#include "workspace/WorkspaceRecord.h"

#include <memory>
#include <optional>

namespace quillmere {

class Navigator;

namespace library {

class DraftsBrowserState final : public PageState {
    Q_OBJECT
public:
    explicit DraftsBrowserState(Navigator& navigator);

    // The preview fills the window.
    bool previewExpanded() const { return m_previewExpanded; }
    void setPreviewExpanded(bool expanded);
    // Raised by each request for the library's search; every change asks the search field for focus.
    int searchRequest() const { return m_searchRequest; }
    void requestSearch();
    // The post being edited in place.
    const std::optional<WorkspaceRecord>& postBeingEdited() const { return m_postBeingEdited; }
    void setPostBeingEdited(std::optional<WorkspaceRecord> post);
    // The item the browser selects again after the document editor closed.
    const std::optional<QString>& returnedDocumentID() const { return m_returnedDocumentID; }
    void setReturnedDocumentID(std::optional<QString> id);

    // Edits a post in place (nothing to do when it already is); any other record opens where it belongs.
    void edit(const WorkspaceRecord& record);
    // The library page, its preview back in place and its search field asked for the focus.
    void search();
    // The library page showing `post` with its private outline open.
    void showOutline(const WorkspaceRecord& post);
    // Whether the private outline of the item `id` was asked for; the request is taken.
    bool takeOutlineRequest(const QString& id);
    // The one index of the drafts that the workspace and library pages both list.
    const std::shared_ptr<PostBrowserIndex>& index() const { return m_index; }

    bool fillsWindow() const override { return m_previewExpanded; }
    bool holdsWork() const override { return m_postBeingEdited.has_value(); }
    void leave() override { setPostBeingEdited(std::nullopt); }
    void restoreWindow() override { setPreviewExpanded(false); }

private:
    Navigator& m_navigator;
    bool m_previewExpanded = false;
    int m_searchRequest = 0;
    std::optional<WorkspaceRecord> m_postBeingEdited;
    std::optional<QString> m_returnedDocumentID;
    std::optional<QString> m_outlineRequest;
    std::shared_ptr<PostBrowserIndex> m_index = std::make_shared<PostBrowserIndex>();
};

} // namespace library
} // namespace quillmere
