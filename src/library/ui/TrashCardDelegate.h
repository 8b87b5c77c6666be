#pragma once
// Draws one card of the Trash page (its label, title, up to three lines of text, and the buttons
// "Restore" and "Delete permanently…") and turns a click on either button into a request. The
// cards are rows of a list model, so a long Trash costs no widget per item.

#include <QStyledItemDelegate>

namespace quillmere::library {

class TrashCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TrashCardDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    static int cardHeight();
    // Where a card of `row` rectangle draws its two buttons.
    static QRect restoreButton(const QRect& row);
    static QRect deleteButton(const QRect& row);

Q_SIGNALS:
    void restoreRequested(int row);
    void deleteRequested(int row);
};

} // namespace quillmere::library
