#pragma once
// The action style: what a button looks like in each state, and how a push button is painted and
// measured in it (StudioButton and the app style share this).

#include "design/controls/StudioLabelStyle.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QFont>
#include <QSize>

#include <optional>

class QPainter;
class QPushButton;

namespace quillmere {

// Everything the action style decides for one state of a button.
struct StudioActionLook {
    bool strong = false;        // prominent and not destructive
    QColor foreground;          // plain text content
    StudioLabelColors label;    // icon-and-title content
    QFont::Weight weight = QFont::Medium;
    int horizontalPadding = 12;
    int minimumHeight = 30;
    bool fillsWidth = false;
    StudioActionSurfaceInputs surface;
    qreal opacity = 1.0;
};
StudioActionLook studioActionLook(const StudioPalette& palette, bool enabled, bool pressed, bool prominent,
    bool destructive, bool fillsWidth, bool reduceTransparency);

// A pressed control is drawn at this opacity.
inline constexpr qreal studioPressedOpacity = 0.82;

// Paints and measures a QPushButton in the action style; StudioButton and the app style share it.
void paintStudioActionButton(QPainter& painter, const QPushButton& button, const StudioActionLook& look,
    const std::optional<StudioImage>& image, const QFont& font);
QSize studioActionButtonSize(const QPushButton& button, const StudioActionLook& look, bool hasImage, const QFont& font);

// The same button without a widget behind it, for a delegate that paints its rows' buttons: the
// capsule in `bounds` with the optional icon and `title`.
void paintStudioActionButton(QPainter& painter, const QRect& bounds, const QString& title, const StudioPalette& palette,
    const StudioActionLook& look, const std::optional<StudioImage>& image, const QFont& font);
QSize studioActionButtonSize(const QString& title, const StudioActionLook& look, bool hasImage, const QFont& font);

} // namespace quillmere
