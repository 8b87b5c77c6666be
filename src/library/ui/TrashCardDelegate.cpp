/*
 * Paints each trashed item as a card and hit-tests clicks against the same rectangles. Fixed
 * spacings and the line heights of three fonts give one card height for all rows, and card() cuts
 * the gap between cards off the row's bottom edge. The text runs downwards from the card's top
 * while the buttons are measured up from its bottom, so paint() and cardHeight() must agree on the
 * lines and gaps. restoreButton() and deleteButton() serve painting, focus rings and clicks alike,
 * which keeps them aligned.
 */
#include "library/ui/TrashCardDelegate.h"

#include "design/controls/StudioActionLook.h"
#include "design/controls/StudioRowActions.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioIcons.h"
#include "design/theme/StudioPaintedText.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioSurfaces.h"
#include "design/theme/StudioTextStyles.h"
#include "library/ui/LibraryListModel.h"
#include "model/XThreadText.h"
#include "workspace/RecordKinds.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace quillmere::library {

namespace {

constexpr int gap = 20;        // between cards
constexpr int padding = 18;    // inside a card
constexpr int lineGap = 12;    // between a card's lines
constexpr int buttonHeight = 30;

QFont captionFont() { return studioTextFont(StudioTextStyle::caption); }
QFont headlineFont() { return studioTextFont(StudioTextStyle::headline, QFont::DemiBold); }
QFont bodyFont() { return QuillmereTypography::interfaceFont(13); }

// The gap belongs to the row but not to the card, so a click there hits neither button.
QRect card(const QRect& row) { return row.adjusted(0, 0, 0, -gap); }

// The 24 is 12 at each end of the capsule and the 20 holds the icon and the space after it.
// drawButton insets its text by the same amounts, so a change here needs one there.
int buttonWidth(const QString& title)
{
    return QFontMetrics(QuillmereTypography::interfaceFont(13, QFont::Medium)).horizontalAdvance(title) + 24 + 20;
}

const QString restoreTitle = QStringLiteral("Restore");
const QString deleteTitle = QStringLiteral("Delete permanently\u2026");

} // namespace

TrashCardDelegate::TrashCardDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

int TrashCardDelegate::cardHeight()
{
    // Adds the same pieces in the order paint() draws them, always with three body lines, so a
    // short text leaves blank space and the height never depends on the record.
    return padding * 2 + QFontMetrics(captionFont()).lineSpacing() + lineGap + QFontMetrics(headlineFont()).lineSpacing()
        + lineGap + QFontMetrics(bodyFont()).lineSpacing() * 3 + lineGap + buttonHeight;
}

QSize TrashCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {qMax(option.rect.width(), 300), cardHeight() + gap};
}

QRect TrashCardDelegate::restoreButton(const QRect& row)
{
    const QRect box = card(row);
    // QRect::bottom() is the last row of pixels inside the box, hence the + 1. In a box of height
    // 200 at top 0, bottom() is 199 and the button starts at 152, covering 152 to 181 and leaving
    // 18 pixels of padding.
    return {box.left() + padding, box.bottom() - padding - buttonHeight + 1, buttonWidth(restoreTitle), buttonHeight};
}

QRect TrashCardDelegate::deleteButton(const QRect& row)
{
    const QRect restore = restoreButton(row);
    // right() + 1 is the first pixel past Restore, and 10 more separate the two buttons.
    return {restore.right() + 1 + 10, restore.top(), buttonWidth(deleteTitle), buttonHeight};
}

void TrashCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const LibraryListModel*>(index.model());
    if (!model)
        return;
    const WorkspaceRecord& record = model->record(index.row());
    const StudioPalette palette = studioPaletteOf(option.widget);
    const QRect box = card(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(palette.rule(), 1));
    painter->setBrush(palette.surface());
    // The half-pixel inset centres the one-pixel outline on whole pixels, so it stays crisp and
    // inside the box.
    painter->drawPath(studioRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 14));

    const qreal left = box.left() + padding;
    const qreal width = box.width() - 2 * padding;
    qreal y = box.top() + padding;

    const bool idea = record.kind == RecordKind::idea;
    const QFont caption = captionFont();
    const int captionLine = QFontMetrics(caption).lineSpacing();
    // Centres the 12-pixel icon on the caption line: with a line of 18 it starts 3 pixels down.
    StudioIcons::paint(*painter, QRectF(left, y + (captionLine - 12) / 2.0, 12, 12),
        idea ? QStringLiteral("lightbulb") : QStringLiteral("doc.text"), palette.muted());
    painter->setFont(caption);
    painter->setPen(palette.muted());
    // The 17 is the icon's 12 pixels and a space of 5. Every kind other than an idea is labelled
    // as a draft.
    painter->drawText(QRectF(left + 17, y, width - 17, captionLine), Qt::AlignLeft | Qt::AlignVCenter,
        idea ? QStringLiteral("Post idea") : QStringLiteral("Draft"));
    y += captionLine + lineGap;

    const QFont headline = headlineFont();
    const QFontMetrics headlineMetrics(headline);
    painter->setFont(headline);
    painter->setPen(palette.ink());
    painter->drawText(QRectF(left, y, width, headlineMetrics.lineSpacing()), Qt::AlignLeft | Qt::TextSingleLine,
        headlineMetrics.elidedText(record.title(), Qt::ElideRight, int(width)));
    y += headlineMetrics.lineSpacing() + lineGap;

    painter->setFont(bodyFont());
    painter->setPen(palette.muted());
    // y is not advanced after this, because the buttons take their place from the card's bottom
    // edge.
    paintWrappedLines(*painter, QRectF(left, y, width, QFontMetrics(bodyFont()).lineSpacing() * 3), XThreadText::readable(record.body()), 3);

    const QFont buttonFont = QuillmereTypography::interfaceFont(13, QFont::Medium);
    painter->setFont(buttonFont);
    const auto drawButton = [&](const QRect& rect, const QString& symbol, const QString& title, const QColor& color) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.control());
        painter->drawPath(studioCapsule(QRectF(rect)));
        StudioIcons::paint(*painter, QRectF(rect.left() + 12, rect.center().y() - 7, 14, 14), symbol, color);
        painter->setPen(color);
        painter->drawText(QRectF(rect).adjusted(12 + 20, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
    };
    drawButton(restoreButton(option.rect), QStringLiteral("arrow.uturn.backward"), restoreTitle, palette.ink());
    drawButton(deleteButton(option.rect), QStringLiteral("trash"), deleteTitle, palette.danger());
    // The button Tab reached, or else the card the keyboard's Enter, Delete and menu keys act on.
    const int button = StudioRowActions::focusedButton(qobject_cast<const QAbstractItemView*>(option.widget), index);
    // Button 0 is Restore and any higher number is Delete, the numbering TrashPage uses when it
    // installs the buttons.
    if (button >= 0) {
        const QRect area = button == 0 ? restoreButton(option.rect) : deleteButton(option.rect);
        paintStudioFocusRing(*painter, QRectF(area), palette, area.height() / 2.0);
    } else if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus()) {
        paintStudioFocusRing(*painter, QRectF(box), palette, 14);
    }
    painter->restore();
}

bool TrashCardDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // The position and option.rect share the view's viewport coordinates, so the painted
    // rectangles can be tested directly.
    const QPoint at = mouse->position().toPoint();
    if (restoreButton(option.rect).contains(at)) {
        Q_EMIT restoreRequested(index.row());
        return true;
    }
    if (deleteButton(option.rect).contains(at)) {
        Q_EMIT deleteRequested(index.row());
        return true;
    }
    return false;
}

} // namespace quillmere::library
