/*
 * Holds the title of the section the settings page opens at and signals when a request changes it.
 */
#include "settings/ui/SettingsState.h"

#include "settings/ui/SettingsSections.h"

namespace quillmere::settings {

SettingsState::SettingsState(Navigator&, QObject* parent)
    : PageState(parent)
    , m_section(SettingsSections::appearance)
{
}

void SettingsState::setSection(const QString& section)
{
    if (m_section == section)
        return;
    // Stored before the signal, because the page's handler reads section() back.
    m_section = section;
    Q_EMIT sectionChanged();
}

} // namespace quillmere::settings
