/*
 * Lays saved references out as a wrapping grid of painted cards and turns clicks on them into
 * signals. The view hands each row to the delegate, which asks the model for that row's card and
 * draws it. The helpers cardIn, stacked, cellHeight and button hold the geometry for painting, for
 * hit testing and for the size of the grid's cells, so a change to one has to suit all three uses.
 * The grid fixes its own height from its row count and works it out again after a resize, a model
 * reset, or rows coming or going.
 */
#include "research/ui/ReferenceGrid.h"

#include "design/controls/StudioRowActions.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPaintedText.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"
#include "design/theme/StudioTextStyles.h"
#include "research/ResearchPageState.h"
#include "workspace/RecordKinds.h"

#include <QMouseEvent>
#include <QPainter>

namespace quillmere::research {

namespace {

constexpr int padding = 14;
constexpr int lineGap = 6;
constexpr int buttonHeight = 28;
constexpr int previewLines = 2;

QFont captionFont() { return studioTextFont(StudioTextStyle::caption); }
QFont titleFont() { return studioTextFont(StudioTextStyle::headline, QFont::DemiBold); }
QFont bodyFont() { return QuillmereTypography::interfaceFont(13); }
QFont buttonFont() { return QuillmereTypography::interfaceFont(13, QFont::Medium); }

const QString writeTitle = QStringLiteral("Write from reference");
const QString openTitle = QStringLiteral("Open source");

// The text plus 12 points of padding on either side and 20 for the icon with its gap. paint insets
// the titles by the same amounts, so the two must change together.
int buttonWidth(const QString& title) { return QFontMetrics(buttonFont()).horizontalAdvance(title) + 24 + 20; }


// Whether the card of a cell this wide puts "Open source" under "Write from reference" for want of width.
bool stacked(int cellWidth)
{
    // Half the spacing lies on each side of the card, so a whole spacing comes off, then the
    // card's own padding: a cell 250 wide leaves 250 - 12 - 28 = 210 for the buttons.
    const int inside = cellWidth - ReferenceGrid::spacing - 2 * padding;
    return buttonWidth(writeTitle) + 6 + buttonWidth(openTitle) > inside;
}

// The card inside its grid cell: half the spacing on either side, the spacing below.
QRect cardIn(const QRect& cell)
{
    // A cell of 250 by 200 at the origin gives a card 238 by 188 whose left edge is at 6.
    return cell.adjusted(ReferenceGrid::spacing / 2, 0, -ReferenceGrid::spacing / 2, -ReferenceGrid::spacing);
}

} // namespace

// --- model -------------------------------------------------------------------------------------------

QVariant ReferenceModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return m_records.at(index.row()).title();
    // A tooltip that looks like markup would be drawn as markup: the title goes in escaped.
    case Qt::ToolTipRole: return QString(QStringLiteral("<qt>") + m_records.at(index.row()).title().toHtmlEscaped() + QStringLiteral("</qt>"));
    case Qt::AccessibleDescriptionRole:
        return QString(card(index.row()).label + QStringLiteral(". Enter opens the reference; Tab reaches its buttons."));
    default: return {};
    }
}

ReferenceCard ReferenceModel::card(int row) const
{
    // The row is not checked here: callers pass one that lies within the model, as data does after
    // its own check.
    const WorkspaceRecord& record = m_records.at(row);
    const QString origin = record[RecordField::origin];
    return ReferenceCard{record, origin.isEmpty() ? QStringLiteral("Reference") : origin, record.title(),
                         record[RecordField::text], sourceURL(record[RecordField::url])};
}

void ReferenceModel::setReferences(const QList<WorkspaceRecord>& references)
{
    // The same ids in the same order: only the rows whose record changed are painted again.
    const bool sameRows = references.size() == m_records.size()
        && std::equal(references.cbegin(), references.cend(), m_records.cbegin(),
                      [](const WorkspaceRecord& a, const WorkspaceRecord& b) { return a.id() == b.id(); });
    // A different set or order of rows resets the view, which also makes the grid fit its height
    // anew. Keeping the rows where the ids match spares the reader's current card and focus.
    if (!sameRows) {
        beginResetModel();
        m_records = references;
        endResetModel();
        return;
    }
    for (int row = 0; row < references.size(); ++row) {
        const WorkspaceRecord& now = references.at(row);
        // A record without an update time cannot be told from its older self, so it counts as
        // changed and is painted again.
        if (now[RecordField::updatedAt] == m_records.at(row)[RecordField::updatedAt] && !now[RecordField::updatedAt].isEmpty())
            continue;
        m_records[row] = now;
        Q_EMIT dataChanged(index(row), index(row));
    }
}

int ReferenceModel::rowOf(const QString& id) const
{
    for (int row = 0; row < m_records.size(); ++row) {
        if (m_records.at(row).id() == id)
            return row;
    }
    // No row holds this id, so a caller must test for -1 before it asks for a card.
    return -1;
}

// --- delegate ----------------------------------------------------------------------------------------

int ReferenceDelegate::cellHeight(int cellWidth)
{
    // Stacked buttons take 28 + 6 + 28 = 62 instead of 28.
    const int buttons = stacked(cellWidth) ? buttonHeight * 2 + 6 : buttonHeight;
    // Adds up the same steps paint walks down: caption, title, two preview lines, then a double
    // gap before the buttons. With buttons side by side that is 92 plus the four text lines, and
    // the last 12 of it is the space below the card. The height depends on the width alone, never
    // on a card's text.
    return padding * 2 + QFontMetrics(captionFont()).lineSpacing() + lineGap + QFontMetrics(titleFont()).lineSpacing()
        + lineGap + QFontMetrics(bodyFont()).lineSpacing() * previewLines + lineGap * 2 + buttons + ReferenceGrid::spacing;
}

QSize ReferenceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The view may ask before it has a width to offer, so the hint never goes below the minimum
    // column.
    const int width = qMax(option.rect.width(), ReferenceGrid::minimumColumnWidth);
    return {width, cellHeight(width)};
}

QRect ReferenceDelegate::button(const QRect& cell, int action)
{
    const QRect box = cardIn(cell);
    const bool below = stacked(cell.width());
    // Measured up from the card's bottom edge. QRect::bottom() is the last row inside, hence the +
    // 1: a card 188 tall from 0 has bottom 187, so a single row of buttons starts at 187 - 14 + 1
    // - 28 = 146 and leaves 14 rows below it.
    const int top = box.bottom() - padding + 1 - (below ? buttonHeight * 2 + 6 : buttonHeight);
    const QRect write(box.left() + padding, top, buttonWidth(writeTitle), buttonHeight);
    if (action == 0)
        return write;
    if (below)
        return {write.left(), write.bottom() + 1 + 6, buttonWidth(openTitle), buttonHeight};
    return {write.right() + 1 + 6, write.top(), buttonWidth(openTitle), buttonHeight};
}

void ReferenceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast needs the view to sit directly on a ReferenceModel; through a proxy model the cards
    // would stay blank.
    const auto* model = qobject_cast<const ReferenceModel*>(index.model());
    if (!model)
        return;
    const ReferenceCard card = model->card(index.row());
    const StudioPalette palette = studioPaletteOf(option.widget);
    const QRect box = cardIn(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(palette.rule(), 1));
    painter->setBrush(palette.surface());
    // The half-point inset centres the one-point outline on whole pixels, which keeps it sharp and
    // inside the card.
    painter->drawPath(studioRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 12));

    const qreal left = box.left() + padding;
    const qreal width = box.width() - 2 * padding;
    qreal y = box.top() + padding;

    // Every text here came from outside: it is painted as it is, never read as markup.
    const QFont caption = captionFont();
    const int captionLine = QFontMetrics(caption).lineSpacing();
    StudioIcons::paint(*painter, QRectF(left, y + (captionLine - 12) / 2.0, 12, 12), QStringLiteral("link"), palette.muted());
    painter->setFont(caption);
    painter->setPen(palette.muted());
    // The text starts 17 in: the 12 of the icon and a gap of 5.
    painter->drawText(QRectF(left + 17, y, width - 17, captionLine), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(caption).elidedText(card.label, Qt::ElideRight, int(width - 17)));
    y += captionLine + lineGap;

    const QFontMetrics titleMetrics(titleFont());
    painter->setFont(titleFont());
    painter->setPen(palette.ink());
    // simplified() folds line breaks and runs of spaces into single spaces, so a title of several
    // lines is elided as one.
    painter->drawText(QRectF(left, y, width, titleMetrics.lineSpacing()), Qt::AlignLeft | Qt::TextSingleLine,
                      titleMetrics.elidedText(card.title.simplified(), Qt::ElideRight, int(width)));
    y += titleMetrics.lineSpacing() + lineGap;

    painter->setFont(bodyFont());
    painter->setPen(palette.muted());
    paintWrappedLines(*painter, QRectF(left, y, width, QFontMetrics(bodyFont()).lineSpacing() * previewLines), card.preview,
                previewLines);

    painter->setFont(buttonFont());
    // The buttons are placed from the cell and not from y, so they are drawn exactly where
    // editorEvent looks for a click.
    const QRect write = button(option.rect, 0);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette.accent());
    painter->drawPath(studioCapsule(QRectF(write)));
    StudioIcons::paint(*painter, QRectF(write.left() + 12, write.center().y() - 7, 14, 14), QStringLiteral("square.and.pencil"),
                       palette.paper());
    painter->setPen(palette.paper());
    painter->drawText(QRectF(write).adjusted(12 + 20, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, writeTitle);
    if (card.link) {
        const QRect open = button(option.rect, 1);
        painter->setPen(palette.accent());
        painter->drawText(QRectF(open).adjusted(12, 0, -12 - 16, 0), Qt::AlignLeft | Qt::AlignVCenter, openTitle);
        StudioIcons::paint(*painter, QRectF(open.right() - 12 - 12, open.center().y() - 6, 12, 12),
                           QStringLiteral("arrow.up.right"), palette.accent());
    }
    // The button Tab reached, or else the card that Enter opens.
    const int focused = StudioRowActions::focusedButton(qobject_cast<const QAbstractItemView*>(option.widget), index);
    if (focused >= 0) {
        const QRect area = button(option.rect, focused);
        // Half the height as radius, 14 for a button, makes the ring follow the capsule's round
        // ends.
        paintStudioFocusRing(*painter, QRectF(area), palette, area.height() / 2.0);
    } else if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
        paintStudioFocusRing(*painter, QRectF(box), palette, 12);
    }
    painter->restore();
}

bool ReferenceDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    const std::optional<QPoint> released = releasedLeftClick(*event);
    const auto* references = qobject_cast<const ReferenceModel*>(model);
    if (!released || !references)
        return false;
    const QPoint at = *released;
    // The buttons lie inside the card, so they are tested before it; otherwise each click on them
    // would count as a click on the card.
    if (button(option.rect, 0).contains(at)) {
        Q_EMIT writeRequested(index.row());
        return true;
    }
    // Without a link the button is not drawn, and a click on its place falls through to the card.
    if (references->card(index.row()).link && button(option.rect, 1).contains(at)) {
        Q_EMIT openRequested(index.row());
        return true;
    }
    if (cardIn(option.rect).contains(at)) {
        Q_EMIT cardClicked(index.row());
        return true;
    }
    // The click fell in the space between cards.
    return false;
}

// --- the grid ----------------------------------------------------------------------------------------

ReferenceGrid::ReferenceGrid(QWidget* parent)
    : QListView(parent)
    , m_delegate(new ReferenceDelegate(this))
{
    setItemDelegate(m_delegate);
    setViewMode(QListView::ListMode);
    // Rows running left to right and wrapping at the edge turn the list into a grid.
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Holds because cellHeight gives each card in a grid the same size, and lets Qt measure one
    // item instead of thousands.
    setUniformItemSizes(true);
    setUpPageList(*this);
    setMouseTracking(true);
}

int ReferenceGrid::columns() const
{
    // With a viewport of 800 and a scroll bar of 16, 782 is usable and 782 / 262 gives 2 columns.
    // A viewport narrower than one column still gets 1, so fitRows can divide by the result.
    const int usable = viewport()->width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 2;
    return qMax(1, usable / (minimumColumnWidth + spacing));
}

QSize ReferenceGrid::sizeHint() const
{
    return {minimumColumnWidth, height()};
}

void ReferenceGrid::fitRows()
{
    const int count = model() ? model()->rowCount() : 0;
    const int perRow = columns();
    // The list keeps room for a scroll bar even when it shows none; the cells leave it free.
    const int usable = viewport()->width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 2;
    const int width = qMax(1, usable / perRow);
    const QSize cell(width, ReferenceDelegate::cellHeight(width));
    // Both sizes are set only when they differ. Setting the height brings another resizeEvent and
    // so another call of this method, which ends there because nothing has changed.
    if (gridSize() != cell)
        setGridSize(cell);
    // Rounds up, so 3 cards in 2 columns take 2 rows; no cards take none, and only the frame's
    // height is left.
    const int rows = (count + perRow - 1) / perRow;
    const int height = rows * cell.height() + frameWidth() * 2;
    if (this->height() != height)
        setFixedHeight(height);
}

void ReferenceGrid::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    fitRows();
}

void ReferenceGrid::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QListView::rowsInserted(parent, start, end);
    fitRows();
}

void ReferenceGrid::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QListView::rowsAboutToBeRemoved(parent, start, end);
    // The model still counts the rows that are about to go, so the fitting waits until the event
    // loop has seen them removed.
    QMetaObject::invokeMethod(this, &ReferenceGrid::fitRows, Qt::QueuedConnection);
}

void ReferenceGrid::reset()
{
    QListView::reset();
    fitRows();
}

void ReferenceGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // The grid never scrolls itself: the page around it brings the current card into view.
    if (!current.isValid())
        return;
    // visualRect is in the viewport's coordinates, so the viewport is the widget to pass along
    // with it.
    scrollPageTo(*viewport(), visualRect(current));
}

} // namespace quillmere::research
