/*
 * Paints one reply as a fixed-height row: author on the left, status and time on the right, and up
 * to two lines of the excerpt below. The texts come from ReplyListModel by role, and each is cut
 * to the width at hand. sizeHint() and paint() share the same fonts and spacing, so a change to
 * the drawn layout must also be made in rowHeight().
 */
#include "audience/ui/ReplyRowDelegate.h"

#include "audience/ui/ReplyListModel.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>

namespace quillmere::audience {

namespace {

QFont authorFont() { return QuillmereTypography::interfaceFont(13, QFont::Medium); }
QFont detailFont() { return QuillmereTypography::interfaceFont(11); }

constexpr int padding = 10;
constexpr int lineGap = 4;

} // namespace

// Two paddings, the author line, a gap, two detail lines, a gap and one pixel. With line spacings
// of 16 and 14 that is 20 + 16 + 4 + 28 + 4 + 1 = 73.
int ReplyRowDelegate::rowHeight()
{
    return padding * 2 + QFontMetrics(authorFont()).lineSpacing() + lineGap + QFontMetrics(detailFont()).lineSpacing() * 2
        + lineGap + 1;
}

QSize ReplyRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // As wide as the list shows, never wider: the row's texts are cut to fit, not scrolled to.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    return {view ? qMax(view->viewport()->width(), 200) : 200, rowHeight()};
}

void ReplyRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const StudioPalette palette = studioPaletteOf(option.widget);
    // Drawn one pixel inside the item at top and bottom, which leaves room above for the dividing
    // rule.
    const QRectF row = QRectF(option.rect).adjusted(0, 1, 0, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(palette.rule(), 1));
    painter->drawLine(QPointF(row.left() + 8, row.top() - 0.5), QPointF(row.right() - 8, row.top() - 0.5));
    const bool selected = option.state & QStyle::State_Selected;
    if (selected || (option.state & QStyle::State_MouseOver)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(selected ? palette.selection() : palette.pressed());
        painter->drawPath(studioRoundedRect(row, 8));
    }
    if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus())
        paintStudioFocusRing(*painter, row, palette, 8);

    const qreal left = row.left() + padding;
    const qreal width = qMax<qreal>(row.width() - padding * 2, 10);
    qreal top = row.top() + padding;
    const QFontMetrics authorMetrics(authorFont());
    const QFontMetrics detailMetrics(detailFont());

    // The status and time on the right of the author's line.
    const QString status = index.data(ReplyListModel::statusTextRole).toString();
    const QString time = index.data(ReplyListModel::timeTextRole).toString();
    const QString trailing = status.isEmpty() ? time : time.isEmpty() ? status : QString(status + QStringLiteral("  \u00b7  ") + time);
    painter->setFont(detailFont());
    painter->setPen(palette.muted());
    // At most half the width, so a long status cannot push out the author: at width 320 it gets up
    // to 160, leaving 320 - 160 - 12 = 148.
    const int trailingWidth = qMin(detailMetrics.horizontalAdvance(trailing) + 4, int(width / 2));
    painter->drawText(QRectF(left + width - trailingWidth, top, trailingWidth, authorMetrics.lineSpacing()),
                      Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                      detailMetrics.elidedText(trailing, Qt::ElideLeft, trailingWidth));

    painter->setFont(authorFont());
    painter->setPen(palette.ink());
    const int authorWidth = int(width) - trailingWidth - 12;
    painter->drawText(QRectF(left, top, authorWidth, authorMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      authorMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, authorWidth));
    top += authorMetrics.lineSpacing() + lineGap;

    // Two lines of the reply as plain text.
    painter->setFont(detailFont());
    painter->setPen(palette.ink());
    const QString excerpt = index.data(ReplyListModel::excerptRole).toString();
    QString first = excerpt;
    int cut = int(excerpt.size());
    // Steps back from space to space until the text fits the first line. If "thanks for the tip"
    // is too wide, the last space is at 14, so "thanks for the" is tried next and "tip" goes to
    // the second line.
    while (cut > 0 && detailMetrics.horizontalAdvance(excerpt.left(cut)) > width) {
        const int space = int(excerpt.lastIndexOf(QLatin1Char(' '), cut - 1));
        cut = space > 0 ? space : 0;
    }
    // Not even the first word fits, so the whole excerpt goes on the first line, shortened with an
    // ellipsis, and the second stays empty.
    if (cut == 0)
        cut = int(excerpt.size());
    first = detailMetrics.elidedText(excerpt.left(cut), Qt::ElideRight, int(width));
    painter->drawText(QRectF(left, top, width, detailMetrics.lineSpacing()), Qt::AlignLeft | Qt::TextSingleLine, first);
    const QString rest = excerpt.mid(cut).trimmed();
    if (!rest.isEmpty())
        painter->drawText(QRectF(left, top + detailMetrics.lineSpacing(), width, detailMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::TextSingleLine, detailMetrics.elidedText(rest, Qt::ElideRight, int(width)));
    // Returns the pen, brush, font and render hint to the view, which uses the same painter for
    // the next row.
    painter->restore();
}

} // namespace quillmere::audience
