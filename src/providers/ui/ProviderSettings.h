#pragma once
// The providers feature's part of the settings page: it lists "AI models" (how the studio writes,
// the agent council and the image model) and "API keys" (one row per provider key of the keyring).

namespace quillmere {

class PageRegistry;

namespace providers {

void registerProviderSettings(PageRegistry& registry);

} // namespace providers
} // namespace quillmere
