/*
 * Gives the drafts browser the factories that build its right pane: the post preview, the
 * long-form preview and, if the program hands one over, the in-place editor. Each call builds a
 * new preview, ties it to the shared DraftsBrowserState for the full-window mode, sets its record
 * and then turns its signals into routes of the Navigator. The connections keep references to the
 * navigator and to what it gives out, so these must outlive the previews.
 */
#include "library/ui/ReaderPanes.h"

#include "companion/CompanionStatus.h"
#include "library/LibraryRoutes.h"
#include "library/ui/DraftsBrowserState.h"
#include "library/ui/PostPreview.h"
#include "pages/Navigator.h"
#include "platform/PlatformServices.h"
#include "providers/AgentStatus.h"
#include "providers/WorkspaceAgentConnection.h"
#include "providers/WritingBackEnd.h"
#include "scheduling/ScheduleRoutes.h"
#include "library/ui/BookmarkButton.h"
#include "library/ui/LongFormPreview.h"
#include "library/ui/PostBrowser.h"
#include "library/RevisionRuns.h"
#include "publishing/PublicationRoutes.h"

#include <QEvent>
#include <QTimer>

namespace quillmere::library {

namespace {

// The view follows the browser's full-window preview for as long as it lives, and its toggle
// turns it on and off.
template <typename View>
void followExpanded(View* view, DraftsBrowserState& drafts)
{
    // The connection below reports later changes only, so the state at the time of building is
    // copied by hand.
    view->setExpanded(drafts.previewExpanded());
    // With the view as context the connection ends when the view is destroyed, so the captured
    // pointer is not used after that. The comparison skips the call when the view already agrees,
    // as changed is also what outline requests are listened for on.
    QObject::connect(&drafts, &DraftsBrowserState::changed, view, [view, &drafts] {
        if (view->isExpanded() != drafts.previewExpanded())
            view->setExpanded(drafts.previewExpanded());
    });
    // The toggle writes only to the shared state; the view itself turns when changed comes back,
    // so views that follow the same state stay in agreement.
    QObject::connect(view, &View::togglePreviewRequested, view, [&drafts] { drafts.setPreviewExpanded(!drafts.previewExpanded()); });
}

// Opens the private outline the drafts browser was asked for once the preview of its post is shown.
class OutlineRequests final : public QObject {
public:
    // The preview is the parent, so this object is destroyed with it and nobody has to hold the
    // pointer.
    OutlineRequests(PostPreview& preview, DraftsBrowserState& drafts)
        : QObject(&preview)
        , m_preview(preview)
        , m_drafts(drafts)
    {
        preview.installEventFilter(this);
        connect(&drafts, &DraftsBrowserState::changed, this, &OutlineRequests::take);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Taken on the next turn of the event loop, so the outline is not opened in the middle of
        // the preview's own show handling. With this object as context a pending call is dropped
        // if the preview goes first.
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, &OutlineRequests::take);
        return QObject::eventFilter(watched, event);
    }

private:
    void take()
    {
        // Visibility is tested first, so a hidden preview does not even ask for the request. The
        // id is read at this moment and therefore belongs to the record the preview holds now.
        if (m_preview.isVisible() && m_drafts.takeOutlineRequest(m_preview.record().id()))
            m_preview.showOutline();
    }

    PostPreview& m_preview;
    DraftsBrowserState& m_drafts;
};

QWidget* postPreview(const WorkspaceRecord& record, QWidget* parent, Navigator& navigator)
{
    Workspace& workspace = navigator.workspace();
    PlatformServices& services = navigator.services();
    const agents::AgentStatus& agentStatus = navigator.status<agents::AgentStatus>();
    companion::CompanionStatus& companionStatus = navigator.status<companion::CompanionStatus>();
    auto* preview = new PostPreview(workspace, &services.preferences(), parent);
    preview->setObjectName(QStringLiteral("library.postPreview"));
    // Handed over as a function, so the answer is worked out each time it is asked and not fixed
    // when the preview is built.
    preview->setAgentConnected([&workspace, &services, &agentStatus] {
        return agents::agentConnected(workspace, agentStatus, services.preferences());
    });
    preview->addHeaderAccessory(new BookmarkButton(record, workspace));
    followExpanded(preview, navigator.state<DraftsBrowserState>());
    // The outline's unsaved plan joins the register of unsaved writing.
    preview->setRecoveryCopies(&services.recoveryCopies());
    // Set only after the agent check, the header button, the full-window state and the recovery
    // copies are in place, so the first showing of the record already has them.
    preview->setRecord(record);
    // A kept outline plan coming back opens the outline of its post, in the preview of it that is
    // shown; a preview on a page not shown leaves the request to the one shown.
    new OutlineRequests(*preview, navigator.state<DraftsBrowserState>());

    Navigator* window = &navigator;
    QObject::connect(preview, &PostPreview::editRequested, preview, [window](const WorkspaceRecord& r) { window->showRoute(EditPostRoute{r}); });
    QObject::connect(preview, &PostPreview::openInStudioRequested, preview, [window](const WorkspaceRecord& r) { window->open(r); });
    QObject::connect(preview, &PostPreview::openArticleRequested, preview,
                     [window](const WorkspaceRecord& article, const WorkspaceRecord& post) { window->showRoute(PostArticleRoute{article, post}); });
    QObject::connect(preview, &PostPreview::postNowRequested, preview,
                     [window](const WorkspaceRecord& r) { window->showRoute(publishing::PublicationRoute{.draft = r}); });
    // A stored request is carried out at once by one revision pass, which the preview does not wait for.
    QObject::connect(preview, &PostPreview::revisionRequestSent, preview, [&workspace, &services, &companionStatus, &agentStatus] {
        // The pass may outlast the preview, so the workspace is the context and nothing captured
        // here belongs to the preview. The empty callback means that nothing further is done here
        // when the pass ends. The choice of model and the agent check go in as functions, to be
        // called by the pass itself.
        QCoro::connect(runDraftRevisionComments(workspace, companionStatus,
                                                [&workspace, &services] { return providers::chooseWritingModel(workspace, providers::writingServices(services)); },
                                                [&workspace, &services, &agentStatus] {
                                                    return agents::agentConnected(workspace, agentStatus, services.preferences());
                                                }),
                       &workspace, [] {});
    });
    QObject::connect(preview, &PostPreview::showScheduleRequested, preview,
                     [window](const WorkspaceRecord& r) { window->showRoute(scheduling::ScheduleRoute{.focusDraftID = r.id()}); });
    return preview;
}

// Long documents get the bookmark, the full-window mode and editing only; the outline, the
// recovery copies and the revision pass are wired up for post previews alone.
QWidget* longFormPreview(const WorkspaceRecord& record, QWidget* parent, Navigator& navigator)
{
    Workspace& workspace = navigator.workspace();
    auto* preview = new LongFormPreview(workspace, parent);
    preview->setObjectName(QStringLiteral("library.longFormPreview"));
    preview->addHeaderAccessory(new BookmarkButton(record, workspace));
    followExpanded(preview, navigator.state<DraftsBrowserState>());
    preview->setRecord(record);

    Navigator* window = &navigator;
    QObject::connect(preview, &LongFormPreview::editRequested, preview, [window](const WorkspaceRecord& r) { window->showRoute(EditPostRoute{r}); });
    return preview;
}

} // namespace

void installReaderPanes(PostBrowser& browser, Navigator& navigator, const DraftsBrowserPage::PostEditorFactory& postEditor)
{
    Navigator* window = &navigator;
    browser.setPreviewFactory([window](const WorkspaceRecord& record, QWidget* parent) { return postPreview(record, parent, *window); });
    // An empty factory is not wrapped, because the wrapper would look like a usable editor to the
    // browser. The lambda copies postEditor, since the reference may not outlive this call.
    if (postEditor)
        browser.setEditorFactory([window, postEditor](const WorkspaceRecord& record, QWidget* parent) {
            return postEditor(*window, record, parent);
        });
    browser.setLongFormFactory([window](const WorkspaceRecord& record, QWidget* parent) { return longFormPreview(record, parent, *window); });
}

} // namespace quillmere::library
