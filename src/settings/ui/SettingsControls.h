#pragma once
// What the settings sections build alike: a margin-less column, the small busy indicator shown
// beside a running action, and a choice brought back to the stored value without counting as one.

#include <QString>

class QVariant;
class QVBoxLayout;
class QWidget;

namespace quillmere {
class StudioLabeledChoice;
}

namespace quillmere::settings {

// A vertical layout on `owner` with no margins and `spacing` between its items.
QVBoxLayout* settingsColumn(QWidget* owner, int spacing);
// An indeterminate bar 60 points wide, named for assistive technologies.
QWidget* busyIndicator(const QString& objectName, const QString& accessibleName);
// Shows `value` on `choice` without announcing it as a choice.
void showQuietly(StudioLabeledChoice* choice, const QVariant& value);

} // namespace quillmere::settings
