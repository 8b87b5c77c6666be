#pragma once
// The writing back end the workspace settings choose: the cloud providers when
// "writingConnection" is "api", else the agent council when "writingMode" is "council", else the
// one local writing agent ("studioWritingAgent", else the machine's chat agent). Choosing never
// fails and checks no key or agent: a missing key, a missing agent or agent access switched off
// surface as the first operation's error. Images always come from the cloud image provider.

#include "providers/ContentStudio.h"

namespace quillmere {
class HttpClient;
class PlatformServices;
class Preferences;
class SecretStore;
}

namespace quillmere::providers {

// How a writing connection is made: through cloud keys or through the writer's local agents.
enum class StudioWritingConnection { agent, api };

// Exactly the text "api" under "writingConnection" selects the cloud providers.
StudioWritingConnection studioWritingConnection(const QJsonObject& settings);
// The cloud providers are chosen, or a verified agent is connected.
bool writingAvailable(const QJsonObject& settings, bool agentConnected);

// What the back ends reach: the keyring for provider keys, the HTTP client for cloud requests and
// the machine's preferences for the chat agent. All must outlive every operation of the model.
struct WritingServices {
    SecretStore& secrets;
    HttpClient& http;
    const Preferences& preferences;
};

// The pieces of the program's platform services the back ends reach.
WritingServices writingServices(const PlatformServices& platform);

WritingModel chooseWritingModel(Workspace& workspace, const WritingServices& services);

} // namespace quillmere::providers
