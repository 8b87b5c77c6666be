/*
 * Draws a push button as a flat list row: a rounded fill behind one content widget that covers the
 * whole row and supplies its size hints. The setters and the hover events only change flags and
 * ask for a repaint, and paintEvent() turns the flags into colours through fill(). It does not
 * call the button's own painting, so no native button frame or label appears.
 */
#include "design/controls/StudioRow.h"

#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QEnterEvent>
#include <QPainter>

namespace quillmere {

StudioRow::StudioRow(QWidget* parent)
    : QPushButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StudioRow::setContent(QWidget* content)
{
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        content->setGeometry(rect());
        content->show();
    }
    // The size hints come from the content, so a surrounding layout has to ask for them again.
    updateGeometry();
}

void StudioRow::setSelected(bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    update();
}

void StudioRow::setIndicator(bool on)
{
    m_indicator = on;
    update();
}

std::optional<QColor> StudioRow::fill(const StudioPalette& palette) const
{
    // Selection wins over hover and press, so a selected row keeps its colour under the mouse.
    if (m_selected)
        return palette.selection();
    if (m_hovering || isDown())
        return palette.pressed();
    return std::nullopt;
}

QSize StudioRow::sizeHint() const
{
    return m_content ? m_content->sizeHint() : QSize(40, 28);
}

QSize StudioRow::minimumSizeHint() const
{
    return m_content ? m_content->minimumSizeHint() : QSize(0, 0);
}

void StudioRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StudioPalette palette = studioPaletteOf(this);
    if (const auto color = fill(palette)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*color);
        painter.drawPath(studioRoundedRect(QRectF(rect()), 8));
    }
    if (m_selected && m_indicator) {
        // Centred vertically: in a row 28 high the bar runs from 5.5 to 22.5.
        const QRectF bar(0, (height() - 17) / 2.0, 2, 17);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.accent());
        painter.drawPath(studioCapsule(bar));
    }
}

void StudioRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QPushButton::enterEvent(event);
}

void StudioRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QPushButton::leaveEvent(event);
}

void StudioRow::resizeEvent(QResizeEvent* event)
{
    if (m_content)
        m_content->setGeometry(rect());
    QPushButton::resizeEvent(event);
}

} // namespace quillmere
