#include "settings/ui/SupportCardLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace quillmere::settings {

SupportCardLayout::SupportCardLayout(qreal gap, qreal minimumCardWidth, QWidget* parent)
    : ItemListLayout(parent)
    , m_gap(gap)
    , m_minimumCardWidth(minimumCardWidth)
{
    // The height follows the width; a minimum height taken from the narrowest arrangement would
    // hold the cards at their one-column height in every width.
    setSizeConstraint(QLayout::SetNoConstraint);
}

SupportCardLayout::Measure SupportCardLayout::measure(qreal width) const
{
    const qreal n = qreal(m_items.size());
    const qreal gaps = m_gap * std::max(n - 1, 0.0);
    const qreal needed = m_minimumCardWidth * n + gaps;
    Measure result;
    result.fitsInOneRow = needed <= width;
    result.cardWidth = result.fitsInOneRow ? (width - gaps) / std::max(n, 1.0) : width;
    const int asked = int(std::floor(result.cardWidth));
    for (const QLayoutItem* item : m_items) {
        // A card is asked for its height at the card width, with no height proposed.
        const int height = item->hasHeightForWidth() ? item->heightForWidth(asked) : item->sizeHint().height();
        result.rowHeight = std::max(result.rowHeight, height);
    }
    return result;
}

QSize SupportCardLayout::sizeThatFits(std::optional<int> width) const
{
    const qreal w = width ? qreal(*width) : 2 * m_gap + 3 * m_minimumCardWidth;
    const Measure m = measure(w);
    const int rows = m.fitsInOneRow ? 1 : count();
    const qreal height = qreal(m.rowHeight) * rows + m_gap * std::max(rows - 1, 0);
    return QSize(int(std::lround(w)), int(std::lround(height)));
}

QSize SupportCardLayout::minimumSize() const
{
    int width = 0;
    for (const QLayoutItem* item : m_items)
        width = std::max(width, item->minimumSize().width());
    return {width, sizeThatFits(width).height()};
}

void SupportCardLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const Measure m = measure(rect.width());
    for (int i = 0; i < count(); ++i) {
        QRectF place;
        if (m.fitsInOneRow)
            place = QRectF(rect.x() + (m_gap + m.cardWidth) * i, rect.y(), m.cardWidth, m.rowHeight);
        else
            place = QRectF(rect.x(), rect.y() + (m_gap + m.rowHeight) * i, m.cardWidth, m.rowHeight);
        // Whole pixels: each edge rounded on its own, so the gaps stay even.
        const QRect pixels(QPoint(int(std::lround(place.left())), int(std::lround(place.top()))),
                           QPoint(int(std::lround(place.right())) - 1, int(std::lround(place.bottom())) - 1));
        m_items[size_t(i)]->setGeometry(pixels);
    }
}

} // namespace quillmere::settings
