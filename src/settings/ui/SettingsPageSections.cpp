/*
 * Registers four settings sections, three of them with a builder that makes the section's view
 * from the Navigator it is handed. It also registers a recovery handler that leads to the personal
 * profile.
 */
#include "settings/ui/SettingsPageSections.h"

#include "pages/PageRegistry.h"
#include "pages/SettingsRequest.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/RecoveryCopies.h"
#include "settings/ui/PersonalProfileSettings.h"
#include "settings/ui/QuillmereSupport.h"
#include "settings/ui/SettingsSections.h"
#include "settings/ui/StudioThemeSettings.h"

namespace quillmere::settings {

namespace Sections = SettingsSections;

void registerSettingsSections(PageRegistry& registry, StyleLearner learnStyle)
{
    SettingsSectionRegistry& sections = registry.settingsSections();
    sections.addSection(Sections::named(Sections::appearance),
                        [](Navigator& navigator) { return new StudioThemeSettings(navigator.workspace()); });
    // The builder keeps its own learnStyle and hands it on without moving it, because it runs
    // again whenever the section is chosen.
    sections.addSection(Sections::named(Sections::voiceAndProjects), [learnStyle = std::move(learnStyle)](Navigator& navigator) {
        return new PersonalProfileSettings(navigator.workspace(), navigator.services(), learnStyle);
    });
    // The handler ignores the copy it receives and only opens the section.
    registry.addRecovery(QString::fromLatin1(personalProfileRecoveryEditor), [](const RecoveryCopy&, Navigator& navigator) {
        navigator.showRoute(SettingsSectionRoute{Sections::voiceAndProjects});
    });

    // No builder is given, so this call adds no group.
    sections.addSection(Sections::named(Sections::storageAndBackups));

    sections.addSection(Sections::named(Sections::support),
                        [](Navigator& navigator) { return new QuillmereSupport(navigator.services().preferences()); });
}

} // namespace quillmere::settings
