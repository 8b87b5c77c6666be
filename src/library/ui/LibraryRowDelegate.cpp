/*
 * Paints the rows of a list view whose model is a LibraryListModel, and tells the view how tall
 * they are. For each row, paint turns the model's record into a RowFace, draws the rules,
 * background and selection marks first, then works inwards: the icon takes its space on the left,
 * a bookmark on the right, and the title and status line share what remains. rowHeight and paint
 * rely on the same fonts and spacing constants, so a change to the layout in one must be matched
 * in the other.
 */
#include "library/ui/LibraryRowDelegate.h"

#include "design/theme/PlatformMark.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"
#include "library/PostBrowsing.h"
#include "library/ui/LibraryListModel.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>

namespace quillmere::library {

namespace {

QFont titleFont() { return QuillmereTypography::interfaceFont(13, QFont::Medium); }
QFont statusFont() { return QuillmereTypography::interfaceFont(11); }

constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 12;
constexpr int iconWidth = 15;
constexpr int spacing = 9;
constexpr int lineGap = 5;

} // namespace

LibraryRowDelegate::LibraryRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// Room for two title lines is counted whether or not the title fills them. With a title line of 16
// and a status line of 13 it is 24 + 32 + 5 + 14 + 1 = 76; the 14 is the size of the platform
// mark, the least the status line may take.
int LibraryRowDelegate::rowHeight()
{
    const QFontMetrics title(titleFont());
    const QFontMetrics status(statusFont());
    return verticalPadding * 2 + title.lineSpacing() * 2 + lineGap + qMax(status.lineSpacing(), 14) + 1;
}

QSize LibraryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {qMax(option.rect.width(), 200), rowHeight()};
}

void LibraryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A proxy model between the view and the list model would make this cast fail, and the rows
    // would stay blank.
    const auto* model = qobject_cast<const LibraryListModel*>(index.model());
    if (!model)
        return;
    const RowFace face = rowFace(model->record(index.row()));
    const StudioPalette palette = studioPaletteOf(option.widget);
    const QRectF bounds = QRectF(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // A rule above every row, and one below the last.
    painter->setPen(QPen(palette.rule(), 1));
    // The half-pixel offset centres the one-pixel pen on a pixel row; on a whole coordinate
    // antialiasing would spread it over two.
    painter->drawLine(QPointF(bounds.left() + 8, bounds.top() + 0.5), QPointF(bounds.right() - 8, bounds.top() + 0.5));
    if (index.row() == model->rowCount() - 1)
        painter->drawLine(QPointF(bounds.left() + 8, bounds.bottom() - 0.5), QPointF(bounds.right() - 8, bounds.bottom() - 0.5));

    const QRectF row = bounds.adjusted(0, 1, 0, -1);
    // The model says which row is highlighted, not the view's own selection state, and a
    // highlighted row keeps its colour under the pointer.
    const bool selected = index.data(LibraryListModel::highlightedRole).toBool();
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (selected || hovered) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected ? palette.selection() : palette.pressed());
        painter->drawPath(studioRoundedRect(row, 8));
    }
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus())
        paintStudioFocusRing(*painter, row, palette, 8);
    if (selected) {
        painter->setBrush(palette.accent());
        painter->drawPath(studioCapsule(QRectF(row.left(), row.center().y() - 8.5, 2, 17)));
    }

    const qreal top = row.top() + verticalPadding;
    // left and right close in as things are placed. For a row from 0 to 300 the title starts at 10
    // + 15 + 9 = 34 and ends at 290, or at 270 with a bookmark, which takes 11 + 9.
    qreal left = row.left() + horizontalPadding;
    qreal right = row.right() - horizontalPadding;
    StudioIcons::paint(*painter, QRectF(left, top + 2, iconWidth, iconWidth), face.icon, palette.icon());
    left += iconWidth + spacing;
    if (face.bookmarked) {
        StudioIcons::paint(*painter, QRectF(right - 11, top + 2, 11, 11), QStringLiteral("bookmark.fill"), palette.icon(), 2.6);
        right -= 11 + spacing;
    }

    const QFont title = titleFont();
    const QFontMetrics titleMetrics(title);
    painter->setFont(title);
    painter->setPen(palette.ink());
    const QRectF titleRect(left, top, qMax<qreal>(right - left, 10), titleMetrics.lineSpacing() * 2);
    // Two lines at most: the second is cut with an ellipsis when the title runs on.
    const QString& text = face.title;
    // Finds where the first line ends by trying one space after another from the right until the
    // text before it fits. If only "Spring launch" of "Spring launch plan" fits, end goes from 18
    // to 13 and "plan" is left for the second line. When not even the first word fits, end reaches
    // 0 and the whole text becomes one line, which elidedText then cuts.
    const int firstBreak = [&] {
        if (titleMetrics.horizontalAdvance(text) <= titleRect.width())
            return int(text.size());
        int end = int(text.size());
        while (end > 0 && titleMetrics.horizontalAdvance(text.left(end)) > titleRect.width())
            end = text.lastIndexOf(QLatin1Char(' '), end - 1) >= 0 ? int(text.lastIndexOf(QLatin1Char(' '), end - 1)) : 0;
        return end > 0 ? end : int(text.size());
    }();
    const QString first = titleMetrics.elidedText(text.left(firstBreak), Qt::ElideRight, int(titleRect.width()));
    painter->drawText(QRectF(titleRect.left(), titleRect.top(), titleRect.width(), titleMetrics.lineSpacing()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, first);
    const QString rest = text.mid(firstBreak).trimmed();
    // A one-line title pulls the status line up beneath it; the row keeps its height and the spare
    // space is left at the bottom.
    const int titleLines = rest.isEmpty() ? 1 : 2;
    if (!rest.isEmpty())
        painter->drawText(QRectF(titleRect.left(), titleRect.top() + titleMetrics.lineSpacing(), titleRect.width(),
                              titleMetrics.lineSpacing()),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
            titleMetrics.elidedText(rest, Qt::ElideRight, int(titleRect.width())));

    const RowStatusLine& status = face.status;
    const QFont statusFace = statusFont();
    const QFontMetrics statusMetrics(statusFace);
    qreal statusLeft = left;
    const qreal statusTop = titleRect.top() + titleMetrics.lineSpacing() * titleLines + lineGap;
    if (!status.platform.isEmpty()) {
        PlatformMark::paint(*painter, QRectF(statusLeft, statusTop, 14, 14), status.platform, QStringLiteral("link"), palette.muted());
        statusLeft += 14 + 5;
    }
    painter->setFont(statusFace);
    painter->setPen(palette.muted());
    painter->drawText(QRectF(statusLeft, statusTop, qMax<qreal>(right - statusLeft, 10), qMax(statusMetrics.lineSpacing(), 14)),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        statusMetrics.elidedText(status.text, Qt::ElideRight, int(qMax<qreal>(right - statusLeft, 10))));
    painter->restore();
}

} // namespace quillmere::library
