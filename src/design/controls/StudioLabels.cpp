#include "design/controls/StudioLabels.h"

#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPaletteFollower.h"

#include <QLabel>

namespace quillmere {

QLabel* studioTextLabel(const QString& text, const StudioLabelFont& font, StudioTextWrap wrap, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (wrap == StudioTextWrap::words)
        label->setWordWrap(true);
    if (font.font())
        label->setFont(*font.font());
    return label;
}

QLabel* studioSecondaryLabel(const QString& text, const StudioLabelFont& font, StudioTextWrap wrap, QWidget* parent)
{
    QLabel* label = studioTextLabel(text, font, wrap, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* studioMutedLabel(const QString& text, const StudioLabelFont& font, StudioTextWrap wrap, QWidget* parent)
{
    return studioColoredLabel(text, font, StudioRole::muted, wrap, parent);
}

QLabel* studioColoredLabel(const QString& text, const StudioLabelFont& font, StudioRole color, StudioTextWrap wrap,
    QWidget* parent)
{
    return followStudioTextColor(studioTextLabel(text, font, wrap, parent),
        [color](const StudioPalette& palette) { return palette.color(color); });
}

QLabel* followStudioTextColor(QLabel* label, std::function<QColor(const StudioPalette&)> color)
{
    StudioPaletteFollower::follow(label, [label, color = std::move(color)](const StudioPalette& palette) {
        setStudioTextColor(label, color(palette));
    });
    return label;
}

QLabel* studioSelectableLabel(const QString& text, const StudioLabelFont& font, QWidget* parent)
{
    QLabel* label = studioTextLabel(text, font, StudioTextWrap::words, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QLabel* studioSymbolLabel(const QString& symbol, int size)
{
    auto* label = new QLabel;
    StudioPaletteFollower::follow(label, [label, symbol, size](const StudioPalette& palette) {
        label->setPixmap(StudioIcons::pixmap(symbol, palette.muted(), size, label->devicePixelRatioF()));
    });
    return label;
}

} // namespace quillmere
