#pragma once
// Small pieces the settings sections build alike: a margin-less column, a line of secondary text,
// and the small busy indicator shown beside a running action.

#include "design/theme/StudioTextStyles.h"

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace quillmere::settings {

// A vertical layout on `owner` with no margins and `spacing` between its items.
QVBoxLayout* settingsColumn(QWidget* owner, int spacing);
// Plain text in the style's size and the secondary colour, wrapping.
QLabel* secondaryText(const QString& text, StudioTextStyle style);
// An indeterminate bar 60 points wide, named for assistive technologies.
QWidget* busyIndicator(const QString& objectName, const QString& accessibleName);

} // namespace quillmere::settings
