#pragma once
// The design system's scroll view: scrolls like any scroll area, with scroll bars drawn in the
// palette (a rounded `outline` thumb on a `canvas` track, or a track colour the caller chooses).

#include "design/StudioPalette.h"

#include <QScrollArea>
#include <QScrollBar>

#include <optional>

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

class StudioScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit StudioScrollView(Qt::Orientations axes = Qt::Vertical, QWidget* parent = nullptr);
    Qt::Orientations axes() const { return m_axes; }
    // The track's colour role; `canvas` when none is given.
    void setTrack(std::optional<StudioRole> track);
    std::optional<StudioRole> track() const { return m_track; }
    // The scrolled content; it takes the view's width (or height) along an axis that does not scroll.
    void setContent(QWidget* content);
    QWidget* content() const { return widget(); }

    PaletteScroller* verticalScroller() const;
    PaletteScroller* horizontalScroller() const;
    // Puts palette scrollers in place of the standard ones and gives them the current colours.
    void updateScrollbars();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void replace(Qt::Orientation orientation);

    Qt::Orientations m_axes;
    std::optional<StudioRole> m_track;
};

} // namespace quillmere
