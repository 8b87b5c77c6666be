#pragma once
// The ideas feature's part of the settings page: it lists "Ideas & sources" and fills it with the
// idea refill settings, the vault and the work sources, wired to the writing model, the agent
// connection and the idea refill.

namespace quillmere {

class PageRegistry;

namespace ideas {

void registerIdeaSettings(PageRegistry& registry);

} // namespace ideas
} // namespace quillmere
