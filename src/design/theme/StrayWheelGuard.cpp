#include "design/theme/StrayWheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace quillmere {

StrayWheelGuard::StrayWheelGuard(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
    for (QWidget* widget : QApplication::allWidgets())
        settle(widget);
}

StrayWheelGuard::~StrayWheelGuard()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool StrayWheelGuard::guards(const QWidget* widget)
{
    if (!widget)
        return false;
    // A scroll bar is what the wheel is for.
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget)
        || qobject_cast<const QAbstractSlider*>(widget);
}

bool StrayWheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        settle(static_cast<QWidget*>(watched));
        return false;
    }
    if (event->type() != QEvent::Wheel || !watched->isWidgetType())
        return false;
    auto* control = static_cast<QWidget*>(watched);
    if (!guards(control) || control->hasFocus())
        return false;
    passOn(control, static_cast<QWheelEvent*>(event));
    return true;
}

void StrayWheelGuard::settle(QWidget* widget)
{
    // Qt gives these controls the focus on a wheel over them, which would let the wheel through.
    if (guards(widget) && widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
}

// Offers the wheel to the control's holders, innermost first, until one takes it, as Qt does with
// a wheel a widget ignores.
void StrayWheelGuard::passOn(QWidget* control, QWheelEvent* wheel)
{
    QPointF at = wheel->position();
    QWidget* from = control;
    while (!from->isWindow() && !from->testAttribute(Qt::WA_NoMousePropagation)) {
        at += from->pos();
        QWidget* holder = from->parentWidget();
        if (!holder)
            break;
        QWheelEvent passed(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
            wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        passed.setTimestamp(wheel->timestamp());
        passed.ignore();
        QApplication::sendEvent(holder, &passed);
        if (passed.isAccepted())
            break;
        from = holder;
    }
    // Taken here, so that Qt offers it to no one else.
    wheel->accept();
}

} // namespace quillmere
