/*
 * Registers the "Ideas & sources" section with three group factories, each building a fresh,
 * parentless settings widget from the Navigator it is handed. The vault and work source widgets
 * reach the rest of the program through a Services struct filled here, so they ask about writing
 * or start a refresh by calling back into this code. Those callbacks hold references to the
 * navigator, workspace, services and status, which must outlive the widgets.
 */
#include "ideas/ui/IdeaSettingsGroups.h"

#include "ideas/IdeaStatus.h"
#include "ideas/ui/IdeaPageSupport.h"
#include "ideas/ui/IdeaRefillSettings.h"
#include "ideas/ui/VaultSettings.h"
#include "ideas/ui/WorkSourceSettings.h"
#include "ideas/WorkSources.h"
#include "ideas/WorkspaceIdeaRefill.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "providers/WritingBackEnd.h"
#include "settings/ui/SettingsSections.h"
#include "workspace/Workspace.h"

namespace quillmere::ideas {

namespace {

QWidget* vaultSettings(Navigator& navigator)
{
    Workspace& workspace = navigator.workspace();
    VaultSettings::Services vault;
    vault.writingModel = settingsModel(navigator);
    vault.writingAvailable = [&navigator] { return writingAvailable(navigator); };
    return new VaultSettings(workspace, std::move(vault));
}

QWidget* workSourceSettings(Navigator& navigator)
{
    Workspace& workspace = navigator.workspace();
    PlatformServices& services = navigator.services();
    IdeaStatus& ideaStatus = navigator.status<IdeaStatus>();
    WorkSourceSettings::Services sources;
    sources.collect = homeWorkCollector(workspace, services.processes());
    sources.refreshNow = [&workspace, &services, &ideaStatus] {
        // A refill set on the status wins; otherwise one is built from the writing services, anew
        // at each call since it is not stored back.
        IdeaRefill refill = ideaStatus.ideaRefill;
        if (!refill)
            refill = studioIdeaRefill(providers::writingServices(services));
        // The coroutine lambda captures nothing and takes what it needs as parameters: these live
        // in the coroutine's frame, whereas captures would die with the temporary lambda while the
        // refresh is still suspended.
        [](Workspace& workspace, PlatformServices& services, IdeaStatus& status, IdeaRefill refill) -> QCoro::Task<void> {
            // The pass reports its own failures through the workspace's notice.
            try {
                WorkCollector collect = homeWorkCollector(workspace, services.processes());
                co_await refreshScheduledWork(workspace, status, std::move(collect), std::move(refill));
            } catch (const std::exception&) {
            }
        }(workspace, services, ideaStatus, std::move(refill));
    };
    return new WorkSourceSettings(workspace, std::move(sources));
}

} // namespace

void registerIdeaSettings(PageRegistry& registry)
{
    namespace Sections = settings::SettingsSections;
    SettingsSectionRegistry& sections = registry.settingsSections();
    sections.addSection(Sections::named(Sections::ideasAndSources));
    sections.addGroup(Sections::ideasAndSources, {QStringLiteral("ideaRefill"), 10, [](Navigator& navigator) {
                          return new IdeaRefillSettings(navigator.workspace());
                      }});
    sections.addGroup(Sections::ideasAndSources, {QStringLiteral("vault"), 20, vaultSettings});
    sections.addGroup(Sections::ideasAndSources, {QStringLiteral("workSources"), 30, workSourceSettings});
}

} // namespace quillmere::ideas
