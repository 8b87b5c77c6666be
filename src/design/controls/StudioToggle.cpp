/*
 * Measures, paints and hit-tests a check box as a capsule with a symbol and its text. The free
 * functions hold the look and take any QCheckBox, and StudioToggle passes itself or its state to
 * them. State is read from the check box at each call, so no copy of it can go out of step.
 */
#include "design/controls/StudioToggle.h"

#include "design/controls/StudioActionLook.h"
#include "design/controls/StudioLabelStyle.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QFontMetrics>
#include <QPainter>

namespace quillmere {

namespace Typo = QuillmereTypography;

StudioToggle::StudioToggle(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString studioToggleSymbol(bool on)
{
    return on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
}

QColor studioToggleSymbolColor(const StudioPalette& palette, bool enabled, bool on)
{
    // Disabled comes before the check state: a toggle that is on but disabled gets the disabled
    // colour.
    if (!enabled)
        return palette.disabled();
    return on ? palette.icon() : palette.muted();
}

QSize studioToggleSize(const QCheckBox& toggle)
{
    // Measured as if enabled and off whatever the real state, so checking or disabling the toggle
    // asks for no other size. A label 90 wide with a padding of 12 gives 114.
    const StudioActionLook look = studioActionLook(studioPaletteOf(&toggle), true, false, false, false, false, false);
    const QFont font = Typo::interfaceFont(studioControlFontSize, look.weight);
    const int width = studioLabelWidth(StudioImage::symbol(studioToggleSymbol(false)), toggle.text(), font)
        + 2 * look.horizontalPadding;
    return {width, qMax(look.minimumHeight, QFontMetrics(font).height() + 8)};
}

void paintStudioToggle(QPainter& painter, const QCheckBox& toggle, const QRect& rect)
{
    const StudioPalette palette = studioPaletteOf(&toggle);
    const bool enabled = toggle.isEnabled();
    const StudioActionLook look = studioActionLook(palette, enabled, toggle.isDown(), false, false, false,
        studioReduceTransparency());
    // The painter is the caller's, so the hint and opacity set here are undone at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(look.opacity);
    paintStudioActionSurface(painter, QRectF(rect), palette, look.surface);
    const QFont font = Typo::interfaceFont(studioControlFontSize, look.weight);
    const bool on = toggle.isChecked();
    // Takes off the padding that studioToggleSize added: 114 less 12 on each side leaves the label
    // its 90.
    paintStudioLabel(painter, rect.adjusted(look.horizontalPadding, 0, -look.horizontalPadding, 0),
        StudioImage::symbol(studioToggleSymbol(on)), toggle.text(),
        StudioLabelColors{studioToggleSymbolColor(palette, enabled, on), look.foreground}, font);
    painter.restore();
}

QString StudioToggle::symbol() const
{
    return studioToggleSymbol(isChecked());
}

QColor StudioToggle::symbolColor(const StudioPalette& palette) const
{
    return studioToggleSymbolColor(palette, isEnabled(), isChecked());
}

QSize StudioToggle::sizeHint() const
{
    return studioToggleSize(*this);
}

void StudioToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintStudioToggle(painter, *this, rect());
}

bool StudioToggle::hitButton(const QPoint& pos) const
{
    return studioCapsule(QRectF(rect())).contains(QPointF(pos));
}

} // namespace quillmere
