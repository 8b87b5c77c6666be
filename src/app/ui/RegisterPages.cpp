#include "app/ui/RegisterPages.h"

#include "accounts/ui/WorkspaceConnections.h"
#include "agents/ui/AgentChatSheet.h"
#include "agents/ui/AgentSettingsView.h"
#include "agents/ui/AssistantPage.h"
#include "agents/ui/ConnectionGuideSheet.h"
#include "app/CompanionLibraryWiring.h"
#include "app/ui/WorkspaceWindow.h"
#include "audience/ui/AnalyticsPage.h"
#include "audience/ui/RepliesPage.h"
#include "backup/ui/BackupControls.h"
#include "backup/ui/RestoreCommands.h"
#include "companion/CompanionJobs.h"
#include "companion/CompanionStatus.h"
#include "companion/LibrarySyncPass.h"
#include "companion/PublisherClaim.h"
#include "companion/ui/CompanionSyncSettings.h"
#include "editors/ui/DraftArticlePicker.h"
#include "editors/ui/LongFormEditorPage.h"
#include "editors/ui/RecordRoute.h"
#include "editors/ui/WritingStudioPage.h"
#include "ideas/ui/IdeaSettingsGroups.h"
#include "ideas/ui/IdeasPage.h"
#include "library/ui/DraftsBrowserPages.h"
#include "library/ui/PostPreview.h"
#include "library/ui/TrashPage.h"
#include "media/ui/R2Settings.h"
#include "newsletters/ui/NewsletterSendPage.h"
#include "newsletters/ui/SubstackConnectionSettings.h"
#include "platform/PlatformServices.h"
#include "providers/ui/ProviderSettings.h"
#include "publishing/ui/PublicationReviewPage.h"
#include "publishing/tiktok/TikTokPublishing.h"
#include "publishing/ui/PublishingHistory.h"
#include "publishing/ui/PublishingHistoryPage.h"
#include "publishing/ui/XArticlePublishControls.h"
#include "research/ui/ResearchPage.h"
#include "scheduling/WorkspaceScheduling.h"
#include "scheduling/ui/PostingHoursSettings.h"
#include "scheduling/ui/SchedulePage.h"
#include "scheduling/ui/ScheduleTimePage.h"
#include "settings/ui/AboutPage.h"
#include "settings/ui/SettingsPage.h"
#include "settings/ui/SettingsPageSections.h"
#include "settings/ui/SupportSheet.h"
#include "writing/Newsletter.h"

#include <QPointer>
#include <QTimer>

namespace quillmere {

namespace {

// The settings section's restore and import buttons run the window's own commands, so the menu
// and the section share one busy state. A section shown over another navigator offers none.
backup::RestoreActions restoreActions(Navigator& navigator)
{
    auto* window = dynamic_cast<WorkspaceWindow*>(&navigator);
    if (!window)
        return {};
    backup::RestoreCommands* commands = &window->restoreCommands();
    const QPointer<backup::RestoreCommands> guard(commands);
    return {
        .restoreBackup = [guard](QWidget* parent) {
            // Started from the event loop, not inside the button's own signal.
            QTimer::singleShot(0, guard.data(), [guard, window = QPointer<QWidget>(parent)] {
                if (guard)
                    QCoro::connect(guard->restoreBackup(window), guard.data(), [] {});
            });
        },
        .importWorkspaceFolder = [guard](QWidget* parent) {
            // Started from the event loop, not inside the button's own signal.
            QTimer::singleShot(0, guard.data(), [guard, window = QPointer<QWidget>(parent)] {
                if (guard)
                    QCoro::connect(guard->importWorkspaceFolder(window), guard.data(), [] {});
            });
        },
        .restoringBackup = [guard] { return guard && guard->restoringBackup(); },
        .importingWorkspaceFolder = [guard] { return guard && guard->importingWorkspaceFolder(); },
        .watchBusy = [guard](QObject* receiver, std::function<void()> changed) {
            if (guard)
                QObject::connect(guard.data(), &backup::RestoreCommands::busyChanged, receiver, std::move(changed));
        },
    };
}

// Each run holds its pass, so a pane closed while a run waits does not take the pass with it.
QCoro::Task<void> syncHeld(std::shared_ptr<companion::LibrarySyncPass> pass) { co_await pass->syncCompanionLibrary(); }

QCoro::Task<void> switchHeld(std::shared_ptr<companion::LibrarySyncPass> pass, bool on)
{
    co_await pass->setCompanionLibrarySharing(on);
}

// The phone sync group's library controls run a library pass of their own over the program's
// services, made as the periodic one is; the pass refuses to run beside the scheduled one
// through the companion status.
companion::CompanionSyncSettings::LibraryActions libraryActions(Navigator& navigator)
{
    auto* window = dynamic_cast<WorkspaceWindow*>(&navigator);
    if (!window)
        return {};
    Workspace& workspace = navigator.workspace();
    std::shared_ptr<companion::LibrarySyncPass> pass = companion::makeLibrarySyncPass(
        workspace, navigator.status<companion::CompanionStatus>(), companionLibraryServices(workspace, window->services()));
    return {
        .sync = [pass] { return syncHeld(pass); },
        .setSharing = [pass](bool on) { return switchHeld(pass, on); },
    };
}

// The review's publishers claim a scheduled post in the phone's schedule before sending it, as
// the due-post runner's do, through the program's companion status.
publishing::PublisherFactory::CompanionClaims reviewClaims(Navigator& navigator)
{
    companion::CompanionStatus* status = &navigator.status<companion::CompanionStatus>();
    return [status](Workspace& workspace) { return companion::publisherClaim(workspace, *status); };
}

// A review opened with a slot queues its draft as the schedule does, with the reviewed plan's
// choices and the program's keyring.
publishing::ReviewSession::Schedule reviewSchedule(Navigator& navigator)
{
    Workspace* workspace = &navigator.workspace();
    SecretStore* keyring = &navigator.services().secrets();
    return [workspace, keyring](WorkspaceRecord draft, QDateTime at, SocialPublishPlan plan) {
        return scheduling::scheduleDraft(*workspace, *keyring, std::move(draft), std::move(at), std::move(plan),
                                         std::nullopt, std::nullopt, false);
    };
}

} // namespace

void wireLibraryEditors()
{
    library::DraftsBrowserPage::setPostEditor(editors::inlinePostEditor);
    library::PostPreview::setArticlePanel([](Workspace& workspace, library::ArticleLink link) -> QWidget* {
        return new editors::DraftArticlePicker(workspace, std::move(link));
    });
}

void registerPages(PageRegistry& registry)
{
    ideas::IdeasPage::registerIn(registry);
    // The schedule page also shows the published list, on its history tab. It comes before the
    // pages that open posts and documents: published content goes to its history, whatever its kind.
    scheduling::SchedulePage::registerIn(registry);
    scheduling::ScheduleTimePage::registerIn(registry);
    newsletters::NewsletterSendPage::registerIn(registry);
    library::DraftsBrowserPage::registerIn(registry);
    library::DraftsBrowserPage::setDocumentEditor(editors::documentEditor);
    wireLibraryEditors();
    research::ResearchPage::registerIn(registry);
    audience::RepliesPage::registerIn(registry);
    audience::AnalyticsPage::registerIn(registry);
    editors::WritingStudioPage::registerIn(registry);
    // The Connections page hosts the publishing history and the Substack section, and its TikTok
    // test asks publishing what a Direct Post may do.
    accounts::WorkspaceConnections::registerIn(
        registry, {.history = [](Navigator& navigator) -> QWidget* { return new publishing::PublishingHistory(navigator); },
                   .tikTokOffersEveryone = publishing::tikTokOffersEveryone,
                   .substack = [](Navigator& navigator) -> QWidget* {
                       return newsletters::SubstackConnectionSettings::create(navigator);
                   },
                   .substackAccount = newsletters::substackAccountName});
    library::TrashPage::registerIn(registry);
    publishing::PublicationReviewPage::registerIn(registry, reviewClaims, reviewSchedule);
    publishing::PublishingHistoryPage::registerIn(registry);
    settings::AboutPage::registerIn(registry);
    settings::SettingsPage::registerIn(registry);
    agents::AssistantPage::registerIn(registry);
    editors::registerRecordRoute(registry);
    editors::LongFormEditorPage::registerIn(registry);
    editors::LongFormEditorPage::setXArticleControls(
        [](Navigator& navigator, const WorkspaceRecord& article, std::function<bool()> save) -> QWidget* {
            return publishing::XArticlePublishControls::create(navigator, article, std::move(save));
        });
    agents::AgentChatSheet::registerIn(registry);
    agents::ConnectionGuideSheet::registerIn(registry);
    settings::SupportSheet::registerIn(registry);
    // The settings page's sections and groups; the list orders them by their places. The personal
    // profile's voice suggestion comes from the writing feature.
    settings::registerSettingsSections(registry, writing::suggestProfileStyle);
    ideas::registerIdeaSettings(registry);
    scheduling::PreferredSchedules::registerIn(registry);
    providers::registerProviderSettings(registry);
    agents::AgentSettingsView::registerIn(registry);
    backup::BackupControls::registerIn(registry, restoreActions);
    companion::CompanionSyncSettings::registerIn(registry, libraryActions);
    media::R2Settings::registerIn(registry);
    newsletters::SubstackConnectionSettings::registerIn(registry);
}

const PageRegistry& standardPages()
{
    static const PageRegistry registry = [] {
        PageRegistry pages;
        registerPages(pages);
        return pages;
    }();
    return registry;
}

} // namespace quillmere
