#pragma once
// A scroll bar drawn in the palette: a rounded thumb on a filled track, in colours its scroll view
// gives it; the app style paints every other scroll bar the same way.

#include <QColor>
#include <QRect>
#include <QScrollBar>

class QPainter;

namespace quillmere {

inline constexpr int studioScrollBarThickness = 16;

// The knob rectangle a scroll bar draws: inset 3 across and 1 along a vertical bar, 1 across and
// 3 along a horizontal one (or square bounds). Empty when nothing of it is left.
QRectF paletteScrollerKnob(const QRect& bounds, const QRect& knob);
// Track and thumb of a scroll bar; no thumb when it is disabled (nothing to scroll).
void paintPaletteScrollBar(QPainter& painter, const QRect& bounds, const QRect& knob, bool enabled,
    const QColor& track, const QColor& thumb);

class PaletteScroller final : public QScrollBar {
    Q_OBJECT
public:
    explicit PaletteScroller(Qt::Orientation orientation, QWidget* parent = nullptr);
    // Stores the colours; repaints only when one of them changed. Returns whether it did.
    bool apply(const QColor& track, const QColor& thumb);
    QColor track() const { return m_track; }
    QColor thumb() const { return m_thumb; }
    // Nothing to scroll: the scroller draws no thumb.
    bool isScrollable() const { return maximum() > minimum(); }
    QRectF knobRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_track = Qt::transparent;
    QColor m_thumb = Qt::gray;
};

} // namespace quillmere
