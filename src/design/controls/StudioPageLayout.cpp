/*
 * Holds at most one item and places it in a centred column of limited width. Size hints,
 * height-for-width and placement apply the same margins and width cap, so the space asked for
 * agrees with the space used. The layout owns its item until takeAt() gives it up.
 */
#include "design/controls/StudioPageLayout.h"

#include <QStyle>
#include <QWidget>

namespace quillmere {

StudioPageLayout::StudioPageLayout(QWidget* parent)
    : QLayout(parent)
{
    // The page margins are counted from the class constants, so the style's default layout margins
    // must not be there as well.
    setContentsMargins(0, 0, 0, 0);
}

StudioPageLayout::~StudioPageLayout()
{
    delete m_item;
}

void StudioPageLayout::addItem(QLayoutItem* item)
{
    // A second item replaces the first. Only the layout item is deleted; a widget it wraps stays
    // alive.
    delete m_item;
    m_item = item;
}

int StudioPageLayout::count() const
{
    return m_item ? 1 : 0;
}

QLayoutItem* StudioPageLayout::itemAt(int index) const
{
    return index == 0 ? m_item : nullptr;
}

QLayoutItem* StudioPageLayout::takeAt(int index)
{
    if (index != 0)
        return nullptr;
    // Ownership passes to the caller, and the null left behind keeps the destructor from deleting
    // the item again.
    return std::exchange(m_item, nullptr);
}

QSize StudioPageLayout::sizeHint() const
{
    const QSize content = m_item ? m_item->sizeHint() : QSize();
    // Content 2000 wide is capped at 1344 and asks for 1344 + 72 = 1416.
    return {qMin(content.width(), maximumWidth) + 2 * horizontalMargin, content.height() + 2 * verticalMargin};
}

QSize StudioPageLayout::minimumSize() const
{
    const QSize content = m_item ? m_item->minimumSize() : QSize();
    return {qMin(content.width(), maximumWidth) + 2 * horizontalMargin, content.height() + 2 * verticalMargin};
}

Qt::Orientations StudioPageLayout::expandingDirections() const
{
    return Qt::Horizontal | Qt::Vertical;
}

bool StudioPageLayout::hasHeightForWidth() const
{
    return m_item && m_item->hasHeightForWidth();
}

int StudioPageLayout::heightForWidth(int width) const
{
    // Precondition: hasHeightForWidth() is true, which implies an item. A width of 800 leaves a
    // column of 728.
    const int column = qMin(maximumWidth, qMax(0, width - 2 * horizontalMargin));
    return m_item->heightForWidth(column) + 2 * verticalMargin;
}

QRect StudioPageLayout::contentRect(const QRect& page)
{
    const int column = qMin(maximumWidth, qMax(0, page.width() - 2 * horizontalMargin));
    const int outer = column + 2 * horizontalMargin;
    // A page 1600 wide has a column of 1344 and an outer width of 1416, so the content starts at
    // 92 + 36 = 128; at 800 wide it starts at 36.
    const int left = page.x() + qMax(0, (page.width() - outer) / 2) + horizontalMargin;
    return QRect(left, page.y() + verticalMargin, column, qMax(0, page.height() - 2 * verticalMargin));
}

void StudioPageLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (!m_item)
        return;
    // Content narrower than the column keeps to its leading edge (an item left to itself would
    // be centred).
    QRect content = contentRect(rect);
    content.setWidth(qMin(content.width(), m_item->maximumSize().width()));
    // Mirrors the narrowed rectangle within the column, so right-to-left content keeps to the
    // right edge.
    m_item->setGeometry(QStyle::visualRect(m_item->widget() ? m_item->widget()->layoutDirection() : Qt::LeftToRight,
        contentRect(rect), content));
}

} // namespace quillmere
