/*
 * Keeps sections and groups in two separate lists, in the order they were registered and tied
 * together only by the section's title. A group may therefore be added before its section is
 * listed. Registering the same key again overwrites the entry where it stands, and the getters
 * sort copies, so the stored order stays as it was.
 */
#include "pages/SettingsSectionRegistry.h"

#include <algorithm>

namespace quillmere {

void SettingsSectionRegistry::addSection(SettingsSection section)
{
    const auto listed = std::find_if(m_sections.begin(), m_sections.end(),
                                     [&](const SettingsSection& each) { return each.title == section.title; });
    // Overwriting in place keeps the section's first position, which still decides ties between
    // equal orders.
    if (listed != m_sections.end())
        *listed = std::move(section);
    else
        m_sections.push_back(std::move(section));
}

void SettingsSectionRegistry::addSection(const SettingsSection& section, SettingsGroupFactory build)
{
    addSection(section);
    // The group bears the section's title as its name, so a later addGroup with that name replaces
    // this content.
    addGroup(section.title, {section.title, 0, std::move(build)});
}

void SettingsSectionRegistry::addGroup(const QString& section, SettingsGroup group)
{
    place({section, std::move(group)});
}

void SettingsSectionRegistry::place(Entry entry)
{
    // The key is section and name together: two sections may each have a group of the same name.
    const auto same = std::find_if(m_groups.begin(), m_groups.end(), [&](const Entry& each) {
        return each.section == entry.section && each.group.name == entry.group.name;
    });
    if (same == m_groups.end())
        m_groups.push_back(std::move(entry));
    else
        *same = std::move(entry);
}

std::vector<SettingsSection> SettingsSectionRegistry::sections() const
{
    std::vector<SettingsSection> sections = m_sections;
    // The sort must be stable: A, B and C with orders 1, 0 and 1 come out as B, A, C.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const SettingsSection& a, const SettingsSection& b) { return a.order < b.order; });
    return sections;
}

bool SettingsSectionRegistry::lists(const QString& title) const
{
    return std::any_of(m_sections.begin(), m_sections.end(), [&](const SettingsSection& each) { return each.title == title; });
}

std::vector<SettingsGroup> SettingsSectionRegistry::groups(const QString& section) const
{
    std::vector<SettingsGroup> groups;
    for (const Entry& entry : m_groups) {
        if (entry.section == section)
            groups.push_back(entry.group);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const SettingsGroup& a, const SettingsGroup& b) { return a.order < b.order; });
    return groups;
}

} // namespace quillmere
