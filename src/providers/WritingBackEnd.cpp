/*
 * Picks the model that writes for a workspace from its settings. chooseWritingModel first builds
 * the cloud model, returns it for an API connection, and otherwise passes its image function and
 * image provider on to the council or to a single agent.
 */
#include "providers/WritingBackEnd.h"

#include "platform/PlatformServices.h"
#include "workspace/Workspace.h"
#include "providers/AgentCouncil.h"
#include "providers/AgentWritingBackEnd.h"
#include "providers/CloudWriting.h"
#include "providers/StudioChatAgent.h"
#include "providers/WritingProviders.h"

namespace quillmere::providers {

StudioWritingConnection studioWritingConnection(const QJsonObject& settings)
{
    // A missing value, another type or a different case such as "API" does not compare equal and
    // so selects the agent.
    return settings.value(QStringLiteral("writingConnection")) == QJsonValue(QStringLiteral("api"))
        ? StudioWritingConnection::api
        : StudioWritingConnection::agent;
}

bool writingAvailable(const QJsonObject& settings, bool agentConnected)
{
    // With the API connection agentConnected is ignored, and a missing key does not make this
    // false.
    return studioWritingConnection(settings) == StudioWritingConnection::api || agentConnected;
}

WritingServices writingServices(const PlatformServices& platform)
{
    return {platform.secrets(), platform.http(), platform.preferences()};
}

WritingModel chooseWritingModel(Workspace& workspace, const WritingServices& services)
{
    const QJsonObject& settings = workspace.settings();
    // Built in every case: agents write text, but pictures always come from the cloud provider.
    const WritingProviders providers =
        WritingProviders::fromSettings(settings, std::nullopt, services.secrets, services.http);
    WritingModel cloud = cloudModel(providers);
    if (studioWritingConnection(settings) == StudioWritingConnection::api)
        return cloud;

    if (studioWritingMode(settings) == StudioWritingMode::council) {
        // The workspace is captured by reference and the image parts by copy, so a seat can be
        // built after this function has returned, as long as the workspace still exists.
        auto seats = [&workspace, image = cloud.image, provider = cloud.imageProvider](
                         StudioChatAgent agent, std::optional<QString> model, std::optional<QString> effort) {
            return studio_chat_agent::writingModel(workspace, agent, std::move(model), image, provider, {},
                                                   std::move(effort), AgentCouncil::seatTimeoutSeconds);
        };
        return AgentCouncil::fromSettings(settings).model(workspace, seats, cloud.image, cloud.imageProvider);
    }
    const StudioChatAgent agent = studio_chat_agent::writingAgent(settings, services.preferences);
    return studio_chat_agent::writingModel(workspace, agent, std::nullopt, cloud.image, cloud.imageProvider);
}

} // namespace quillmere::providers
