/*
 * Holds which long-form document is open over the drafts browser and the way back from it. open()
 * records the document and the page it came from, back() works out the return route, and leave()
 * clears the state. Pages learn of both opening and leaving through changed().
 */
#include "library/ui/DocumentState.h"

#include "library/LibraryRoutes.h"
#include "library/ui/DraftsBrowserState.h"
#include "pages/Navigator.h"
#include "workspace/RecordKinds.h"
#include "workspace/ListedRecord.h"
#include "workspace/Workspace.h"

namespace quillmere::library {

namespace {

QString documentCrumb(const WorkspaceRecord& record)
{
    // The LinkedIn case is decided before the kind is looked at, so such a record is not labelled
    // by its stored kind. A kind without a label gives an empty string, which layer() still
    // returns as a value.
    const QString kind = record.isLinkedInWritingArticle() ? QStringLiteral("linkedin-article") : record.kind;
    if (kind == RecordKind::draft)
        return QStringLiteral("Social post");
    if (kind == RecordKind::newsletter)
        return QStringLiteral("Newsletter");
    if (kind == RecordKind::article)
        return QStringLiteral("X article");
    if (kind == RecordKind::script)
        return QStringLiteral("YouTube script");
    if (kind == QLatin1String("linkedin-article"))
        return QStringLiteral("LinkedIn article");
    return {};
}

} // namespace

DocumentState::DocumentState(Navigator& navigator)
    : m_navigator(navigator)
{
}

void DocumentState::open(const WorkspaceRecord& document)
{
    followRecordProject(m_navigator.workspace(), document);
    auto& browser = m_navigator.state<DraftsBrowserState>();
    browser.setReturnedDocumentID(std::nullopt);
    // Must be read before showRoute below moves the navigator: a document opened from the studio
    // is shown on the workspace page, yet back() has to lead to the studio.
    m_backPage = m_navigator.page();
    m_document = document;
    browser.setPreviewExpanded(false);
    if (m_navigator.page() != WorkspacePage::library)
        m_navigator.showRoute(PageRoute{WorkspacePage::workspace});
    // Emitted after the page switch, because DraftsBrowserPage::followDocument compares its own
    // page with the navigator's current one.
    Q_EMIT changed();
}

void DocumentState::openFromIdea(const WorkspaceRecord& newsletter, const WorkspaceRecord& idea)
{
    // Set before opening, since the changed() emitted by open() makes the page build an editor
    // that is handed this idea.
    m_idea = idea;
    m_navigator.open(newsletter);
}

void DocumentState::openArticle(const WorkspaceRecord& article, const WorkspaceRecord& post)
{
    if (article.isPublishedContent()) {
        m_navigator.open(article);
        return;
    }
    const QString postID = post.id();
    m_navigator.navigate([this, article, postID] {
        m_navigator.open(article);
        // Set after the open, because leave() clears this id if it runs for an earlier document on
        // the way.
        m_openingXPostID = postID;
    });
}

void DocumentState::back()
{
    // Everything the step below needs is worked out first and captured by value, as leave() resets
    // these fields. For an article opened from a post, the id to select again is the post's, not
    // the article's.
    const WorkspacePage target = m_backPage.value_or(WorkspacePage::workspace);
    std::optional<QString> returned = m_openingXPostID;
    if (!returned && m_document)
        returned = m_document->id();
    std::optional<WorkspaceRecord> post;
    if (m_openingXPostID) {
        // The post that opened this document, read by its id.
        post = listedProjectRecordOf(m_navigator.workspace(), RecordKind::draft, *m_openingXPostID);
    }
    m_navigator.navigate([this, target, returned, post] {
        m_navigator.state<DraftsBrowserState>().setReturnedDocumentID(returned);
        // If the post can no longer be found, the plain studio page is shown instead.
        if (target == WorkspacePage::studio && post)
            m_navigator.showRoute(ReturnToPostRoute{*post});
        else
            m_navigator.showRoute(PageRoute{target});
    });
}

std::optional<QString> DocumentState::layer() const
{
    return m_document ? std::optional<QString>(documentCrumb(*m_document)) : std::nullopt;
}

std::optional<bool> DocumentState::mayLeave()
{
    if (m_document && m_saveBeforeLeaving)
        return m_saveBeforeLeaving();
    // No value differs from false: without an open document or a hook, this state gives no verdict
    // on leaving.
    return std::nullopt;
}

void DocumentState::leave()
{
    // Returning here keeps an idea that openFromIdea has just set while no document is open, and
    // avoids a needless changed().
    if (!m_document)
        return;
    m_document.reset();
    m_openingXPostID.reset();
    m_idea.reset();
    m_backPage.reset();
    Q_EMIT changed();
}

} // namespace quillmere::library
