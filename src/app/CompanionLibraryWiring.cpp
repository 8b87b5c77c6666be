/*
 * Fills the table of functions through which the companion library reaches comments, revisions,
 * scheduling, writing models and publishers. The one-argument overload sets the entries that need
 * only their call arguments and leaves the writing and publishing ones empty. The two-argument
 * overload starts from that table and fills the rest with closures over the workspace and the
 * program's services. Those closures read settings, keys and connection state when they are
 * called, not when the table is built, so a later change shows in the next call.
 */
#include "app/CompanionLibraryWiring.h"

#include "accounts/ManagedSocialAccount.h"
#include "app/AppServices.h"
#include "companion/PublisherClaim.h"
#include "companion/RevisionWithdrawal.h"
#include "providers/WorkspaceAgentConnection.h"

#include "library/RevisionRequests.h"
#include "library/WorkspaceComments.h"
#include "media/VideoAttachments.h"
#include "providers/AgentWritingBackEnd.h"
#include "providers/CloudWriting.h"
#include "providers/WritingBackEnd.h"
#include "providers/WritingProviders.h"
#include "publishing/PublisherFactory.h"
#include "records/PlanOperations.h"
#include "scheduling/PostingPreferences.h"
#include "scheduling/WorkspaceScheduling.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>

namespace quillmere {

namespace {

// Answers nothing on success and the error's message on failure, so a draft that cannot be
// scheduled gives the caller a sentence rather than an exception. Only Error is turned into text;
// another exception type passes through. Both the posting minute and the preferred date come from
// the draft's own platform and the current settings.
std::optional<QString> scheduleFromPhone(Workspace& workspace, const WorkspaceRecord& draft, const QDateTime& hour)
{
    try {
        const QString platform = draft[RecordField::platform];
        const QJsonObject& settings = workspace.settings();
        const QDateTime at = scheduling::preferredPostingDate(settings, platform, hour,
                                                              scheduling::postingMinute(settings, platform), workspace.now());
        scheduling::scheduleDraftNow(workspace, draft, at, std::nullopt, std::nullopt, scheduling::LinkedInAccountRead{},
                                     false);
    } catch (const Error& error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace

// The empty entries mark what this form does not offer. A caller must test them before use, and
// the other overload relies on being free to fill them afterwards.
companion::LibraryServices companionLibraryServices(std::function<bool()> agentConnected)
{
    return companion::LibraryServices{
        .addComment = library::addComment,
        .withdrawRevision = [](Workspace& workspace, const QUuid& request, const QString& itemID) {
            return companion::withdrawRevision(workspace, request, itemID);
        },
        .revisionRequests = library::revisionRequests,
        .applyContentOperation = editors::applyContentOperation,
        .scheduleDraft = scheduleFromPhone,
        .postingWindow = scheduling::postingWindow,
        .agentConnected = std::move(agentConnected),
        .writingEnvironment = {},
        .providerKeyStored = {},
        .writingModel = {},
        .companionWritingModel = {},
        .publishers = std::nullopt,
        .savedXAccount = {},
        .inspectVideo = [](const QString& file, const QString& extension) {
            return media::inspectAttachableVideo(file, extension);
        },
    };
}

companion::LibraryServices companionLibraryServices(Workspace& workspace, AppServices& services)
{
    // Copied into the base table and into writingEnvironment, so both answer the connection
    // question by the same test. It holds references, so each copy reads the live workspace and
    // services.
    auto connected = [&workspace, &services] {
        return agents::agentConnected(workspace, services.agentStatus(), services.preferences());
    };
    companion::LibraryServices library = companionLibraryServices(connected);
    // Has to be assigned before companionWritingModel below, which copies this function at the
    // moment its closure is created; set later, the closure would hold the empty one.
    library.writingEnvironment = [&workspace, &services, connected] {
        companion::WritingEnvironment environment;
        environment.settings = workspace.settings();
        environment.selectedAgent = studio_chat_agent::writingAgent(environment.settings, services.preferences());
        environment.agentConnected = connected();
        // Captures nothing, so the environment can be kept or copied without tying this entry to
        // the workspace or the services.
        environment.installed = [](StudioChatAgent agent) { return studio_chat_agent::executable(agent).has_value(); };
        environment.catalog = ProviderCatalog::load();
        return environment;
    };
    library.savedXAccount = [&services] {
        return social_account_keychain::savedAccount(services.secrets(), SocialPlatform::x);
    };
    library.providerKeyStored = [&services](ProviderKey key) {
        return providers::isProviderKeySaved(services.secrets(), key);
    };
    library.writingModel = [&workspace, &services] {
        return providers::chooseWritingModel(workspace, providers::writingServices(services.platform()));
    };
    // The phone's writer: the cloud provider with the model it chose, or a local agent writing
    // with its chosen model; pictures always come from the cloud provider.
    library.companionWritingModel = [&workspace, &services, environment = library.writingEnvironment](
                                        const CompanionLibrary::WritingSelection& selection) {
        // Built afresh for each request, so the selection is checked against the settings and
        // agents of now, not those of an earlier list the phone may have been shown.
        const companion::WritingEnvironment current = environment();
        companion::checkCompanionWritingSelection(current, selection);
        const bool cloud = companion::selectsCloudWriting(current, selection);
        const providers::WritingServices writing = providers::writingServices(services.platform());
        // Needed for a local agent too, because its pictures come from this model's image parts.
        // The chosen model name is passed on only for a cloud selection; for an agent it names the
        // agent's model, so the cloud side gets no name.
        const WritingModel cloudModel = providers::cloudModel(WritingProviders::fromSettings(
            current.settings, cloud ? selection.model : std::nullopt, writing.secrets, writing.http));
        if (cloud)
            return cloudModel;
        // The provider text is turned into an agent only after the cloud case has returned. A text
        // that matches no agent gives an empty value and ends in the error below.
        const std::optional<StudioChatAgent> agent = fromRaw<StudioChatAgent>(selection.provider);
        if (!agent)
            throw WorkspaceError(QStringLiteral("Choose a writing provider from this computer’s current list."));
        return studio_chat_agent::writingModel(workspace, *agent, selection.model, cloudModel.image,
                                               cloudModel.imageProvider);
    };
    // Quick posts are never scheduled, so their claim finds no entry; the publishers claim anyway,
    // like every other publisher of the program.
    library.publishers.emplace(services.platform(), services.accountSession(), services.publishingQueue(),
                               [&services](Workspace& claiming) {
                                   return companion::publisherClaim(claiming, services.companionStatus());
                               });
    return library;
}

} // namespace quillmere
