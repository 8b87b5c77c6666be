#pragma once
// The settings page's sections this program has, with the symbol beside each and its place in the
// list. A section's title is its only name: the chosen section, the list's rows, the content shown
// and every request to open a section use the title text, compared exactly. The feature that fills
// a section lists it in the page registry with its entry here (SettingsSectionRegistry).

#include "pages/SettingsSectionRegistry.h"

#include <QString>

#include <algorithm>
#include <array>

namespace quillmere::settings {

using quillmere::SettingsSection;

namespace SettingsSections {

inline const QString appearance = QStringLiteral("Appearance");
inline const QString voiceAndProjects = QStringLiteral("Voice & projects");
inline const QString ideasAndSources = QStringLiteral("Ideas & sources");
inline const QString preferredSchedules = QStringLiteral("Preferred schedules");
inline const QString aiModels = QStringLiteral("AI models");
inline const QString aiAgents = QStringLiteral("AI agents");
inline const QString apiKeys = QStringLiteral("API keys");
inline const QString connections = QStringLiteral("Connections");
inline const QString storageAndBackups = QStringLiteral("Storage & backups");
inline const QString support = QStringLiteral("Support");

inline const std::array<SettingsSection, 10> all{{
    {appearance, QStringLiteral("circle.lefthalf.filled"), 10},
    {voiceAndProjects, QStringLiteral("text.quote"), 20},
    {ideasAndSources, QStringLiteral("lightbulb"), 30},
    {preferredSchedules, QStringLiteral("calendar"), 40},
    {aiModels, QStringLiteral("sparkles"), 50},
    {aiAgents, QStringLiteral("bubble.left.and.text.bubble.right"), 60},
    {apiKeys, QStringLiteral("key"), 70},
    {connections, QStringLiteral("link"), 80},
    {storageAndBackups, QStringLiteral("externaldrive"), 90},
    {support, QStringLiteral("questionmark.circle"), 100},
}};

// The entry above titled `title`, one of the constants.
inline const SettingsSection& named(const QString& title)
{
    const auto found = std::find_if(all.begin(), all.end(), [&](const SettingsSection& section) { return section.title == title; });
    Q_ASSERT(found != all.end());
    return *found;
}

} // namespace SettingsSections
} // namespace quillmere::settings
