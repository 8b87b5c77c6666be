/*
 * Shows the projects as a scrolling list that can be reordered by dragging, and describes its rows
 * to assistive technology. The list changes no order itself: mouse drags, keys and accessible
 * actions end in signals that carry project ids, and the rows follow when the model is reloaded. A
 * drag runs from the press noted in mousePressEvent() through startProjectDrag() to the drag
 * events, which share m_dragged and m_lastTarget; beginDrag() has to come before the drag is run,
 * since the drag events are refused while m_dragged is empty. The delegate's row height and gap
 * also fix how much of the viewport is used, so that rows aren't cut through.
 */
#include "app/ui/ProjectListView.h"

#include "views/ProjectMark.h"
#include "design/controls/PaletteScroller.h"
#include "design/controls/StudioButton.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"
#include "design/theme/StudioTextStyles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

namespace quillmere {

namespace {

// The height of one cell, 32 + 2 = 34 pixels. sizeHint() and fitWholeRows() both use it and must
// agree.
constexpr int rowPitch = ProjectRowDelegate::rowHeight + ProjectRowDelegate::rowGap;
constexpr int padding = 12;
constexpr int spacing = 10;

// Offered by actionNames() and compared in doAction(), so both must use the same string.
const QString moveUpAction = QStringLiteral("Move up");
const QString moveDownAction = QStringLiteral("Move down");

// A project row as assistive technology sees it: a button named by the project's title that tells
// whether it is the selected project, and offers "Move up" and "Move down", which are never disabled.
class ProjectRowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ProjectRowAccessible(ProjectListView* view, const QString& projectID)
        : m_view(view)
        , m_id(projectID)
    {
    }
    // The row is looked up by project id on each call, so this object stays right when projects
    // move, and turns invalid when its project leaves the list or the view is destroyed.
    bool isValid() const override { return m_view && row() >= 0; }
    // A row is no QObject, so Qt can't find or free this interface through one;
    // ProjectListAccessible registers and deletes it by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return m_view->projects()->index(row()).data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // In viewport coordinates, hence the mapping through the viewport and not the view. The
        // height takes in the gap below the row.
        const QRect shown = m_view->rowRect(m_id);
        return QRect(m_view->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = m_view->projects()->selectedID() == m_id;
        // The widget's focus and its current row are both needed: the current row remains when
        // focus goes elsewhere.
        state.focused = m_view->hasFocus() && m_view->currentIndex().row() == row();
        // A row scrolled out of sight is reported invisible, though it still counts as a child.
        state.invisible = !m_view->isVisible() || !m_view->viewport()->rect().intersects(m_view->rowRect(m_id));
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt asks for the actions through this cast. The class has two bases, so the static_cast
        // is needed to hand out the address of the right one.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction(), moveUpAction, moveDownAction}; }
    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        // Sends the same kind of request as the keyboard does; the row's place changes only once
        // the model is reloaded.
        if (name == pressAction())
            Q_EMIT m_view->projectActivated(m_id);
        else if (name == moveUpAction || name == moveDownAction)
            Q_EMIT m_view->moveRequested(m_id, name == moveUpAction ? -1 : 1);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    int row() const { return m_view ? m_view->projects()->rowOf(m_id) : -1; }

    QPointer<ProjectListView> m_view;
    QString m_id;
};

// The list: one child per project row, each kept for its project as long as the list lives.
class ProjectListAccessible final : public QAccessibleWidget {
public:
    explicit ProjectListAccessible(ProjectListView* view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }
    // Row interfaces have no QObject whose end would remove them, so they are deleted here, along
    // with those of projects that have since left the list.
    ~ProjectListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return view()->projects()->rowCount(); }
    QAccessibleInterface* child(int index) const override
    {
        // projectID() gives an empty string for an index out of range, which ends as no child.
        const QString id = view()->projects()->projectID(index);
        if (id.isEmpty())
            return nullptr;
        // Made on first request and then reused, so a project keeps one interface however its row
        // moves, even if it leaves the list and comes back.
        auto it = m_rows.constFind(id);
        if (it == m_rows.constEnd())
            it = m_rows.insert(id, QAccessible::registerAccessibleInterface(new ProjectRowAccessible(view(), id)));
        return QAccessible::accessibleInterface(*it);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = m_rows.constBegin(); it != m_rows.constEnd(); ++it) {
            // The interface is matched by address, then its project's present row is looked up; a
            // project no longer listed gives -1.
            if (QAccessible::accessibleInterface(it.value()) == child)
                return view()->projects()->rowOf(it.key());
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Assistive technology asks in screen coordinates, while indexAt() expects those of the
        // viewport.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    ProjectListView* view() const { return static_cast<ProjectListView*>(widget()); }
    mutable QHash<QString, QAccessible::Id> m_rows;
};

// Qt offers this factory objects of other classes too; null leaves them to the other factories.
QAccessibleInterface* projectListAccessible(const QString&, QObject* object)
{
    if (auto* view = qobject_cast<ProjectListView*>(object))
        return new ProjectListAccessible(view);
    return nullptr;
}

} // namespace

// --- rows ---------------------------------------------------------------------------------------

ProjectRowDelegate::Layout ProjectRowDelegate::layout(const QRect& rect, bool sample)
{
    // In a cell 200 wide at 0, 0, the mark takes x 12 to 27 and the title starts at 38. Without a
    // tag the title ends at 187, 150 pixels wide. With a tag 40 wide, the tag takes 148 to 187 and
    // the title ends at 137, which leaves the 10 pixels of spacing between them.
    Layout parts;
    parts.face = QRect(rect.left(), rect.top(), rect.width(), rowHeight);
    const QSize markSize(16, 16);
    // The + 1 makes up for center() rounding down: in a face of 32 pixels it gives 15, so the mark
    // starts at 8 and has 8 pixels above and below.
    parts.mark = QRect(QPoint(parts.face.left() + padding, parts.face.center().y() - markSize.height() / 2 + 1), markSize);
    int titleRight = parts.face.right() - padding;
    if (sample) {
        // Measured in the font that paint() draws the tag with; the two must stay the same or the
        // tag no longer fits its place.
        const QFontMetrics metrics(sampleFont());
        const int width = metrics.horizontalAdvance(QStringLiteral("Sample"));
        parts.sample = QRect(parts.face.right() - padding - width + 1, parts.face.top(), width, rowHeight);
        titleRight = parts.sample.left() - spacing - 1;
    }
    const int titleLeft = parts.mark.right() + 1 + spacing;
    // qMax keeps the width from going negative in a very narrow list.
    parts.title = QRect(titleLeft, parts.face.top(), qMax(0, titleRight - titleLeft + 1), rowHeight);
    return parts;
}

QFont ProjectRowDelegate::sampleFont()
{
    return studioTextFont(StudioTextStyle::caption2);
}

void ProjectRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const StudioPalette palette = studioPaletteOf(option.widget);
    const bool selected = index.data(ProjectListModel::SelectedRole).toBool();
    const bool sample = index.data(ProjectListModel::SampleRole).toBool();
    const Layout parts = layout(option.rect, sample);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The selected project's fill wins over the hover fill, and a row that is neither gets no
    // fill. The selection comes from the model's role, as the view's own selection is switched
    // off.
    std::optional<QColor> fill;
    if (selected)
        fill = palette.selection();
    else if (option.state & QStyle::State_MouseOver)
        fill = palette.pressed();
    if (fill) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(*fill);
        painter->drawPath(studioRoundedRect(QRectF(parts.face), 8));
    }
    // Keyboard focus shows on the current row.
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
        paintStudioFocusRing(*painter, QRectF(parts.face), palette, 8);
    }
    ProjectMark::paint(*painter, QRectF(parts.mark), index.data(ProjectListModel::RecordRole).value<WorkspaceRecord>(), 12,
                       palette);
    painter->setFont(option.font);
    painter->setPen(selected ? palette.ink() : palette.muted());
    // Shortened with the metrics of the font set just above, so that the text fits the space
    // layout() left for it.
    const QString title = QFontMetrics(option.font).elidedText(index.data().toString(), Qt::ElideRight, parts.title.width());
    painter->drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (sample) {
        painter->setFont(sampleFont());
        painter->setPen(palette.muted());
        painter->drawText(parts.sample, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("Sample"));
    }
    painter->restore();
}

// The gap is part of each cell's height, and layout() leaves it out of the face, so fills and
// focus rings of neighbouring rows don't touch.
QSize ProjectRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // No width of its own: a row takes the viewport's width, which narrows when the scroll bar shows.
    return {0, rowPitch};
}

// --- the list -----------------------------------------------------------------------------------

ProjectListView::ProjectListView(QWidget* parent)
    : QListView(parent)
    , m_model(new ProjectListModel(this))
{
    // The static makes the factory be installed once, with the first list built, however many
    // lists follow.
    static const bool described = (QAccessible::installFactory(projectListAccessible), true);
    Q_UNUSED(described);
    setObjectName(QStringLiteral("projectList"));
    setModel(m_model);
    setItemDelegate(new ProjectRowDelegate(this));
    // Lets the view measure one row for all, which holds because sizeHint() gives the same height
    // for each row.
    setUniformItemSizes(true);
    // Scrolled a row at a time, so that the top row shows whole too.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The selected project is the model's SelectedRole, which changes on reload; a selection of
    // the view's own could differ from it. The current row still moves with the keys.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBar(new PaletteScroller(Qt::Vertical));
    // A click doesn't take the keyboard focus, so pressing a row with the mouse brings up no focus
    // ring.
    setFocusPolicy(Qt::TabFocus);
    // Hovering has to be reported without a button held, or paint() wouldn't see the mouse-over
    // state.
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Must come after setDragDropMode(), which turns dragging on for the DragDrop mode.
    setDragEnabled(false); // the view starts its own drags
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMinimumHeight(ProjectRowDelegate::rowHeight);
    // With few rows, the margin below them depends on their number, so it is worked out again on
    // each insertion and removal; a move leaves it as it is.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, &ProjectListView::fitWholeRows);
    // Rows added or removed above the first row shown leave the same rows in sight.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // The bar's value is the number of the top row, as scrolling goes by item. With row 5 on
        // top, rows inserted at 2 and 3 make it 7.
        QScrollBar* bar = verticalScrollBar();
        if (first < bar->value())
            bar->setValue(bar->value() + last - first + 1);
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        QScrollBar* bar = verticalScrollBar();
        // Only removed rows above the top one count. With row 5 on top, removing 2 to 3 gives 5 -
        // 4 + 2 = 3; removing 3 to 8 gives 5 - 5 + 3 = 3, the first row after the removed ones.
        if (first < bar->value())
            bar->setValue(bar->value() - qMin(last + 1, bar->value()) + first);
    });
    // Needs the PaletteScroller set above; with another kind of bar it does nothing.
    applyScrollerColours();
}

QRect ProjectListView::rowRect(const QString& projectID) const
{
    const int row = m_model->rowOf(projectID);
    return row < 0 ? QRect() : visualRect(m_model->index(row));
}

void ProjectListView::beginDrag(const QString& projectID)
{
    m_dragged = projectID;
    // Forgets the row a former drag ended on, so that the same row counts again in this one.
    m_lastTarget.reset();
}

void ProjectListView::dragReached(const QString& targetID)
{
    // Each row counts once as the cursor reaches it: the moved list may not be shown yet, and
    // moving again onto the same place would undo the move.
    if (!m_dragged || m_lastTarget == targetID)
        return;
    // The dragged row's own id is recorded too, though it asks for no move. Dragging A onto B asks
    // once; when the reloaded list brings A under the cursor, A becomes the last target, and
    // reaching B again then asks for a move back.
    m_lastTarget = targetID;
    if (*m_dragged != targetID)
        Q_EMIT moveOnto(*m_dragged, targetID);
}

void ProjectListView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Notes where a drag might start. A press beside the rows leaves the id empty, and so no drag
    // follows from it.
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position().toPoint();
        m_pressedID = index.isValid() ? m_model->projectID(index.row()) : QString();
    }
    QListView::mousePressEvent(event);
}

void ProjectListView::mouseMoveEvent(QMouseEvent* event)
{
    // The id isn't cleared on release, so the button test is what keeps a later move without a
    // button from starting a drag. The distance keeps a slightly shaky click from becoming one.
    if ((event->buttons() & Qt::LeftButton) && !m_pressedID.isEmpty()
        && (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag runs, as exec() handles events until the drag ends; one press
        // thus starts one drag at most.
        const QString id = std::exchange(m_pressedID, QString());
        startProjectDrag(id);
        return;
    }
    QListView::mouseMoveEvent(event);
}

void ProjectListView::startProjectDrag(const QString& projectID)
{
    const int row = m_model->rowOf(projectID);
    if (row < 0)
        return;
    // Must come before exec(), during which the drag events arrive and acceptsDrag() checks
    // m_dragged.
    beginDrag(projectID);
    auto* drag = new QDrag(this);
    drag->setMimeData(m_model->mimeData({m_model->index(row)}));
    // The result is ignored on purpose: Qt's own item view drag would remove the row after a move,
    // while here the project stays listed and only changes place.
    drag->exec(Qt::MoveAction);
    // A drag let go outside the projects, or cancelled, reaches no row's drop; it ends here all the
    // same, so no later drag from elsewhere is taken for it.
    endDrag();
    // The drag takes the mouse release for itself, so the view is put back to its idle state by
    // hand.
    setState(NoState);
}

void ProjectListView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Without a current row the key goes on to QListView, as the arrow keys do, which move the
        // current row.
        if (currentIndex().isValid()) {
            Q_EMIT projectActivated(m_model->projectID(currentIndex().row()));
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

bool ProjectListView::acceptsDrag(const QMimeData* mime) const
{
    // Only a project drag of this window reorders; any other text is refused.
    return m_dragged && mime && mime->hasFormat(QLatin1String(projectDragMimeType));
}

void ProjectListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // Entering starts afresh, and the row under the cursor counts at once, without waiting for the
    // first move.
    m_lastTarget.reset();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        dragReached(m_model->projectID(index.row()));
}

void ProjectListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // Over the space below the rows the drag is still accepted, but no row is reached and the last
    // target stays.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        dragReached(m_model->projectID(index.row()));
}

void ProjectListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Only the target is forgotten. m_dragged stays, so the drag can come back into the list and
    // go on reordering.
    m_lastTarget.reset();
    event->accept();
}

void ProjectListView::dropEvent(QDropEvent* event)
{
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    // The moves were already asked for while the cursor passed over the rows, so the drop only
    // ends the drag. QListView's handler isn't called, as it would offer the data to the model as
    // a drop.
    endDrag();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ProjectListView::resizeEvent(QResizeEvent* event)
{
    // The base class lays out first. Changing the margins resizes the viewport, which leads back
    // here; the comparison in fitWholeRows() ends that round.
    QListView::resizeEvent(event);
    fitWholeRows();
}

void ProjectListView::fitWholeRows()
{
    // A list taller than its room shows whole rows only: what is left over goes below the last row
    // shown instead of cutting it through.
    // The viewport is a whole number of rows tall; the gap below the last row shown may lie past
    // the list's foot, where it is not drawn, and the pixels left over go below the rows.
    const int room = height() - 2 * frameWidth();
    // Worked from the widget's height, not the viewport's, which the margin itself changes.
    const int rows = m_model->rowCount();
    // The gap is added because the last row shown doesn't need its own. With ten rows and 110
    // pixels, 112 / 34 gives 3 rows and a margin of 110 - 102 = 8. With 100 pixels, 102 / 34 still
    // gives 3 and the margin is -2: the last gap hangs over the foot.
    const int whole = qMin(rows, (room + ProjectRowDelegate::rowGap) / rowPitch);
    // With no rows, or no room for a whole one, the viewport keeps the full height.
    const int margin = whole >= 1 ? room - whole * rowPitch : 0;
    if (viewportMargins().bottom() != margin)
        setViewportMargins(0, 0, 0, margin);
}

void ProjectListView::changeEvent(QEvent* event)
{
    QListView::changeEvent(event);
    // The scroller gets its colours through apply(), so a changed palette has to be handed on to
    // it.
    if (event->type() == QEvent::PaletteChange)
        applyScrollerColours();
}

void ProjectListView::applyScrollerColours()
{
    if (auto* scroller = qobject_cast<PaletteScroller*>(verticalScrollBar())) {
        const StudioPalette palette = studioPaletteOf(this);
        scroller->apply(palette.sidebar(), palette.outline());
    }
}

} // namespace quillmere
