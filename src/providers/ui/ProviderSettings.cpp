/*
 * Adds the AI models and API keys sections to the settings page. Registration only hands over two
 * functions that take a Navigator; the widgets, and the workspace and services they use, come into
 * play when a section is built.
 */
#include "providers/ui/ProviderSettings.h"

#include "design/controls/SetupHelpLink.h"
#include "design/controls/StudioLabels.h"
#include "pages/PageRegistry.h"
#include "platform/PlatformServices.h"
#include "providers/ProviderKey.h"
#include "providers/ui/ModelPreferences.h"
#include "providers/ui/ProviderKeyRow.h"
#include "settings/ui/SettingsControls.h"
#include "settings/ui/SettingsSections.h"

#include <QVBoxLayout>

namespace quillmere::providers {

namespace {

// Builds the API keys section: a help link, an explanation and the key rows in one column. The
// widget is returned without a parent, so the caller has to give it an owner.
QWidget* apiKeys(Navigator& navigator)
{
    auto* keys = new QWidget;
    QVBoxLayout* parts = settings::settingsColumn(keys, 18);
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
    // The rows follow the order of allProviderKeys, so a key added to that list gets its row here
    // without further code.
    for (ProviderKey key : allProviderKeys) {
        auto* row = new ProviderKeyRow(key, navigator.workspace(), navigator.services().secrets());
        // Replaces the name the row gave itself in its constructor; its field and buttons keep
        // their "providerKey." names.
        row->setObjectName(QStringLiteral("settings.keyRow.") + rawValue(key));
        parts->addWidget(row);
    }
    return keys;
}

} // namespace

void registerProviderSettings(PageRegistry& registry)
{
    namespace Sections = settings::SettingsSections;
    SettingsSectionRegistry& sections = registry.settingsSections();
    sections.addSection(Sections::named(Sections::aiModels), [](Navigator& navigator) {
        return new ModelPreferences(navigator.workspace(), navigator.services());
    });
    sections.addSection(Sections::named(Sections::apiKeys), apiKeys);
}

} // namespace quillmere::providers
