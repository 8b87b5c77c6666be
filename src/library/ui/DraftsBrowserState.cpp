/*
 * Keeps the browser's state in plain fields and announces changes through changed(). The signal
 * does not say which field moved, so a listener reads the getters again. The routes build on the
 * setters: edit() goes through the Navigator, while search() and showOutline() show the library
 * page and then adjust the state behind it.
 */
#include "library/ui/DraftsBrowserState.h"

#include "pages/Navigator.h"
#include "workspace/RecordKinds.h"

namespace quillmere::library {

DraftsBrowserState::DraftsBrowserState(Navigator& navigator)
    : m_navigator(navigator)
{
}

void DraftsBrowserState::setPreviewExpanded(bool expanded)
{
    if (m_previewExpanded == expanded)
        return;
    m_previewExpanded = expanded;
    Q_EMIT changed();
}

void DraftsBrowserState::requestSearch()
{
    ++m_searchRequest;
    Q_EMIT changed();
}

void DraftsBrowserState::setPostBeingEdited(std::optional<WorkspaceRecord> post)
{
    // Another post, not another copy of the same one, is a change.
    const bool another = post.has_value() != m_postBeingEdited.has_value() || (post && post->id() != m_postBeingEdited->id());
    // The copy is replaced even when the id is the same, so the getter returns the newest fields
    // although no signal goes out.
    m_postBeingEdited = std::move(post);
    if (another)
        Q_EMIT changed();
}

void DraftsBrowserState::setReturnedDocumentID(std::optional<QString> id)
{
    if (m_returnedDocumentID == id)
        return;
    m_returnedDocumentID = std::move(id);
    Q_EMIT changed();
}

void DraftsBrowserState::edit(const WorkspaceRecord& record)
{
    if (m_postBeingEdited && m_postBeingEdited->id() == record.id())
        return;
    m_navigator.navigate([this, record] {
        if (record.kind == RecordKind::draft) {
            setPreviewExpanded(false);
            setPostBeingEdited(record);
        } else {
            m_navigator.open(record);
        }
    });
}

void DraftsBrowserState::search()
{
    m_navigator.showRoute(PageRoute{WorkspacePage::library});
    setPreviewExpanded(false);
    requestSearch();
}

void DraftsBrowserState::showOutline(const WorkspaceRecord& post)
{
    // Set before the page switch, so a listener that reacts to the signals below finds the request
    // waiting.
    m_outlineRequest = post.id();
    followRecordProject(m_navigator.workspace(), post);
    m_navigator.showRoute(PageRoute{WorkspacePage::library});
    setPreviewExpanded(false);
    // The browser selects the post as it does a document the writer came back from.
    setReturnedDocumentID(std::nullopt);
    // With the null step before it, this emits changed() even when the same post was returned last
    // time.
    setReturnedDocumentID(post.id());
}

bool DraftsBrowserState::takeOutlineRequest(const QString& id)
{
    if (m_outlineRequest != id)
        return false;
    m_outlineRequest.reset();
    return true;
}

} // namespace quillmere::library
