#pragma once
// The settings page's sections the settings feature fills itself (appearance, voice and projects,
// support), and the storage section the backups, phone sync and media hosting features fill with
// their groups. The other features list their own sections and groups (the accounts feature the
// Connections section).

#include "settings/ui/PersonalProfileSettings.h"

namespace quillmere {

class PageRegistry;

namespace settings {

// `learnStyle` is what the personal profile's "Suggest my voice" asks.
void registerSettingsSections(PageRegistry& registry, StyleLearner learnStyle);

} // namespace settings
} // namespace quillmere
