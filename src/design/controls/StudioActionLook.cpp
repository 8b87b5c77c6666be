/*
 * Turns a button's state into one set of colours, paddings, height and opacity, then measures and
 * paints buttons from that set. A caller builds the look first and passes the same look and font
 * to the size and paint functions, or the label will not fit its capsule. The overloads that take
 * a widget read its text and then share their code with those that take plain values.
 */
#include "design/controls/StudioActionLook.h"

#include "design/controls/StudioLabelStyle.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>

namespace quillmere {

StudioActionLook studioActionLook(const StudioPalette& palette, bool enabled, bool pressed, bool prominent,
    bool destructive, bool fillsWidth, bool reduceTransparency)
{
    StudioActionLook look;
    look.strong = prominent && !destructive;
    // A disabled prominent button loses the accent fill but keeps the strong weight and padding,
    // so its size stays the same when it is enabled or disabled.
    const bool strongNow = look.strong && enabled;
    look.label = studioIconLabelColors(palette, strongNow, !enabled);
    look.weight = look.strong ? QFont::DemiBold : QFont::Medium;
    look.horizontalPadding = fillsWidth ? 14 : (look.strong ? 15 : 12);
    // Full width wins over prominence. The height tests prominent itself and not strong, so a
    // prominent destructive button gets the plain padding of 12 with a minimum height of 35.
    look.minimumHeight = fillsWidth ? 36 : (prominent ? 35 : 30);
    look.fillsWidth = fillsWidth;
    if (!enabled)
        look.foreground = palette.disabled();
    else if (look.strong)
        look.foreground = palette.onAccent();
    else if (destructive)
        look.foreground = palette.danger();
    else
        look.foreground = palette.ink();

    StudioActionSurfaceInputs& surface = look.surface;
    // The strong case comes first, so a pressed strong button keeps its accent fill and shows the
    // press only through the opacity set below.
    if (strongNow) {
        surface.tint = palette.accentStrong();
        surface.fill = palette.accentStrong();
    } else if (enabled && pressed) {
        surface.fill = palette.pressed();
    } else if (enabled) {
        surface.fill = palette.theme == StudioTheme::paper ? palette.control() : palette.surface();
    } else {
        surface.fill = palette.control();
    }
    surface.line = palette.rule();
    surface.interactive = enabled;
    surface.reduceTransparency = reduceTransparency || !enabled;
    look.opacity = (enabled && pressed) ? studioPressedOpacity : 1.0;
    return look;
}

namespace {

// A plain Qt button's text marks its keyboard mnemonic with "&" ("&Open"; "&&" is an ampersand),
// which is not drawn. Our own buttons show their text as it is.
QString shownText(const QPushButton& button)
{
    const QString text = button.text();
    if (button.inherits("quillmere::StudioButton") || !text.contains(u'&'))
        return text;
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An ampersand is skipped and the character after it copied unread, so "R&&D" gives "R&D";
        // a single one at the very end is dropped.
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        else if (text.at(i) == u'&')
            continue;
        shown += text.at(i);
    }
    return shown;
}

void paintAction(QPainter& painter, const QRect& bounds, const QString& title, const StudioPalette& palette,
    const StudioActionLook& look, const StudioIconPainter& paintIcon, const QFont& font)
{
    painter.save();
    // Multiplied, not replaced, so a painter that is already faded stays faded.
    painter.setOpacity(painter.opacity() * look.opacity);
    paintStudioActionSurface(painter, QRectF(bounds), palette, look.surface);
    const QRect content = bounds.adjusted(look.horizontalPadding, 0, -look.horizontalPadding, 0);
    // Text alone takes the button's foreground; an icon and title take the label colours.
    const StudioLabelColors colors = paintIcon ? look.label : StudioLabelColors{look.foreground, look.foreground};
    const bool hasIcon = bool(paintIcon);
    QRect labelRect = content;
    // A label that does not fill the width is centred by hand: with content from 12, 100 wide, and
    // a label of 60, it starts at 12 + 20 = 32. The width is limited to the content's, so a long
    // title starts at the left padding.
    if (!look.fillsWidth) {
        const int width = qMin(content.width(),
            studioLabelWidth(hasIcon ? std::optional(StudioImage()) : std::nullopt, title, font));
        labelRect = QRect(content.left() + (content.width() - width) / 2, content.top(), width, content.height());
    }
    paintStudioLabelWith(painter, labelRect, paintIcon, title, colors, font);
    painter.restore();
}

StudioIconPainter imagePainter(const std::optional<StudioImage>& image)
{
    if (!image)
        return {};
    // The closure refers to the caller's image and does not copy it, so it must be used up before
    // that image goes away. Both callers paint with it before they return.
    return [&image](QPainter& p, const QRectF& r, const QColor& c) { image->paint(p, r, c); };
}

} // namespace

void paintStudioActionButton(QPainter& painter, const QPushButton& button, const StudioActionLook& look,
    const std::optional<StudioImage>& image, const QFont& font)
{
    // A plain Qt button may carry its own icon; it is drawn as it comes.
    const QIcon qtIcon = image ? QIcon() : button.icon();
    StudioIconPainter paintIcon = imagePainter(image);
    if (!image && !qtIcon.isNull())
        paintIcon = [&qtIcon, &button](QPainter& p, const QRectF& r, const QColor&) {
            qtIcon.paint(&p, r.toRect(), Qt::AlignCenter, button.isEnabled() ? QIcon::Normal : QIcon::Disabled);
        };
    paintAction(painter, button.rect(), shownText(button), studioPaletteOf(&button), look, paintIcon, font);
}

void paintStudioActionButton(QPainter& painter, const QRect& bounds, const QString& title, const StudioPalette& palette,
    const StudioActionLook& look, const std::optional<StudioImage>& image, const QFont& font)
{
    paintAction(painter, bounds, title, palette, look, imagePainter(image), font);
}

QSize studioActionButtonSize(const QPushButton& button, const StudioActionLook& look, bool hasImage, const QFont& font)
{
    return studioActionButtonSize(shownText(button), look, hasImage, font);
}

QSize studioActionButtonSize(const QString& title, const StudioActionLook& look, bool hasImage, const QFont& font)
{
    const std::optional<StudioImage> image = hasImage ? std::optional(StudioImage::symbol({})) : std::nullopt;
    const int width = studioLabelWidth(image, title, font) + 2 * look.horizontalPadding;
    // The font takes over once it outgrows the minimum: with a minimum of 30, a font 26 high gives
    // 34.
    const int height = qMax(look.minimumHeight, QFontMetrics(font).height() + 8);
    return {width, height};
}

} // namespace quillmere
