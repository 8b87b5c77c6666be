/*
 * Shows a draft studio for whichever draft StudioState holds. Page refreshes and show events both
 * lead to catchUp(), which compares the held draft's id with the one on screen and rebuilds the
 * studio only when they differ. The new studio gets a copy of the draft and a set of hooks through
 * which it reaches routes, providers, accounts and recovery copies. Registration also sets up
 * StudioState's handlers and the way a kept working copy gets back into the studio.
 */
#include "editors/ui/WritingStudioPage.h"

#include "accounts/ManagedSocialAccount.h"
#include "library/LibraryRoutes.h"
#include "pages/PageRegistry.h"
#include "editors/ui/DraftStudioPage.h"
#include "editors/ui/DraftStudioSections.h"
#include "editors/ui/StudioState.h"
#include "platform/PlatformServices.h"
#include "providers/AgentStatus.h"
#include "providers/WorkspaceAgentConnection.h"
#include "providers/WritingBackEnd.h"
#include "publishing/PublicationRoutes.h"
#include "scheduling/ScheduleRoutes.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecoveryRecord.h"
#include "workspace/Workspace.h"
#include "providers/WritingProviders.h"
#include "accounts/AccountSession.h"
#include "accounts/XReadToken.h"
#include "social/x/XPostLookup.h"
#include "workspace/RecordKinds.h"
#include "platform/preferences/RecoveryCopies.h"
#include "writing/Proofreading.h"

#include <QVBoxLayout>

namespace quillmere::editors {

namespace {

// The company pages the saved LinkedIn account may post to; the row offers the member's own
// profile itself.
QCoro::Task<QList<LinkedInDestination>> savedLinkedInDestinations(SecretStore& secrets)
{
    // The secret store is held by reference across the wait, so it must outlive the task. No
    // account, an account without page access, or one with no saved pages all give an empty list.
    const QString platform = QStringLiteral("linkedin");
    const std::optional<ManagedSocialAccount> account = co_await social_account_keychain::savedAccount(secrets, platform);
    QList<LinkedInDestination> destinations;
    if (account && linkedin_pages::available(*account))
        destinations = account->linkedInPages.value_or(QList<LinkedInDestination>());
    co_return destinations;
}

} // namespace

WritingStudioPage::WritingStudioPage(Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("pageFrame.") + rawValue(WorkspacePage::studio));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

bool WritingStudioPage::event(QEvent* event)
{
    // A hidden page catches up when it is shown, so a draft chosen meanwhile is not missed; the
    // event still goes on to QWidget.
    if (event->type() == pageRefreshEvent() || event->type() == QEvent::Show)
        catchUp();
    return QWidget::event(event);
}

void WritingStudioPage::catchUp()
{
    const std::optional<WorkspaceRecord>& draft = m_navigator.state<StudioState>().draft();
    const QString id = draft ? draft->id() : QString();
    // Only ids are compared: the same draft with newer stored fields keeps the present studio, and
    // with it the writer's unsaved edits.
    if (m_studio && id == m_draftID)
        return;
    if (m_studio) {
        // Hidden at once but deleted later, because the call may come from one of the studio's own
        // handlers, which must return before the object goes.
        m_studio->hide();
        m_studio->deleteLater();
        m_studio = nullptr;
    }
    m_draftID = id;
    // With no draft the page stays empty, and m_draftID is already cleared for the next
    // comparison.
    if (!draft)
        return;
    // The title is filled in on a copy, so the draft in StudioState keeps its own fields. An empty
    // draftTitle() leaves the title field untouched.
    WorkspaceRecord initial = *draft;
    const QString title = initial.draftTitle();
    if (!title.isEmpty())
        initial.setText(RecordField::title, title);
    // The hooks capture this reference instead of the page, so they need the navigator to outlive
    // the studio but not the page itself.
    Navigator& navigator = m_navigator;
    DraftStudioHooks hooks{
        .onDirty = [&navigator](bool dirty) { navigator.markDirty(dirty); },
        // Saved for scheduling: nothing is left unsaved, and the schedule page shows the draft.
        .showSchedule =
            [&navigator](const WorkspaceRecord& stored) {
                // The mark is cleared before the route changes, so leaving does not count the
                // stored draft as unsaved.
                navigator.markDirty(false);
                navigator.showRoute(scheduling::ScheduleRoute{.focusDraftID = stored.id()});
            },
        .reviewPublication =
            [&navigator](const WorkspaceRecord& draft, std::optional<QDateTime> scheduleAt,
                         std::function<void(const WorkspaceRecord&)> completed) {
                // The completion callback travels with the route, so the publication page can
                // report back to the studio that asked.
                navigator.showRoute(publishing::PublicationRoute{
                    .draft = draft, .scheduleAt = scheduleAt, .completed = std::move(completed)});
            },
        .openArticle =
            [&navigator](const WorkspaceRecord& article, const WorkspaceRecord& post) {
                navigator.showRoute(library::PostArticleRoute{article, post});
            },
        .agentConnected =
            [&navigator] {
                return agents::agentConnected(navigator.workspace(), navigator.status<agents::AgentStatus>(),
                                              navigator.services().preferences());
            },
        .preferences = &navigator.services().preferences(),
        // Asked at each action, so a change in the settings counts at once.
        .writingModel =
            [&navigator]() -> ModelChoice {
                return providers::chooseWritingModel(navigator.workspace(), providers::writingServices(navigator.services()));
            },
        .proofread = writing::agentProofreading(navigator.workspace(), navigator.services().preferences()),
        .fetchReply =
            [&navigator](QString link, CancellationToken cancellation) -> QCoro::Task<social::XPost> {
                // This lambda returns the task without being a coroutine itself, so its captures
                // are read before anything suspends.
                PlatformServices& services = navigator.services();
                return social::fetchXPost(std::move(link), social::XClient(SocialTransport(services.http())),
                                           accounts::keyringXReadToken(&navigator.status<accounts::AccountSession>()),
                                           std::move(cancellation));
            },
        .linkedInDestinations = [&navigator]() { return savedLinkedInDestinations(navigator.services().secrets()); },
        .imageProvider =
            [&navigator] {
                // Providers are built anew at each call, so the current settings and keys decide
                // which image provider is used.
                PlatformServices& services = navigator.services();
                return WritingProviders::fromSettings(navigator.workspace().settings(), std::nullopt, services.secrets(),
                                                      services.http())
                    .imageProvider;
            },
        .providerKeySaved = [&navigator](ProviderKey key) { return providers::isProviderKeySaved(navigator.services().secrets(), key); },
        .openURL = {},
        .recoveryCopies = &navigator.services().recoveryCopies(),
    };
    m_studio = new DraftStudioPage(m_navigator.workspace(), std::move(initial), std::move(hooks));
    layout()->addWidget(m_studio);
    // On screen at once rather than on the layout's next turn: the page takes the keyboard before
    // any key the writer typed meanwhile is read.
    if (isVisible())
        m_studio->show();
}

void WritingStudioPage::registerIn(PageRegistry& registry)
{
    // The sections are installed before the page is registered, so they are in place by the time a
    // studio is built.
    installDraftStudioSections();
    registry.add(WorkspacePage::studio, [](Navigator& navigator) { return new WritingStudioPage(navigator); });
    StudioState::registerIn(registry);
    // The kept working copy opens in the studio over the stored draft, or as the new draft it was.
    registry.addRecovery(studioRecoveryEditor, [](const RecoveryCopy& copy, Navigator& navigator) {
        // The stored draft wins when it is still listed. Otherwise a draft is made from the kept
        // fields, or from empty ones when the kept record cannot be read. Either way its kind is
        // draft, which the opener registered by StudioState accepts and shows in the studio.
        const std::optional<WorkspaceRecord> stored = listedRecordOf(navigator.workspace(), RecordKind::draft, copy.recordID);
        const auto kept = recordFromRecoveryJson(copy.content.value(QStringLiteral("record")).toObject());
        navigator.open(stored ? *stored : WorkspaceRecord(RecordKind::draft, kept ? kept->fields : json::ObjectText()));
    });
}

} // namespace quillmere::editors
