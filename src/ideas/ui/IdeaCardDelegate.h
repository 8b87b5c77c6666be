#pragma once
// The post ideas page's cards as a list: a list view that lays the cards out in adaptive columns
// at least 320 points wide, each row of cards as tall as its tallest card, and the delegate that
// paints each card from its geometry (IdeaCard.h) and turns a click on one of its parts into a
// request. The geometry of a card is worked out once per change of the card and width, so a long
// list costs no widget per idea and a repaint lays out no text. Only the cards in sight and a
// screenful either side have their text laid out: the list sizes the others by an estimate of their
// lines, and lays each out as it comes near, keeping the cards in sight where they were.

#include "ideas/ui/IdeaCard.h"

#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>

#include <optional>
#include <utility>

namespace quillmere::ideas {

class IdeaCardModel;
class IdeaCardView;

class IdeaCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit IdeaCardDelegate(IdeaCardView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The card's layout at the view's column width.
    const IdeaCardGeometry& geometry(const QModelIndex& index) const;
    // Whether the list sizes the card by its laid-out geometry rather than an estimate.
    bool isSettled(const QModelIndex& index) const;
    // Has the list size the card by its geometry from now on; true when that changes its height.
    bool settle(const QModelIndex& index);
    // The card inside the item's rectangle `item` (which also holds the gaps after it).
    QRect cardRect(const QRect& item, Qt::LayoutDirection direction) const;
    // A rectangle of the card's geometry placed in the card `card` drawn from it.
    static QRect place(const QRect& card, const IdeaCardGeometry& geometry, const QRect& local, bool bottom,
                       Qt::LayoutDirection direction);
    // The enabled control under `at`, in the item `item`.
    std::optional<std::pair<IdeaCardPart, int>> partAt(const QModelIndex& index, const QRect& item, const QPoint& at,
                                                       Qt::LayoutDirection direction) const;

Q_SIGNALS:
    // A click on a control of the card in `row`; `where` is the control's rectangle in the viewport.
    void partClicked(int row, IdeaCardPart part, int which, const QRect& where);
    // A click on the card away from its controls.
    void cardClicked(int row);

private:
    struct Cached {
        quint64 revision = 0;
        int width = 0;
        std::optional<IdeaCardGeometry> geometry;
        std::optional<int> estimate;
        bool settled = false;
    };

    // The card's entry, emptied when the card or the column width changed since it was filled.
    Cached& cached(const QModelIndex& index) const;
    // The height the list gives the card: its geometry's once settled, the estimate before.
    int listedHeight(const QModelIndex& index) const;

    IdeaCardView* m_view;
    mutable QHash<QString, Cached> m_cache;
    // The control the mouse went down on, until it comes up.
    std::optional<std::pair<int, std::pair<IdeaCardPart, int>>> m_pressed;
    std::optional<int> m_pressedCard;
};

class IdeaCardView final : public QListView {
    Q_OBJECT
public:
    explicit IdeaCardView(int spacing, QWidget* parent = nullptr);

    IdeaCardModel* cardModel() const;
    IdeaCardDelegate* cardDelegate() const { return m_delegate; }
    int spacing() const { return m_spacing; }
    // The width the cards are laid out in, and the columns and column width it gives.
    int layoutWidth() const;
    int columns() const;
    int columnWidth() const;
    // Where the card of `index` and its control are drawn now, in the viewport.
    QRect cardRect(const QModelIndex& index) const;
    QRect controlRect(const QModelIndex& index, IdeaCardPart part, int which = 0) const;

    void doItemsLayout() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The card at `y` in the viewport: the last whose top is at or above it, or the first.
    int cardAt(int y) const;
    // The card that keeps its place when the cards are placed again: the one with the focus if it
    // is in sight, else the first of the top row in sight.
    QModelIndex anchorCard() const;
    // Lays out the text of the cards in sight and a screenful either side, and places the cards
    // again if that changed their heights, without moving the cards in sight.
    void settleNearCards();

    int m_spacing;
    IdeaCardDelegate* m_delegate;
    int m_laidOutWidth = 0;
    bool m_settling = false;
};

} // namespace quillmere::ideas
