#pragma once
// The local coding agents that can write for the studio.

#include "base/RawValues.h"
#include "model/CompanionLibraryItem.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere {

class Preferences;

enum class StudioChatAgent { codex, claude, gemini };

template <> struct RawValueTable<StudioChatAgent> {
    static constexpr RawValue<StudioChatAgent> values[]{
        {StudioChatAgent::codex, u"codex"}, {StudioChatAgent::claude, u"claude"},
        {StudioChatAgent::gemini, u"antigravity"}};
};

namespace studio_chat_agent {

inline constexpr StudioChatAgent allCases[] = {StudioChatAgent::codex, StudioChatAgent::claude,
                                               StudioChatAgent::gemini};

// "Codex", "Claude" or "Gemini".
QString displayName(StudioChatAgent agent);
// The models the agent can be asked to write with (id and display name), in the order offered.
QList<CompanionLibraryWritingModel> writingModels(StudioChatAgent agent);
// Their ids alone.
QStringList modelIDs(StudioChatAgent agent);
// The first existing executable among the agent's fixed install locations.
std::optional<QString> executable(StudioChatAgent agent);
// The chat agent chosen in the per-machine preferences ("studioChatAgent"); codex by default.
StudioChatAgent selected(const Preferences& preferences);
// The setting "studioWritingAgent" when it names an agent, else the chat agent.
StudioChatAgent writingAgent(const QJsonObject& settings, const Preferences& preferences);

} // namespace studio_chat_agent
} // namespace quillmere
