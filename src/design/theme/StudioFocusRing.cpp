#include "design/theme/StudioFocusRing.h"

#include "design/theme/StudioPalette.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QPainter>
#include <QPainterPath>

namespace quillmere {

void paintStudioFocusRing(QPainter& painter, const QRectF& bounds, const StudioPalette& palette, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(palette.accentStrong(), 2));
    const QRectF ring = bounds.adjusted(1, 1, -1, -1);
    const qreal round = qBound<qreal>(0, radius - 1, qMin(ring.width(), ring.height()) / 2);
    painter.drawRoundedRect(ring, round, round);
    painter.restore();
}

StudioFocusRing::StudioFocusRing(QObject* parent)
    : QObject(parent)
{
    qApp->installEventFilter(this);
}

StudioFocusRing::~StudioFocusRing()
{
    if (qApp)
        qApp->removeEventFilter(this);
    delete m_frame.data();
}

QWidget* StudioFocusRing::ringed() const
{
    return m_frame && m_frame->isVisible() ? m_frame->widget() : nullptr;
}

bool StudioFocusRing::takesRing(const QWidget* widget)
{
    if (!widget || widget->isWindow() || !(widget->focusPolicy() & Qt::TabFocus))
        return false;
    return !qobject_cast<const QAbstractItemView*>(widget);
}

bool StudioFocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A click on a button is no keyboard move; a field clicked into still shows where typing goes.
        const bool clicked = reason == Qt::MouseFocusReason && qobject_cast<QAbstractButton*>(widget);
        follow(takesRing(widget) && !clicked ? widget : nullptr);
    } else if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_frame && m_frame->widget()
        && !m_frame->isVisible() && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->isAncestorOf(m_frame->widget())) {
        // A scroll area brings the control into view only after it took the focus; the frame, left
        // hidden while the control was out of sight, looks again once its content moved.
        QWidget* ringed = m_frame->widget();
        if (ringed->isVisible()) {
            m_frame->setWidget(nullptr);
            m_frame->setWidget(ringed);
        }
    } else if (event->type() == QEvent::FocusOut && m_frame && watched == m_frame->widget()) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // The window losing the focus keeps the ring where it comes back to.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            follow(nullptr);
    }
    return false;
}

void StudioFocusRing::follow(QWidget* widget)
{
    if (!widget) {
        if (m_frame)
            m_frame->setWidget(nullptr);
        return;
    }
    if (!m_frame) {
        m_frame = new QFocusFrame;
        m_frame->setObjectName(QStringLiteral("studioFocusRing"));
    }
    m_frame->setWidget(widget);
}

} // namespace quillmere
