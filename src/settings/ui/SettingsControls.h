#pragma once
// What the settings sections build alike: a margin-less column and the small busy indicator shown
// beside a running action.

#include <QString>

class QVBoxLayout;
class QWidget;

namespace quillmere::settings {

// A vertical layout on `owner` with no margins and `spacing` between its items.
QVBoxLayout* settingsColumn(QWidget* owner, int spacing);
// An indeterminate bar 60 points wide, named for assistive technologies.
QWidget* busyIndicator(const QString& objectName, const QString& accessibleName);

} // namespace quillmere::settings
