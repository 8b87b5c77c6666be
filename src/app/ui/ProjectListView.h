#pragma once
// The sidebar's project list: a list view over ProjectListModel whose delegate draws each row as a
// sidebar row (the project's mark, its title ending in "…" when too long, a "Sample" tag). A row
// dragged within the list reorders the projects; only a drag of this list, carrying the private
// project type, is taken.

#include "app/ui/ProjectListModel.h"
#include "design/theme/StudioPalette.h"

#include <QListView>
#include <QStyledItemDelegate>

#include <optional>

namespace quillmere {

class ProjectRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 32;
    // Between two rows.
    static constexpr int rowGap = 2;

    struct Layout {
        QRect face;
        QRect mark;
        QRect title;
        // Empty when the project is no sample.
        QRect sample;
    };
    // Where a row's parts go in `rect`, the row's whole cell.
    static Layout layout(const QRect& rect, bool sample);
    static QFont sampleFont();

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ProjectListView final : public QListView {
    Q_OBJECT
public:
    explicit ProjectListView(QWidget* parent = nullptr);

    ProjectListModel* projects() const { return m_model; }
    // The row of a project in the view's coordinates of its viewport; empty when it is not listed.
    QRect rowRect(const QString& projectID) const;

    // The drag of a project row under way, if any.
    const std::optional<QString>& draggedProjectID() const { return m_dragged; }
    void beginDrag(const QString& projectID);
    // A drag of ours reached the row of `targetID`.
    void dragReached(const QString& targetID);
    void endDrag() { m_dragged.reset(); }

Q_SIGNALS:
    // A row was pressed, or chosen from the keyboard.
    void projectActivated(const QString& projectID);
    // Asks to move a project one place up (-1) or down (1).
    void moveRequested(const QString& projectID, int step);
    // A drag moved `projectID` onto the place of `targetID`.
    void moveOnto(const QString& projectID, const QString& targetID);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool acceptsDrag(const QMimeData* mime) const;
    void startProjectDrag(const QString& projectID);
    void fitWholeRows();
    void applyScrollerColours();

    ProjectListModel* m_model = nullptr;
    std::optional<QString> m_dragged;
    std::optional<QString> m_lastTarget;
    QPoint m_pressAt;
    QString m_pressedID;
};

} // namespace quillmere
