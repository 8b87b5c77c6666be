#pragma once
// The settings page's sections and the groups that fill them, as the features register them: a
// feature lists its section (a title, the symbol beside it, its place in the list) or adds a group
// to another's section (a name, its place among the section's groups, and how to build it from the
// page's navigator). The settings page shows what is listed here and includes no feature.

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace quillmere {

class Navigator;

// A section of the settings page's list. The title is its only name: the rows, the content shown
// and every request to open a section use it, compared exactly.
struct SettingsSection {
    QString title;
    // The symbol drawn beside the title in the list.
    QString symbol;
    // Its place in the list: smaller first, equal places in the order they were listed.
    int order = 0;
};

// Builds a group's widget from the page's navigator (its workspace and services), afresh each time
// the section is chosen.
using SettingsGroupFactory = std::function<QWidget*(Navigator&)>;

// A part of a section's content.
struct SettingsGroup {
    // Names the group within its section: a later group of the same name takes its place.
    QString name;
    // Its place among the section's groups: smaller first, equal places in the order they were added.
    int order = 0;
    SettingsGroupFactory build;
    // Where the widget stands across the section's width; none fills it.
    Qt::Alignment alignment = {};
};

class SettingsSectionRegistry {
public:
    // Lists the section; one listed under the same title before moves to the new symbol and place.
    void addSection(SettingsSection section);
    // Lists the section with `build` as its content (a group named after the section).
    void addSection(const SettingsSection& section, SettingsGroupFactory build);
    // Adds the group to the section titled `section`, in place of one of the same name.
    void addGroup(const QString& section, SettingsGroup group);

    // The listed sections, in their places.
    std::vector<SettingsSection> sections() const;
    bool lists(const QString& title) const;
    // The groups of the section titled `section`, in their places.
    std::vector<SettingsGroup> groups(const QString& section) const;

private:
    struct Entry {
        QString section;
        SettingsGroup group;
    };
    void place(Entry entry);

    std::vector<SettingsSection> m_sections;
    std::vector<Entry> m_groups;
};

} // namespace quillmere
