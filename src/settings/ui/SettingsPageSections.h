#pragma once
// The settings page's sections the settings feature fills itself (appearance, voice and projects,
// preferred schedules, AI models, API keys, support), its idea refill group in "Ideas & sources",
// and the stand-ins, each saying it is not available yet, for the connections, backups, phone sync
// and media hosting groups until their features register their own.

namespace quillmere {

class PageRegistry;

namespace settings {

void registerSettingsSections(PageRegistry& registry);

} // namespace settings
} // namespace quillmere
