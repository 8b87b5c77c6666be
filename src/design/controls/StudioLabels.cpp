/*
 * Builds plain-text labels in layers: studioTextLabel() sets text, font and wrapping, and the
 * secondary, coloured and selectable labels each add one trait to its result. The muted label is
 * the coloured one with a fixed role. Studio colours are applied through a palette follower, while
 * the secondary colour comes from the label's own palette. Wrapped labels also remember their
 * recent heights, to spare the layout repeated text measuring.
 */
#include "design/controls/StudioLabels.h"

#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPaletteFollower.h"

#include <QEvent>
#include <QLabel>

namespace quillmere {

namespace {

// A label wrapped at words that keeps the heights it worked out for the last few widths. Every
// layout pass asks each wrapped label its height for a width, often the same few widths again,
// and QLabel lays the whole text out anew for each answer; here only a new width, text, font,
// margin, indent, alignment, wrapping or text format does.
class WrappedLabel final : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        // QLabel's setters are not virtual, so a change cannot be caught as it happens. The
        // settings are compared with the copies taken earlier instead, and one difference drops
        // all the kept heights.
        if (m_text != text() || m_margin != margin() || m_indent != indent() || m_alignment != alignment()
            || m_wrapped != wordWrap() || m_format != textFormat()) {
            m_text = text();
            m_wrapped = wordWrap();
            m_format = textFormat();
            m_margin = margin();
            m_indent = indent();
            m_alignment = alignment();
            m_used = 0;
        }
        // Places from m_used on may hold answers for an older text, so the search must stop there.
        for (int i = 0; i < m_used; ++i) {
            if (m_widths[i] == width)
                return m_heights[i];
        }
        // On a fresh label the widths 100, 200, 300 and 400 fill places 0 to 3, and a fifth, 500,
        // then replaces 100 in place 0.
        const int height = QLabel::heightForWidth(width);
        // The oldest answer makes room once every place is taken.
        const int at = m_used < kept ? m_used++ : (m_next++ % kept);
        m_widths[at] = width;
        m_heights[at] = height;
        return height;
    }

protected:
    void changeEvent(QEvent* event) override
    {
        // These changes can alter the line breaks or the room for the text without showing in the
        // values heightForWidth() compares, so the kept heights are dropped here.
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
            m_used = 0;
            break;
        default:
            break;
        }
        QLabel::changeEvent(event);
    }

private:
    static constexpr int kept = 4;
    // The cache is mutable because heightForWidth() is const in QWidget's interface. The starting
    // values need not match the label's, since m_used at 0 means no place is read.
    mutable QString m_text;
    mutable int m_margin = 0;
    mutable int m_indent = -1;
    mutable Qt::Alignment m_alignment;
    mutable bool m_wrapped = false;
    mutable Qt::TextFormat m_format = Qt::AutoText;
    mutable int m_used = 0;
    mutable int m_next = 0;
    mutable int m_widths[kept] = {};
    mutable int m_heights[kept] = {};
};

} // namespace

QLabel* studioTextLabel(const QString& text, const StudioLabelFont& font, StudioTextWrap wrap, QWidget* parent)
{
    QLabel* label = wrap == StudioTextWrap::words ? new WrappedLabel(text, parent) : new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (wrap == StudioTextWrap::words)
        label->setWordWrap(true);
    // With no font set, the label is left to inherit the font of the widget around it.
    if (font.font())
        label->setFont(*font.font());
    return label;
}

QLabel* studioSecondaryLabel(const QString& text, const StudioLabelFont& font, StudioTextWrap wrap, QWidget* parent)
{
    QLabel* label = studioTextLabel(text, font, wrap, parent);
    // A palette role rather than a fixed colour, so the label needs no follower to keep up with
    // its palette.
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
    // The colour is kept as a function and worked out again for each palette handed in; storing
    // its result would freeze the first appearance.
    StudioPaletteFollower::follow(label, [label, color = std::move(color)](const StudioPalette& palette) {
        setStudioTextColor(label, color(palette));
    });
    return label;
}

QLabel* studioSelectableLabel(const QString& text, const StudioLabelFont& font, QWidget* parent)
{
    QLabel* label = studioTextLabel(text, font, StudioTextWrap::words, parent);
    // Replaces QLabel's default flags, so text can be selected but links are not made clickable.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QLabel* studioSymbolLabel(const QString& symbol, int size)
{
    auto* label = new QLabel;
    StudioPaletteFollower::follow(label, [label, symbol, size](const StudioPalette& palette) {
        // The pixel ratio is read when the callback runs, not captured beforehand, because the
        // label has no parent while it is being built.
        label->setPixmap(StudioIcons::pixmap(symbol, palette.muted(), size, label->devicePixelRatioF()));
    });
    return label;
}

} // namespace quillmere
