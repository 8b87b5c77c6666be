#include "settings/ui/SettingsPageSections.h"

#include "base/NotBuiltYet.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "pages/PageRegistry.h"
#include "pages/SettingsRequest.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/RecoveryCopies.h"
#include "settings/ui/PersonalProfileSettings.h"
#include "settings/ui/QuillmereSupport.h"
#include "settings/ui/SettingsSections.h"
#include "settings/ui/StudioThemeSettings.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillmere::settings {

namespace {

namespace Sections = SettingsSections;

// A group titled `title` holding only the sentence that its feature is not here yet.
SettingsGroup standIn(const QString& title, const QString& name, int order)
{
    return {name, order, [title, name](Navigator&) -> QWidget* {
                auto* line = studioSecondaryLabel(notBuiltYetSentence, {}, StudioTextWrap::words);
                line->setObjectName(QStringLiteral("settings.notBuilt.") + name);
                auto* group = new StudioGroupBox(title);
                group->setObjectName(QStringLiteral("settings.group.") + name);
                group->contentLayout()->addWidget(line);
                return group;
            }};
}

} // namespace

void registerSettingsSections(PageRegistry& registry, StyleLearner learnStyle)
{
    SettingsSectionRegistry& sections = registry.settingsSections();
    sections.addSection(Sections::named(Sections::appearance),
                        [](Navigator& navigator) { return new StudioThemeSettings(navigator.workspace()); });
    sections.addSection(Sections::named(Sections::voiceAndProjects), [learnStyle = std::move(learnStyle)](Navigator& navigator) {
        return new PersonalProfileSettings(navigator.workspace(), navigator.services(), learnStyle);
    });
    registry.addRecovery(QString::fromLatin1(personalProfileRecoveryEditor), [](const RecoveryCopy&, Navigator& navigator) {
        navigator.showRoute(SettingsSectionRoute{Sections::voiceAndProjects});
    });

    sections.addSection(Sections::named(Sections::storageAndBackups));
    sections.addStandIn(Sections::storageAndBackups, standIn(QStringLiteral("Media hosting"), QStringLiteral("mediaHosting"), 30));

    sections.addSection(Sections::named(Sections::support),
                        [](Navigator& navigator) { return new QuillmereSupport(navigator.services().preferences()); });
}

} // namespace quillmere::settings
