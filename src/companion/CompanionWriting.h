#pragma once
// The writers this computer offers the phone companion, and the check of the phone's choice of
// one. The writers are the local agents (listed while agent access is on, a verified connection
// is present and their program is installed; the selected one is listed unavailable otherwise)
// and, when this computer writes through a cloud provider, that provider with the models of the
// catalogue. Everything is read from a snapshot of what this computer has, so the rules run the
// same in tests.

#include "model/CompanionLibrary.h"
#include "providers/ModelCatalog.h"
#include "providers/ProviderKey.h"
#include "providers/StudioChatAgent.h"

#include <QJsonObject>

#include <functional>
#include <optional>

namespace quillmere::companion {

struct WritingEnvironment {
    QJsonObject settings;
    // The writing agent selected on this computer.
    StudioChatAgent selectedAgent = StudioChatAgent::codex;
    // Agent access on, a verified connection, and the selected agent's program found.
    bool agentConnected = false;
    // Whether an agent's program is found.
    std::function<bool(StudioChatAgent)> installed;
    // The model catalogue; nothing when it cannot be read.
    std::optional<ProviderCatalog> catalog;
    // Whether the cloud provider's key is in the keyring (asked without reading it).
    bool apiKeyStored = false;
    // Whether the image provider's key is in the keyring (asked without reading it).
    bool imageKeyStored = false;
};

// The cloud writing provider of the settings ("provider": anthropic, openai or gemini).
ProviderKey cloudWritingProvider(const WritingEnvironment& environment);

// The provider that makes pictures ("imageProvider": openai or gemini).
ProviderKey imageProvider(const WritingEnvironment& environment);

// The list the library document offers; never fails.
QList<CompanionLibrary::WritingProvider> companionWritingProviders(const WritingEnvironment& environment);

// The snapshot's `writingAgent`: the cloud provider's raw value when writing through the cloud,
// else the selected agent's.
QString companionWritingAgent(const WritingEnvironment& environment);

// Checks that the phone's choice can write on this computer now; throws WorkspaceError with the
// sentence for the phone. Changes nothing.
void checkCompanionWritingSelection(const WritingEnvironment& environment,
                                    const CompanionLibrary::WritingSelection& selection);

// Whether a checked choice names this computer's cloud provider rather than a local agent.
bool selectsCloudWriting(const WritingEnvironment& environment, const CompanionLibrary::WritingSelection& selection);

} // namespace quillmere::companion
