#pragma once
// The labels the pages put text in: plain text (a label shows what it is given as written, never as
// rich text) in a font or one of the text styles, on one line or wrapped at words, in the colour of
// the palette around it, the secondary (placeholder) colour, the studio's muted colour or another of
// its colours, or selectable; and the symbol an empty state shows. Labels that show rich text on purpose build
// their own.

#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace quillmere {

enum class StudioTextWrap { oneLine, words };

// What a label's text is set in: a font, a text style's font, or (nothing set) the font around it.
class StudioLabelFont {
public:
    StudioLabelFont() = default;
    StudioLabelFont(const QFont& font) : m_font(font) {} // NOLINT: implicit, a font stands for itself
    StudioLabelFont(StudioTextStyle style) : m_font(studioTextFont(style)) {} // NOLINT: implicit, as is a font
    const std::optional<QFont>& font() const { return m_font; }

private:
    std::optional<QFont> m_font;
};

// Plain text in the text colour of the palette around it.
QLabel* studioTextLabel(const QString& text, const StudioLabelFont& font = {},
    StudioTextWrap wrap = StudioTextWrap::oneLine, QWidget* parent = nullptr);
// Plain text in the palette's secondary (placeholder) colour, read from the label's own palette.
QLabel* studioSecondaryLabel(const QString& text, const StudioLabelFont& font = {},
    StudioTextWrap wrap = StudioTextWrap::oneLine, QWidget* parent = nullptr);
// Plain text in the studio's muted colour, followed as the appearance changes.
QLabel* studioMutedLabel(const QString& text, const StudioLabelFont& font = {},
    StudioTextWrap wrap = StudioTextWrap::oneLine, QWidget* parent = nullptr);
// Plain text in one of the studio's colours, followed as the appearance changes.
QLabel* studioColoredLabel(const QString& text, const StudioLabelFont& font, StudioRole color,
    StudioTextWrap wrap = StudioTextWrap::oneLine, QWidget* parent = nullptr);

// Plain text wrapped at words, which the reader can select with the mouse and the keyboard.
QLabel* studioSelectableLabel(const QString& text, const StudioLabelFont& font = {}, QWidget* parent = nullptr);

// Colours the label's text with `color` of the studio palette now and whenever the appearance
// changes; gives the label back.
QLabel* followStudioTextColor(QLabel* label, std::function<QColor(const StudioPalette&)> color);

// A symbol `size` points square in the studio's muted colour, drawn for the screen it shows on.
QLabel* studioSymbolLabel(const QString& symbol, int size);

} // namespace quillmere
