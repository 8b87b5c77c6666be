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
    const auto id = [](const std::optional<WorkspaceRecord>& record) { return record ? record->id() : QString(); };
    const bool same = id(m_postBeingEdited) == id(post) && m_postBeingEdited.has_value() == post.has_value();
    m_postBeingEdited = std::move(post);
    if (!same)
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

} // namespace quillmere::library
