#pragma once
// Where the main window opens: its content sizes, and a first showing placed inside the screen's
// available area, so a small screen gets a smaller window rather than one whose foot is out of sight.

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

class QMainWindow;

namespace quillmere {

// The size of the window's content, below its menu bar and toolbar. The smallest content leaves room
// for both within a 1280 by 720 screen; every page scrolls where it needs more.
inline constexpr QSize minimumContentSize(870, 620);
inline constexpr QSize defaultContentSize(1180, 810);

// The first geometry of a window that would like a client area of `wanted` and needs at least
// `minimum`: as large as wanted where the available area allows (less the window's frame), centred
// in the available area, never smaller than the minimum.
QRect fittedWindowGeometry(QSize wanted, QSize minimum, const QRect& available, const QMargins& frame = {});

// The frame a window will have: the reported margins, or, before the window manager has framed it
// on a desktop that decorates windows, room for a title bar.
QMargins expectedFrameMargins(const QMargins& reported, const QString& platform);

// Sizes a window nobody sized to `content` below its menu bar and toolbar, within the available area
// of its screen; a window the caller placed stays there, moved only as far as it takes to fit.
void placeFirstShowing(QMainWindow& window, QSize content);

} // namespace quillmere
