#pragma once
// Draws one row of the drafts browser's list: the row icon, the title on up to two lines, the
// status line with its platform mark, and the bookmark mark, in the studio row look. Every row has
// the same height, so a list of thousands lays out without measuring each row.

#include <QStyledItemDelegate>

namespace quillmere::library {

class LibraryRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LibraryRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The height of every row.
    static int rowHeight();
};

} // namespace quillmere::library
