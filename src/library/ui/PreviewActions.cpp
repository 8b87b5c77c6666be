/*
 * Lays out a strip of buttons as a row or, when the width is too small for that, as a left-aligned
 * column. Each resize compares the new width with the row's width, added up from the buttons not
 * hidden at that moment, and turns the one box layout when the answer changes. The size hints
 * count the same buttons, so a hidden one takes no space in them.
 */
#include "library/ui/PreviewActions.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace quillmere::library {

namespace {
constexpr int spacing = 8;
}

PreviewActions::PreviewActions(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    setObjectName(QStringLiteral("post.actions"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    // The widget's own hints decide its size; the layout only places the buttons.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PreviewActions::addAction(QWidget* button)
{
    m_layout->addWidget(button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    updateGeometry();
}

bool PreviewActions::isRow() const { return m_layout->direction() == QBoxLayout::LeftToRight; }

QList<QWidget*> PreviewActions::shownButtons() const
{
    QList<QWidget*> buttons;
    for (int index = 0; index < m_layout->count(); ++index) {
        QWidget* button = m_layout->itemAt(index)->widget();
        // isHidden() stays false for a button that is merely waiting for its pane to be shown,
        // where isVisible() would leave it out of the widths.
        if (button && !button->isHidden())
            buttons << button;
    }
    return buttons;
}

int PreviewActions::rowWidth() const
{
    const QList<QWidget*> buttons = shownButtons();
    // qMax keeps an empty list at 0 instead of -8. Buttons 80, 60 and 100 wide give 2 * 8 + 240 =
    // 256, so the row holds at 256 and turns into a column at 255.
    int width = spacing * qMax(0, int(buttons.size()) - 1);
    for (QWidget* button : buttons)
        width += button->sizeHint().width();
    return width;
}

QSize PreviewActions::sizeHint() const
{
    // Always the row's width, so a pane that grows again gets the row back.
    return {rowWidth(), m_layout->sizeHint().height()};
}

QSize PreviewActions::minimumSizeHint() const
{
    const QList<QWidget*> buttons = shownButtons();
    int widest = 0;
    int column = spacing * qMax(0, int(buttons.size()) - 1);
    for (QWidget* button : buttons) {
        widest = qMax(widest, button->sizeHint().width());
        column += button->sizeHint().height();
    }
    return {widest, isRow() ? m_layout->sizeHint().height() : column};
}

void PreviewActions::arrange(int width)
{
    const QBoxLayout::Direction direction = width >= rowWidth() ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (direction == m_layout->direction())
        return;
    m_layout->setDirection(direction);
    // The height in both hints depends on the direction, so the parent has to ask for them again.
    updateGeometry();
}

void PreviewActions::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

} // namespace quillmere::library
