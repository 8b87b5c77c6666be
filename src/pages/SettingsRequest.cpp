/*
 * Wraps a section title in a SettingsSectionRoute and shows it through the navigator's guarded
 * navigation.
 */
#include "pages/SettingsRequest.h"

#include "pages/Navigator.h"

#include <QDialog>

namespace quillmere {

void openSettingsSection(Navigator& navigator, const QString& section)
{
    // The title is copied into the callback, but the navigator is held by reference and must
    // outlive it.
    navigator.navigate([&navigator, section] { navigator.showRoute(SettingsSectionRoute{section}); });
}

void openSettingsSectionClosingSheet(QWidget* inSheet, Navigator& navigator, const QString& section)
{
    // A null widget, or one whose window is not a dialog, closes nothing; the navigation still
    // goes ahead.
    if (auto* sheet = inSheet ? qobject_cast<QDialog*>(inSheet->window()) : nullptr)
        sheet->close();
    openSettingsSection(navigator, section);
}

} // namespace quillmere
