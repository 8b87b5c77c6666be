#include "design/controls/StudioLabelStyle.h"

#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QtMath>

namespace quillmere {

StudioLabelColors studioIconLabelColors(const StudioPalette& palette, bool inverted, bool muted)
{
    if (muted)
        return {palette.disabled(), palette.disabled()};
    if (inverted)
        return {palette.onAccent(), palette.onAccent()};
    return {palette.icon(), palette.ink()};
}

namespace {

// The width of a text in a font, measured once: every layout pass asks each button again, and
// measuring shapes the whole text. Only fonts sized in pixels are kept, whose widths no screen's
// resolution changes; only the window's thread lays out widgets.
int measuredWidth(const QString& text, const QFont& font)
{
    // Rounded up, with a pixel to spare: eliding compares against the exact, fractional width.
    const auto measure = [&] { return qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 1; };
    if (font.pixelSize() <= 0)
        return measure();
    static QHash<QString, int> widths;
    const QString key = font.key() + QChar(0) + text;
    if (const auto found = widths.constFind(key); found != widths.constEnd())
        return *found;
    if (widths.size() > 4096)
        widths.clear();
    const int width = measure();
    widths.insert(key, width);
    return width;
}

} // namespace

int studioLabelWidth(const std::optional<StudioImage>& image, const QString& text, const QFont& font, int iconSize)
{
    const int textWidth = text.isEmpty() ? 0 : measuredWidth(text, font);
    if (!image)
        return textWidth;
    return iconSize + (text.isEmpty() ? 0 : studioLabelSpacing + textWidth);
}

void paintStudioLabel(QPainter& painter, const QRect& rect, const std::optional<StudioImage>& image,
    const QString& text, const StudioLabelColors& colors, const QFont& font, int iconSize)
{
    StudioIconPainter paintIcon;
    if (image)
        paintIcon = [&image](QPainter& p, const QRectF& r, const QColor& c) { image->paint(p, r, c); };
    paintStudioLabelWith(painter, rect, paintIcon, text, colors, font, iconSize);
}

void paintStudioLabelWith(QPainter& painter, const QRect& rect, const StudioIconPainter& paintIcon,
    const QString& text, const StudioLabelColors& colors, const QFont& font, int iconSize)
{
    int x = rect.left();
    if (paintIcon) {
        const QRectF iconRect(x, rect.center().y() + 0.5 - iconSize / 2.0, iconSize, iconSize);
        paintIcon(painter, iconRect, colors.icon);
        x += iconSize + studioLabelSpacing;
    }
    if (text.isEmpty())
        return;
    painter.save();
    painter.setFont(font);
    painter.setPen(colors.title);
    const QRect textRect(x, rect.top(), qMax(0, rect.right() - x + 1), rect.height());
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

} // namespace quillmere
