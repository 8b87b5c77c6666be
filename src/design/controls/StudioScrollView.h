#pragma once
// The design system's scroll view: scrolls like any scroll area, with scroll bars drawn in the
// palette (a rounded `outline` thumb on a `canvas` track, or a track colour the caller chooses).

#include "design/theme/StudioPalette.h"

#include <QScrollArea>

class QListView;

#include <optional>

namespace quillmere {

class PaletteScroller;

// Scrolls the nearest scroll area around `widget` until `rect` (in the widget's coordinates) is in
// view: a list as tall as its rows leaves its scrolling to the page around it.
void scrollPageTo(const QWidget& widget, const QRect& rect);
// Sets `list` up as a list of painted rows inside a scrolling page: no frame, no scroll bars and no
// selection of its own, rows that stay in place, the page's background, as wide as the page and as
// tall as its owner makes it.
void setUpPageList(QListView& list);
// Where a left click let go on an item view's row, in its viewport; nothing for any other event.
std::optional<QPoint> releasedLeftClick(const QEvent& event);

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
