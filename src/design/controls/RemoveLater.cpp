/*
 * Hides a widget, takes it out of its parent's layout and defers its deletion; null is ignored.
 */
#include "design/controls/RemoveLater.h"

#include <QLayout>
#include <QWidget>

namespace quillmere {

void removeLater(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    if (QWidget* parent = widget->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(widget);
    widget->deleteLater();
}

} // namespace quillmere
