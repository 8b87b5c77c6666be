#include "settings/ui/SettingsPageSections.h"

#include "base/NotBuiltYet.h"
#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "pages/PageRegistry.h"
#include "pages/SettingsRequest.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/ProviderKey.h"
#include "settings/ui/ModelPreferences.h"
#include "settings/ui/PersonalProfileSettings.h"
#include "settings/ui/PostingHoursSettings.h"
#include "settings/ui/ProviderKeyRow.h"
#include "settings/ui/QuillmereSupport.h"
#include "settings/ui/SettingsControls.h"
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

QWidget* apiKeys(Navigator& navigator)
{
    auto* keys = new QWidget;
    QVBoxLayout* parts = settingsColumn(keys, 18);
    auto* help = new SetupHelpLink(QStringLiteral("API key setup and troubleshooting"), QStringLiteral("api-keys"),
                                   QStringLiteral("API key setup and troubleshooting"));
    help->setObjectName(QStringLiteral("settings.apiKeys.help"));
    parts->addWidget(help, 0, Qt::AlignLeft);
    auto* explanation = studioSecondaryLabel(
        QStringLiteral("OpenAI and Gemini keys enable image generation. Anthropic, OpenAI, and Gemini keys also support optional "
                       "API writing. Apify and X keys fetch public research and posts."),
        {}, StudioTextWrap::words);
    explanation->setObjectName(QStringLiteral("settings.apiKeys.explanation"));
    parts->addWidget(explanation);
    for (ProviderKey key : allProviderKeys) {
        auto* row = new ProviderKeyRow(key, navigator.workspace(), navigator.services().secrets());
        row->setObjectName(QStringLiteral("settings.keyRow.") + rawValue(key));
        parts->addWidget(row);
    }
    return keys;
}

QWidget* connectionsHelp(Navigator&)
{
    auto* help = new SetupHelpLink(QStringLiteral("Connection setup and troubleshooting"), QStringLiteral("connections"),
                                   QStringLiteral("Connection setup and troubleshooting"));
    help->setObjectName(QStringLiteral("settings.connections.help"));
    return help;
}

} // namespace

void registerSettingsSections(PageRegistry& registry)
{
    SettingsSectionRegistry& sections = registry.settingsSections();
    sections.addSection(Sections::named(Sections::appearance),
                        [](Navigator& navigator) { return new StudioThemeSettings(navigator.workspace()); });
    sections.addSection(Sections::named(Sections::voiceAndProjects), [](Navigator& navigator) {
        return new PersonalProfileSettings(navigator.workspace(), navigator.services());
    });
    registry.addRecovery(QString::fromLatin1(personalProfileRecoveryEditor), [](const RecoveryCopy&, Navigator& navigator) {
        navigator.showRoute(SettingsSectionRoute{Sections::voiceAndProjects});
    });
    // Its first group; the ideas feature lists the section and adds the vault and the work sources.
    sections.addGroup(Sections::ideasAndSources, {QStringLiteral("ideaRefill"), 10, [](Navigator& navigator) {
                          return new IdeaRefillSettings(navigator.workspace());
                      }});
    sections.addSection(Sections::named(Sections::preferredSchedules),
                        [](Navigator& navigator) { return new PreferredSchedules(navigator.workspace()); });
    sections.addSection(Sections::named(Sections::aiModels), [](Navigator& navigator) {
        return new ModelPreferences(navigator.workspace(), navigator.services());
    });
    sections.addSection(Sections::named(Sections::apiKeys), apiKeys);

    sections.addSection(Sections::named(Sections::connections));
    sections.addGroup(Sections::connections, {QStringLiteral("help"), 10, connectionsHelp, Qt::AlignLeft});
    sections.addStandIn(Sections::connections, standIn(QStringLiteral("LinkedIn"), QStringLiteral("linkedin"), 20));

    sections.addSection(Sections::named(Sections::storageAndBackups));
    sections.addStandIn(Sections::storageAndBackups, standIn(QStringLiteral("Backups"), QStringLiteral("backups"), 10));
    sections.addStandIn(Sections::storageAndBackups,
                        standIn(QStringLiteral("iPhone and iPad"), QStringLiteral("companionSync"), 20));
    sections.addStandIn(Sections::storageAndBackups, standIn(QStringLiteral("Media hosting"), QStringLiteral("mediaHosting"), 30));

    sections.addSection(Sections::named(Sections::support),
                        [](Navigator& navigator) { return new QuillmereSupport(navigator.services().preferences()); });
}

} // namespace quillmere::settings
