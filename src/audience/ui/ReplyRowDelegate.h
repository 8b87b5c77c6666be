#pragma once
// Draws one row of the replies list: the author, the time, the status and one line of the reply,
// in the studio row look, every row the same height so that a long inbox lays out at once.

#include <QStyledItemDelegate>

namespace quillmere::audience {

class ReplyRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    static int rowHeight();
};

} // namespace quillmere::audience
