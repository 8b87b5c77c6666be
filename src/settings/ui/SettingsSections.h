#pragma once
// The settings page's sections, in the order of its list. A section's title is its only name: the
// chosen section, the list's rows, the content shown and every request to open a section use the
// title text, compared exactly.

#include <QString>

#include <array>

namespace quillmere::settings {

struct SettingsSection {
    QString title;
    // The symbol drawn beside the title in the list.
    QString symbol;
};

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
    {appearance, QStringLiteral("circle.lefthalf.filled")},
    {voiceAndProjects, QStringLiteral("text.quote")},
    {ideasAndSources, QStringLiteral("lightbulb")},
    {preferredSchedules, QStringLiteral("calendar")},
    {aiModels, QStringLiteral("sparkles")},
    {aiAgents, QStringLiteral("bubble.left.and.text.bubble.right")},
    {apiKeys, QStringLiteral("key")},
    {connections, QStringLiteral("link")},
    {storageAndBackups, QStringLiteral("externaldrive")},
    {support, QStringLiteral("questionmark.circle")},
}};

} // namespace SettingsSections
} // namespace quillmere::settings
