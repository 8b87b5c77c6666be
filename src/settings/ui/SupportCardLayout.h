#pragma once
// The community cards' layout: all cards in one row of equal widths when each can have the
// minimum card width, else all in one column at the full width; every card as tall as the
// tallest one at the width it gets.

#include "settings/ui/SupportParts.h"

#include <optional>

namespace quillmere::settings {

class SupportCardLayout final : public ItemListLayout {
public:
    struct Measure {
        bool fitsInOneRow = false;
        qreal cardWidth = 0;
        int rowHeight = 0;
    };

    SupportCardLayout(qreal gap, qreal minimumCardWidth, QWidget* parent = nullptr);
    qreal gap() const { return m_gap; }
    qreal minimumCardWidth() const { return m_minimumCardWidth; }

    // The arrangement at a width: whether the cards share one row, each card's width, and the
    // height of a row (the tallest card asked at that width; 0 without cards).
    Measure measure(qreal width) const;
    // The size the cards take at the proposed width; with none, the width of three cards.
    QSize sizeThatFits(std::optional<int> width) const;

    QSize sizeHint() const override { return sizeThatFits(std::nullopt); }
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return sizeThatFits(width).height(); }
    void setGeometry(const QRect& rect) override;

private:
    qreal m_gap;
    qreal m_minimumCardWidth;
};

} // namespace quillmere::settings
