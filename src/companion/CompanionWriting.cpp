/*
 * Builds the list of writers offered to the phone and checks the phone's pick against the same
 * kind of snapshot. The settings decide between two modes, writing through a cloud provider or
 * through a local agent, and writesThroughCloud is the shared test for it. In cloud mode
 * cloudEntry adds the provider after the local agents; the check compares a pick with that entry
 * first and only then reads it as an agent. The snapshot is not changed, and a refused pick is
 * reported by throwing WorkspaceError.
 */
#include "companion/CompanionWriting.h"

#include "providers/AgentWritingBackEnd.h"
#include "providers/WritingBackEnd.h"
#include "providers/WritingProviders.h"
#include "workspace/WorkspaceError.h"

namespace quillmere::companion {

namespace {

using Provider = CompanionLibrary::WritingProvider;
using Model = CompanionLibrary::WritingModel;

bool writesThroughCloud(const WritingEnvironment& environment)
{
    return providers::studioWritingConnection(environment.settings) == providers::StudioWritingConnection::api;
}

bool isInstalled(const WritingEnvironment& environment, StudioChatAgent agent)
{
    // An empty std::function throws when called, so an unset callback counts as not installed.
    return environment.installed && environment.installed(agent);
}

QString configuredModel(const WritingEnvironment& environment)
{
    return WritingProviders::fromSettings(environment.settings, std::nullopt, environment.catalog).writingModel;
}

// The cloud provider's entry, when this computer writes through one.
std::optional<Provider> cloudEntry(const WritingEnvironment& environment)
{
    if (!writesThroughCloud(environment))
        return std::nullopt;
    const ProviderKey key = cloudWritingProvider(environment);
    const QString model = configuredModel(environment);
    Provider entry;
    entry.id = rawValue(key);
    entry.name = displayName(key) + QStringLiteral(" API");
    entry.defaultModel = model;
    if (environment.catalog) {
        const ProviderCatalog& catalog = *environment.catalog;
        // A key other than anthropic or openai takes the gemini list.
        const QList<ProviderCatalog::Model>& listed = key == ProviderKey::anthropic ? catalog.anthropic
                                                      : key == ProviderKey::openai  ? catalog.openai
                                                                                    : catalog.gemini;
        for (const ProviderCatalog::Model& m : listed)
            entry.models.append(Model{m.id, m.name});
    }
    // The configured model must be among the choices even if the catalogue lacks it or could not
    // be read: with models a and b listed and c configured, c is appended with its id as its name.
    // An empty model adds nothing.
    const bool listed = std::any_of(entry.models.cbegin(), entry.models.cend(), [&](const Model& m) { return m.id == model; });
    if (!model.isEmpty() && !listed)
        entry.models.append(Model{model, model});
    entry.isAvailable = environment.agentConnected && environment.apiKeyStored;
    return entry;
}

[[noreturn]] void refuseModel(const QString& name)
{
    throw WorkspaceError(QStringLiteral("Choose a model from %1’s current list and try again.").arg(name));
}

} // namespace

ProviderKey cloudWritingProvider(const WritingEnvironment& environment)
{
    return WritingProviders::fromSettings(environment.settings, std::nullopt, environment.catalog).writingProvider;
}

ProviderKey imageProvider(const WritingEnvironment& environment)
{
    return WritingProviders::fromSettings(environment.settings, std::nullopt, environment.catalog).imageProvider;
}

QList<CompanionLibrary::WritingProvider> companionWritingProviders(const WritingEnvironment& environment)
{
    const bool agentChosen = !writesThroughCloud(environment);
    // Gemini is offered only while it is the selected agent in agent mode, and then it comes
    // first.
    QList<StudioChatAgent> candidates{StudioChatAgent::claude, StudioChatAgent::codex};
    if (agentChosen && environment.selectedAgent == StudioChatAgent::gemini)
        candidates.prepend(StudioChatAgent::gemini);
    QList<Provider> providers;
    for (const StudioChatAgent agent : candidates) {
        const bool available = environment.agentConnected && isInstalled(environment, agent);
        // In agent mode the selected agent stays in the list even when it can't write. With codex
        // selected and agentConnected false, the list is codex alone, marked unavailable; in cloud
        // mode the same state leaves only the cloud entry.
        if (!available && !(agentChosen && agent == environment.selectedAgent))
            continue;
        Provider entry;
        entry.id = rawValue(agent);
        entry.name = studio_chat_agent::displayName(agent);
        entry.defaultModel = studio_chat_agent::preferredWritingModel(agent, environment.settings);
        entry.models = studio_chat_agent::writingModels(agent);
        entry.isAvailable = available;
        providers.append(entry);
    }
    if (const std::optional<Provider> cloud = cloudEntry(environment))
        providers.append(*cloud);
    return providers;
}

QString companionWritingAgent(const WritingEnvironment& environment)
{
    return writesThroughCloud(environment) ? rawValue(cloudWritingProvider(environment))
                                           : rawValue(environment.selectedAgent);
}

void checkCompanionWritingSelection(const WritingEnvironment& environment,
                                    const CompanionLibrary::WritingSelection& selection)
{
    if (!environment.agentConnected)
        throw WorkspaceError(
            QStringLiteral("Connect a writing agent in Quillmere on this computer to use mobile writing tools."));
    // The cloud entry is tried first, so an id that also fits a local agent means the cloud
    // provider here, in agreement with selectsCloudWriting.
    if (const std::optional<Provider> cloud = cloudEntry(environment); cloud && selection.provider == cloud->id) {
        if (!selection.model)
            return;
        // Works on a copy: for Anthropic, claude-fable-5-1 is looked up as claude-fable-5-2, while
        // the selection itself keeps the id the phone sent.
        QString model = *selection.model;
        if (cloudWritingProvider(environment) == ProviderKey::anthropic && model == QStringLiteral("claude-fable-5-1"))
            model = QStringLiteral("claude-fable-5-2");
        if (std::none_of(cloud->models.cbegin(), cloud->models.cend(), [&](const Model& m) { return m.id == model; }))
            refuseModel(cloud->name);
        return;
    }
    const std::optional<StudioChatAgent> agent = fromRaw<StudioChatAgent>(selection.provider);
    if (!agent)
        throw WorkspaceError(QStringLiteral("Choose a writing provider from this computer’s current list."));
    const QString name = studio_chat_agent::displayName(*agent);
    if (!isInstalled(environment, *agent))
        throw WorkspaceError(QStringLiteral("Install and sign in to %1 on this computer, then try again.").arg(name));
    if (selection.model && !studio_chat_agent::modelIDs(*agent).contains(*selection.model))
        refuseModel(name);
}

bool selectsCloudWriting(const WritingEnvironment& environment, const CompanionLibrary::WritingSelection& selection)
{
    // The provider alone isn't enough: in agent mode the settings still yield a cloud provider,
    // and a pick with that id must not count as cloud.
    return writesThroughCloud(environment) && selection.provider == rawValue(cloudWritingProvider(environment));
}

} // namespace quillmere::companion
