#pragma once
// The icon-and-title label every control draws: its colours, its measure and its painting.

#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"

#include <QColor>
#include <QFont>
#include <QRect>

#include <functional>
#include <optional>

class QPainter;

namespace quillmere {

// Icon and title colours of a label: `disabled` when muted, `onAccent` when inverted, else the
// icon in `icon` and the title in `ink`.
struct StudioLabelColors {
    QColor icon;
    QColor title;
};
StudioLabelColors studioIconLabelColors(const StudioPalette& palette, bool inverted, bool muted);

inline constexpr int studioLabelSpacing = 8;
inline constexpr int studioControlFontSize = 13;
inline constexpr int studioLabelIconSize = 14;

// Draws an icon-and-title label row in `rect` (vertically centred), starting at its left edge;
// `paintIcon` draws the icon into its square (none: text alone).
using StudioIconPainter = std::function<void(QPainter&, const QRectF&, const QColor&)>;
void paintStudioLabelWith(QPainter& painter, const QRect& rect, const StudioIconPainter& paintIcon,
    const QString& text, const StudioLabelColors& colors, const QFont& font, int iconSize = studioLabelIconSize);
void paintStudioLabel(QPainter& painter, const QRect& rect, const std::optional<StudioImage>& image,
    const QString& text, const StudioLabelColors& colors, const QFont& font, int iconSize = studioLabelIconSize);
int studioLabelWidth(const std::optional<StudioImage>& image, const QString& text, const QFont& font,
    int iconSize = studioLabelIconSize);

} // namespace quillmere
