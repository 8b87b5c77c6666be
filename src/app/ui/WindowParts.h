#pragma once
// What the window's frame classes share: symbols drawn in a palette role (drawn again whenever the
// theme changes) and the markers the window's accessibility reads.

#include "design/theme/StudioPalette.h"

#include <QString>

class QLabel;
class QWidget;

namespace quillmere {

// Marks a QLabel as a heading for assistive technology.
inline constexpr const char* headingProperty = "quillmereHeading";
// Marks a StudioRow of the sidebar.
inline constexpr const char* sidebarRowProperty = "quillmereSidebarRow";
inline constexpr const char* symbolProperty = "quillmereSymbol";

// A symbol drawn in a palette role, `width` wide and centred.
QLabel* symbolLabel(const QString& symbol, StudioRole role, int size, int width, const StudioPalette& palette);
// Draws every symbol label under `root` again in the palette's colours.
void repaintSymbols(QWidget* root, const StudioPalette& palette);

} // namespace quillmere
