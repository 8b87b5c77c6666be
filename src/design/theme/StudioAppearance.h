#pragma once
// Installs a palette on a widget tree: fonts, colours, the app style with the design system's
// controls, and the marking of text inputs.

#include "design/theme/StudioPalette.h"

#include <QPalette>
#include <QWidget>

namespace quillmere {

// The Qt palette of a studio palette: text fields, menus and the platform's own controls draw
// dark under graphite and light under paper and light, whatever the desktop uses.
QPalette studioQtPalette(const StudioPalette& palette);

// The app style with the design system's controls, shared by every tree; installed once. A window
// installs it before building its widgets, so that none is polished under another style first.
void installStudioStyle();

// Applied at the root of every separately shown tree (the window, sheets, popovers): the
// interface font at 14 points, `ink`/`muted` text, the app style, the palette in the environment.
// Calling it again with another palette recolours the whole tree.
void studioAppearance(QWidget* root, const StudioPalette& palette);

// Marks a line edit as a text input of the design system: plain field, 10 points of horizontal
// and 6 of vertical padding, on the control-glass capsule for inputs.
void studioInput(QWidget* field);
// Whether studioInput marked the widget.
bool isStudioInput(const QWidget* widget);

} // namespace quillmere
