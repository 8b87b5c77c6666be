/*
 * The disclosure keeps its open state only in its checkable button, whose toggled signal switches
 * both the arrow and the content; the two free functions work on the caller's layout and keep
 * nothing.
 */
#include "ideas/ui/IdeaSourceControls.h"

#include "design/controls/StudioButton.h"

#include <QVBoxLayout>

namespace quillmere::ideas {

void clearRows(QVBoxLayout* layout)
{
    // takeAt gives up the item but does not delete its widget, so each is disposed of separately.
    // Deferring the widget's deletion lets a button inside a row trigger the clearing.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

QPushButton* addButton(QBoxLayout* layout, const QString& text, const QString& name)
{
    auto* button = new StudioButton(text);
    button->setObjectName(name);
    layout->addWidget(button);
    return button;
}

SourceDisclosure::SourceDisclosure(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_toggle(new QToolButton(this))
    , m_content(content)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_toggle->setText(title);
    m_toggle->setCheckable(true);
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_toggle);
    content->setParent(this);
    content->setVisible(false);
    layout->addWidget(content);
    connect(m_toggle, &QToolButton::toggled, this, [this](bool open) {
        m_toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_content->setVisible(open);
    });
}

} // namespace quillmere::ideas
