#pragma once
// Asking the window for the settings page at a given section. The section's title is its only
// name; the settings feature carries the route out (it keeps the section the page opens with and
// shows the page), so a caller needs nothing but the navigator.

#include <QString>

class QWidget;

namespace quillmere {

class Navigator;

// Opens the settings page at the section titled `section` (unguarded; callers go through
// openSettingsSection, which asks about unsaved changes first).
struct SettingsSectionRoute {
    QString section;
};

// Through the guarded navigation: the page opens at `section`, or nothing moves when the writer
// keeps their unsaved changes.
void openSettingsSection(Navigator& navigator, const QString& section);
// The same from inside a sheet: the sheet `inSheet` stands in closes first, whatever the guarded
// navigation then decides.
void openSettingsSectionClosingSheet(QWidget* inSheet, Navigator& navigator, const QString& section);

} // namespace quillmere
