#pragma once
// The saved references of a project as a grid of painted cards: each card shows its label, title
// and the start of its text, with "Write from reference" and, for a link that may be opened, "Open
// source". The cards are rows of a list model, so thousands of references cost no widget each. The
// grid is as tall as its rows and lets the page scroll; the keyboard reaches every card (Enter
// opens the reference) and, with Tab, each card's buttons.

#include "workspace/WorkspaceRecord.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QUrl>

#include <optional>

namespace quillmere::research {

// One saved reference as its card shows it.
struct ReferenceCard {
    WorkspaceRecord record;
    QString label;
    QString title;
    QString preview;
    std::optional<QUrl> link;
};

class ReferenceModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_records.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

    // The references in list order; rows whose record is unchanged are kept.
    void setReferences(const QList<WorkspaceRecord>& references);
    // The card of a row, read from its record when asked: only the cards on screen read their texts.
    ReferenceCard card(int row) const;
    int rowOf(const QString& id) const;

private:
    QList<WorkspaceRecord> m_records;
};

class ReferenceDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // A cell this wide is this tall: a narrow card stacks its two buttons.
    static int cellHeight(int cellWidth);
    // Where a card in the grid cell `cell` draws "Write from reference" (0) and "Open source" (1).
    static QRect button(const QRect& cell, int action);

Q_SIGNALS:
    void writeRequested(int row);
    void openRequested(int row);
    void cardClicked(int row);
};

class ReferenceGrid final : public QListView {
    Q_OBJECT
public:
    explicit ReferenceGrid(QWidget* parent = nullptr);
    ReferenceDelegate* cardDelegate() const { return m_delegate; }
    // Columns at least this wide, as many as fit, this far apart.
    static constexpr int minimumColumnWidth = 250;
    static constexpr int spacing = 12;
    int columns() const;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void reset() override;

private:
    void fitRows();
    ReferenceDelegate* m_delegate;
};

} // namespace quillmere::research
