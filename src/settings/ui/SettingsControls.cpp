/*
 * Gathers small widget-building steps that the settings views share, and a way to set a choice
 * from code with its signals held back.
 */
#include "settings/ui/SettingsControls.h"

#include "design/controls/StudioLabeledChoice.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace quillmere::settings {

QVBoxLayout* settingsColumn(QWidget* owner, int spacing)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* busyIndicator(const QString& objectName, const QString& accessibleName)
{
    auto* bar = new QProgressBar;
    bar->setObjectName(objectName);
    // An equal minimum and maximum puts QProgressBar in its busy state.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(60);
    bar->setAccessibleName(accessibleName);
    return bar;
}

void showQuietly(StudioLabeledChoice* choice, const QVariant& value)
{
    // Signals stay blocked until the function returns, so handlers connected to the choice do not
    // run.
    const QSignalBlocker blocker(choice);
    choice->setSelection(value);
}

} // namespace quillmere::settings
