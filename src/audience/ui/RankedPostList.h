#pragma once
// The analytics page's top posts as one painted list: each row shows the post's date and when its
// metrics were refreshed, its text wrapped at words, its metrics and, for a link that passed the
// platform's host check, "View on <platform>". The rows are rows of a model, so the page lays out
// and paints one view, not a few labels per post, and paints only the rows in view. The list is as
// tall as its rows and lets the page scroll. The keyboard reaches it with Tab and each row with
// the arrows; Enter opens the current row's link. A screen reader reads each row as a list item.

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QUrl>

#include <optional>

namespace quillmere::audience {

// One ranked post as its row shows it.
struct RankedPost {
    QString date;
    // "Metrics refreshed …", or empty when the post was never refreshed.
    QString refreshed;
    QString text;
    QString metrics;
    // The post's own page and the link's title, where the stored address may be opened.
    std::optional<QUrl> link;
    QString linkTitle;
    bool operator==(const RankedPost&) const = default;
};

class RankedPostModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_posts.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

    void setPosts(const QList<RankedPost>& posts);
    const RankedPost& post(int row) const { return m_posts.at(row); }

private:
    QList<RankedPost> m_posts;
};

class RankedPostDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The height of a row this wide showing `post` with its text in `body`, the gap to the next row
    // included.
    static int rowHeight(const RankedPost& post, int width, const QFont& body);
    // Where a row in `rect` draws its link.
    static QRect linkArea(const RankedPost& post, const QRect& rect);

Q_SIGNALS:
    void linkClicked(int row);
};

class RankedPostList final : public QListView {
    Q_OBJECT
public:
    explicit RankedPostList(QWidget* parent = nullptr);
    RankedPostModel& posts() { return m_model; }
    const RankedPostModel& posts() const { return m_model; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void openLink(int row);
    void fitRows();
    RankedPostModel m_model;
    RankedPostDelegate* m_delegate;
    int m_fittedWidth = -1;
};

} // namespace quillmere::audience
