/*
 * Keeps buttons in a row while their preferred widths and gaps fit, and stacks them when they do
 * not. Each resize compares the new width with the row's width in arrange, which turns the layout
 * if needed and tells the parent that the hints changed. Hidden buttons take no part in the width
 * sums.
 */
#include "design/controls/ActionRow.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace quillmere {

ActionRow::ActionRow(int spacing, QWidget* parent)
    : QWidget(parent)
    , m_spacing(spacing)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    // The widget's own hints decide its size; the layout only places the buttons.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ActionRow::addAction(QWidget* button)
{
    m_layout->addWidget(button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    updateGeometry();
}

bool ActionRow::isRow() const { return m_layout->direction() == QBoxLayout::LeftToRight; }

QList<QWidget*> ActionRow::shownButtons() const
{
    QList<QWidget*> buttons;
    for (int index = 0; index < m_layout->count(); ++index) {
        QWidget* button = m_layout->itemAt(index)->widget();
        // isHidden, not isVisible: before the window is shown no button is visible, yet those not
        // hidden must be counted.
        if (button && !button->isHidden())
            buttons << button;
    }
    return buttons;
}

int ActionRow::rowWidth() const
{
    const QList<QWidget*> buttons = shownButtons();
    // Buttons 80, 60 and 100 wide with spacing 8 need 240 + 16 = 256. With no buttons, qMax keeps
    // the gap count at 0 instead of -1.
    int width = m_spacing * qMax(0, int(buttons.size()) - 1);
    for (QWidget* button : buttons)
        width += button->sizeHint().width();
    return width;
}

QSize ActionRow::sizeHint() const
{
    // Always the row's width, so a pane that grows again gets the row back.
    return {rowWidth(), m_layout->sizeHint().height()};
}

QSize ActionRow::minimumSizeHint() const
{
    const QList<QWidget*> buttons = shownButtons();
    int widest = 0;
    int column = m_spacing * qMax(0, int(buttons.size()) - 1);
    for (QWidget* button : buttons) {
        widest = qMax(widest, button->sizeHint().width());
        column += button->sizeHint().height();
    }
    // The widest button sets the minimum, not the row, so a parent can squeeze this widget far
    // enough for the column to take over.
    return {widest, isRow() ? m_layout->sizeHint().height() : column};
}

void ActionRow::arrange(int width)
{
    // An exact fit is still a row: with a row width of 256, 256 keeps the row and 255 makes the
    // column.
    const QBoxLayout::Direction direction = width >= rowWidth() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (direction == m_layout->direction())
        return;
    m_layout->setDirection(direction);
    // The height policy is Fixed, so the parent must read the size hint again to give the new
    // direction its height.
    updateGeometry();
}

void ActionRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

} // namespace quillmere
