#include "design/controls/StudioTabs.h"

#include "design/controls/StudioTabButton.h"
#include "design/controls/StudioRule.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace quillmere {

namespace {

constexpr int rowSpacing = 8;
constexpr int rowLeft = 4, rowRight = 4, rowTop = 5, rowBottom = 14;

} // namespace

StudioTabs::StudioTabs(QWidget* parent)
    : QWidget(parent)
{
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from tab to tab; the strip around them is no stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    m_row = new QWidget;
    m_row->setAutoFillBackground(false);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(rowLeft, rowTop, rowRight, rowBottom);
    m_rowLayout->setSpacing(rowSpacing);
    m_rowLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_scroll->setWidget(m_row);

    m_rule = new StudioRule(Qt::Horizontal, this);
    m_rule->setOpacity(0.6);
    m_rule->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StudioTabs::setTabs(const QVariantList& tabs, Label label, Count count, Platform platform)
{
    // The keyboard stays on the tab it was on: the new button in the same place takes the focus.
    qsizetype focused = -1;
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->hasFocus())
            focused = i;
    // Later: the owner may swap the tabs from a tab's own press.
    for (StudioTabButton* button : m_buttons) {
        m_rowLayout->removeWidget(button);
        button->hide();
        button->disconnect(this);
        button->deleteLater();
    }
    m_buttons.clear();
    m_tabs = tabs;
    for (const QVariant& tab : tabs) {
        auto* button = new StudioTabButton(m_row);
        button->setContent(label(tab), count ? std::optional<int>(count(tab)) : std::nullopt,
                           platform ? std::optional<QString>(platform(tab)) : std::nullopt);
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            setSelection(tab);
            Q_EMIT selectionEdited(tab);
        });
        m_rowLayout->addWidget(button);
        // Tabs made after the controls below them still come first when tabbing, left to right.
        QWidget::setTabOrder(m_buttons.isEmpty() ? static_cast<QWidget*>(this) : m_buttons.last(), button);
        m_buttons.append(button);
    }
    showCurrent();
    m_row->adjustSize();
    updateGeometry();
    if (focused >= 0 && focused < m_buttons.size()) {
        // Shown now rather than when the layout gets to it, so that it can take the focus.
        m_buttons[focused]->show();
        m_buttons[focused]->setFocus(Qt::OtherFocusReason);
    }
}

void StudioTabs::setSelection(const QVariant& selection)
{
    m_selection = selection;
    showCurrent();
}

void StudioTabs::showCurrent()
{
    // Tabs that show the selection already are neither measured nor painted again.
    bool changed = false;
    for (int i = 0; i < m_buttons.size(); ++i)
        changed = m_buttons[i]->setCurrent(m_tabs[i] == m_selection) || changed;
    if (changed)
        m_row->adjustSize();
}

QSize StudioTabs::sizeHint() const
{
    return {m_row->sizeHint().width(), std::max(m_row->sizeHint().height(), rowTop + StudioTabButton::minimumHeight + rowBottom)};
}

void StudioTabs::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    m_rule->setGeometry(0, height() - 1, width(), 1);
    m_rule->raise();
}

bool StudioTabs::eventFilter(QObject* watched, QEvent* event)
{
    // With no scroll bar, a vertical wheel or trackpad movement scrolls the row sideways.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 4 : wheel->pixelDelta();
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        QScrollBar* bar = m_scroll->horizontalScrollBar();
        const int before = bar->value();
        bar->setValue(before - step);
        // A row that fits, or one already at its end, leaves the movement to the page around it.
        if (bar->value() != before)
            return true;
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillmere
