/*
 * Puts an event filter on a widget and calls back with its palette, once at the start and again on
 * events that may have changed it. The widget is the follower's parent and deletes it.
 */
#include "design/theme/StudioPaletteFollower.h"

#include <QEvent>
#include <QWidget>

namespace quillmere {

StudioPaletteFollower::StudioPaletteFollower(QWidget* widget, Apply apply)
    : QObject(widget)
    , m_apply(std::move(apply))
{
    widget->installEventFilter(this);
}

void StudioPaletteFollower::follow(QWidget* widget, Apply apply)
{
    auto* follower = new StudioPaletteFollower(widget, std::move(apply));
    follower->m_apply(studioPaletteOf(widget));
}

bool StudioPaletteFollower::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::StyleChange:
    case QEvent::ParentChange:
    case QEvent::PaletteChange:
    case QEvent::DynamicPropertyChange:
        // Applying may set a Qt palette, which comes back here as a palette change.
        if (!m_applying) {
            m_applying = true;
            m_apply(studioPaletteOf(static_cast<QWidget*>(watched)));
            m_applying = false;
        }
        break;
    default:
        break;
    }
    // The base filter returns false, so the widget still handles the event itself.
    return QObject::eventFilter(watched, event);
}

} // namespace quillmere
