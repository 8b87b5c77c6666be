#pragma once
// Small pieces the settings sections build alike: a margin-less column, a line of secondary text,
// and the small busy indicator shown beside a running action.

#include "design/theme/StudioTextStyles.h"

#include <QString>

#include <optional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace quillmere::settings {

// A vertical layout on `owner` with no margins and `spacing` between its items.
QVBoxLayout* settingsColumn(QWidget* owner, int spacing);
// Plain text in the secondary colour, wrapping; in the style's size when one is given.
QLabel* secondaryText(const QString& text, std::optional<StudioTextStyle> style = std::nullopt);
// An indeterminate bar 60 points wide, named for assistive technologies.
QWidget* busyIndicator(const QString& objectName, const QString& accessibleName);

} // namespace quillmere::settings
