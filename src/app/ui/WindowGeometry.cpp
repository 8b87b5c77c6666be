#include "app/ui/WindowGeometry.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

namespace quillmere {

QRect fittedWindowGeometry(QSize wanted, QSize minimum, const QRect& available, const QMargins& frame)
{
    const QSize room(available.width() - frame.left() - frame.right(), available.height() - frame.top() - frame.bottom());
    const QSize size = wanted.boundedTo(room).expandedTo(minimum);
    // Centred in the available area; a window larger than the area keeps its top left corner inside it.
    const int x = available.left() + frame.left() + qMax(0, (room.width() - size.width()) / 2);
    const int y = available.top() + frame.top() + qMax(0, (room.height() - size.height()) / 2);
    return {QPoint(x, y), size};
}

QMargins expectedFrameMargins(const QMargins& reported, const QString& platform)
{
    // Until the window manager has framed the window its margins read as none; a decorating
    // desktop still adds a title bar, so room is kept for one.
    if (!reported.isNull() || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return reported;
    return {0, 40, 0, 0};
}

void placeFirstShowing(QMainWindow& window, QSize content)
{
    window.layout()->activate();
    const QSize chrome = window.size() - window.centralWidget()->size();
    // Within the screen's available area, less the window's frame.
    const QScreen* shownOn = window.screen();
    const QRect available = shownOn ? shownOn->availableGeometry() : QRect(window.pos(), chrome + content);
    const QMargins frame = expectedFrameMargins(window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins(),
                                                QGuiApplication::platformName());
    const QRect fitted = fittedWindowGeometry(chrome + content, window.minimumSizeHint(), available, frame);
    if (window.testAttribute(Qt::WA_Moved)) {
        // Placed by the caller: kept there, only moved as far as it takes to lie inside the area.
        window.resize(fitted.size());
        const QRect outer = window.frameGeometry();
        const int x = qBound(available.left(), outer.left(), qMax(available.left(), available.right() - outer.width() + 1));
        const int y = qBound(available.top(), outer.top(), qMax(available.top(), available.bottom() - outer.height() + 1));
        window.move(x, y);
    } else {
        // Placed by its frame's corner, so the title bar lands inside the area however tall it is.
        window.resize(fitted.size());
        window.move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
    }
}

} // namespace quillmere
