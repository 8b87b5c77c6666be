/*
 * Shows a conversation as a scrolling list of cards that open for selecting text. The model holds
 * the rows, the delegate measures and paints them, and an opened card gets a read-only editor laid
 * over its painted text. Measuring, painting and placing the editor share the same fonts, paddings
 * and heading height, so a change to one must be made in the others. The view opens cards by key
 * or press, passes the mouse on to the opened text, and stays at the end of the list until the
 * reader scrolls.
 */
#include "agents/ui/AgentChatConversationView.h"

#include "agents/ui/StudioAgentMark.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioFocusRing.h"
#include "design/theme/StudioPalette.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <cmath>

namespace quillmere::agents {

namespace {

constexpr int cardPadding = 12;
// Part of each row's height, below the card, so paint and updateEditorGeometry have to take it off
// the row's rectangle again.
constexpr int cardSpacing = 12;
constexpr int headingGap = 5;
constexpr qreal cardRadius = 10;

QFont headingFont() { return QuillmereTypography::interfaceFont(11, QFont::DemiBold); }
QFont bodyFont() { return QuillmereTypography::interfaceFont(13); }

// The card's text laid out in `width`: lines break between words, and inside a word only when
// the word alone is wider than the card (a long link).
void layOut(QTextLayout& layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    // A new line starts where the one before it ended, so its width must be set before the next
    // createLine call. An invalid line means the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
}

// QTextLayout breaks at U+2028 but not at '\n'. The swap is one character for one, so positions in
// the text stay the same.
QString laidOutText(QString text)
{
    // A line break in the text starts a new line of the card.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

qreal textHeight(const QString& text, qreal width)
{
    QTextLayout layout(laidOutText(text), bodyFont());
    layOut(layout, width);
    // Rounded up because sizeHint casts to int: 50.4 becomes 51, where a bare cast would give 50
    // and clip the last line.
    return std::ceil(layout.boundingRect().height());
}

// Draws each card: its heading in the caption face over its text, on the surface colour.
class EntryDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cards take the viewport's width; the option's rectangle is not laid out yet.
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        // The floor of 60 leaves 36 for the text after both paddings, so the layout width stays
        // positive while the view is still tiny.
        const int width = std::max(60, view ? view->viewport()->width() : option.rect.width());
        const QString text = index.data(Qt::DisplayRole).toString();
        const QFontMetrics heading(headingFont());
        // With a heading 14 high and text 40 high: 12 + 16 + 5 + 40 + 12 = 85 for the card, and 97
        // for the row with its spacing.
        const int height = cardPadding + std::max(heading.height(), 16) + headingGap
            + int(textHeight(text, width - 2 * cardPadding)) + cardPadding;
        return {width, height + cardSpacing};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const StudioPalette palette = studioPaletteOf(option.widget);
        const QRectF card = QRectF(option.rect).adjusted(0, 0, 0, -cardSpacing);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(card, cardRadius, cardRadius);
        // The pane is on the surface; its cards stand out in the canvas colour.
        painter->fillPath(path, palette.canvas());
        // The ring marks the current card while the list itself has the focus; once an opened
        // card's editor takes it, none is drawn.
        if ((option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus())
            paintStudioFocusRing(*painter, card, palette, cardRadius);

        const QRectF inner = card.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
        const QFontMetrics headingMetrics(headingFont());
        // The heading row is at least as high as the 16 pixel mark, even on cards without one.
        // sizeHint and updateEditorGeometry use the same expression.
        const int headingHeight = std::max(headingMetrics.height(), 16);
        qreal x = inner.left();
        const QVariant agent = index.data(AgentChatEntryModel::agentRole);
        // The model gives an invalid variant for an entry without an agent; its heading then
        // starts at the card's left padding.
        if (agent.isValid()) {
            StudioAgentMark::paint(*painter, QRectF(x, inner.top() + (headingHeight - 16) / 2.0, 16, 16),
                                   StudioChatAgent(agent.toInt()), palette);
            // The mark's 16 pixels and a gap of 6.
            x += 22;
        }
        painter->setFont(headingFont());
        painter->setPen(palette.muted());
        painter->drawText(QRectF(x, inner.top(), inner.right() - x, headingHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(AgentChatEntryModel::headingRole).toString());

        painter->setFont(bodyFont());
        painter->setPen(palette.ink());
        const QRectF textRect(inner.left(), inner.top() + headingHeight + headingGap, inner.width(),
                              inner.bottom() - inner.top() - headingHeight - headingGap);
        QTextLayout layout(laidOutText(index.data(Qt::DisplayRole).toString()), bodyFont());
        // Laid out again at the width sizeHint measured with, the row less both paddings. Another
        // width could wrap into more lines than the row has room for.
        layOut(layout, textRect.width());
        layout.draw(painter, textRect.topLeft());
        painter->restore();
    }

    // The card opened for reading: its text in a read-only view where the keys and the mouse
    // select, laid over the painted text.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* text = new QPlainTextEdit(parent);
        text->setObjectName(QStringLiteral("agentChat.cardText"));
        text->setReadOnly(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFrameShape(QFrame::NoFrame);
        text->setFont(bodyFont());
        text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // The card is as tall as its text: the list scrolls, not the card.
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setTabChangesFocus(true);
        // The default document margin would shift the editor's text away from the painted text
        // beneath it.
        text->document()->setDocumentMargin(0);
        text->viewport()->setAutoFillBackground(false);
        text->setAutoFillBackground(false);
        text->setAccessibleName(index.data(AgentChatEntryModel::headingRole).toString());
        return text;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* text = static_cast<QPlainTextEdit*>(editor);
        const QString shown = index.data(Qt::DisplayRole).toString();
        // The view may ask for this again while the card is open, and setPlainText would throw
        // away the reader's selection and cursor.
        if (text->toPlainText() != shown)
            text->setPlainText(shown);
    }

    // Reading changes nothing.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QFontMetrics heading(headingFont());
        // The same insets as in paint, so the editor's text starts where the painted text does and
        // the heading above it stays visible.
        const QRect card = option.rect.adjusted(0, 0, 0, -cardSpacing);
        const QRect inner = card.adjusted(cardPadding, cardPadding, -cardPadding, -cardPadding);
        // Down into the card's bottom padding, for the editor's slightly taller lines.
        editor->setGeometry(inner.adjusted(0, std::max(heading.height(), 16) + headingGap, 0, cardPadding / 2));
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Tab leaves the opened card for the next control, as it leaves the list; the base
        // would open the next card instead.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                auto* editor = static_cast<QWidget*>(object);
                // The editor's parent is the list's viewport, so the list is two steps up. It is
                // found before closeEditor, after which the view lets go of the editor.
                QWidget* view = editor->parentWidget() ? editor->parentWidget()->parentWidget() : nullptr;
                const auto* press = static_cast<QKeyEvent*>(event);
                // NoHint closes the card without opening a neighbour. The key goes to the list
                // only afterwards, so the focus moves on from the list and not from a closing
                // editor.
                Q_EMIT closeEditor(editor, NoHint);
                if (view) {
                    QKeyEvent again(QEvent::KeyPress, press->key(), press->modifiers(), press->text());
                    QCoreApplication::sendEvent(view, &again);
                }
                return true;
            }
        }
        // The base closes the editor on Escape and when it loses the focus.
        return QStyledItemDelegate::eventFilter(object, event);
    }
};

} // namespace

// A flat list: a row has no children, so a valid parent gives 0.
int AgentChatEntryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant AgentChatEntryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole: return row.text;
    // The explicit QString matters where concatenation yields a string builder type, which a
    // QVariant cannot hold.
    case Qt::AccessibleTextRole: return QString(row.heading + QStringLiteral(": ") + row.text);
    case headingRole: return row.heading;
    case agentRole: return row.agent ? QVariant(int(*row.agent)) : QVariant();
    default: return {};
    }
}

// The view refuses to open an editor on an item without the editable flag, so reading depends on
// it too.
Qt::ItemFlags AgentChatEntryModel::flags(const QModelIndex& index) const
{
    // A card opens for reading (its text selectable); its text is never changed there.
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

QList<AgentChatEntryModel::Row> AgentChatEntryModel::rowsOf(const QList<StudioAgentConversation::Entry>& entries)
{
    QList<Row> rows;
    rows.reserve(entries.size());
    for (const StudioAgentConversation::Entry& entry : entries) {
        // The agent's name wins over the stored role; without an agent the role text is the
        // heading.
        const QString heading = entry.agent ? studio_chat_agent::displayName(*entry.agent) : roleText(entry);
        rows.append({heading, entry.agent, entry.text});
    }
    return rows;
}

// Finds how many leading rows are unchanged and picks the gentlest update. With 3 rows shown and 5
// given that begin with the same 3, kept is 3 and rows 3 to 4 are inserted, which leaves the
// current card, an open editor and the scroll position alone. A changed, removed or shortened row
// resets the model and loses them.
void AgentChatEntryModel::setRows(QList<Row> rows)
{
    const auto same = [](const Row& a, const Row& b) { return a.heading == b.heading && a.agent == b.agent && a.text == b.text; };
    qsizetype kept = 0;
    while (kept < m_rows.size() && kept < rows.size() && same(m_rows[kept], rows[kept]))
        ++kept;
    if (kept == m_rows.size() && kept == rows.size())
        return;
    // The return above has ruled out equal lists, so rows is longer than kept here and the
    // inserted range is not empty.
    if (kept == m_rows.size()) {
        beginInsertRows({}, int(kept), int(rows.size()) - 1);
        m_rows = std::move(rows);
        endInsertRows();
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

AgentChatConversationView::AgentChatConversationView(QWidget* parent)
    : QListView(parent)
    , m_model(new AgentChatEntryModel(this))
{
    setModel(m_model);
    setItemDelegate(new EntryDelegate(this));
    // Measuring a card means laying out its text, so long chats are laid out 100 rows at a time.
    // The scroll range grows as the batches arrive, which the rangeChanged handler below allows
    // for.
    setLayoutMode(QListView::Batched);
    setBatchSize(100);
    setResizeMode(QListView::Adjust);
    // A card can be taller than the viewport; scrolling by whole items would make parts of it
    // unreachable.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The current index alone marks the card that copying and Return act on.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Return or a press on a card opens it for reading; Escape closes it again.
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setWordWrap(true);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Conversation"));
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_followsEnd)
            verticalScrollBar()->setValue(maximum);
    });
    // This signal comes from the reader's scrolling and not from setValue, so the jumps to the end
    // made above do not switch following off.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_followsEnd = false; });
}

void AgentChatConversationView::scrollToEnd()
{
    // Set first, because scrolling to the bottom can run a pending layout that changes the range,
    // and the handler must already be following by then.
    m_followsEnd = true;
    scrollToBottom();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void AgentChatConversationView::copyCurrent() const
{
    const QModelIndex current = currentIndex();
    if (current.isValid())
        QApplication::clipboard()->setText(current.data(Qt::DisplayRole).toString());
}

void AgentChatConversationView::keyPressEvent(QKeyEvent* event)
{
    // Takes the whole text of the current card, without its heading. While an opened card has the
    // focus, its editor gets the key first and copies the selection.
    if (event->matches(QKeySequence::Copy)) {
        copyCurrent();
        return;
    }
    // The edit trigger answers the platform's own edit key, which is F2 on many, so Return is
    // handled here. A card already open is left as it is.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && currentIndex().isValid() && state() != EditingState) {
        edit(currentIndex());
        return;
    }
    QListView::keyPressEvent(event);
}

void AgentChatConversationView::mousePressEvent(QMouseEvent* event)
{
    // The base runs first because it makes the pressed card current, which the test below relies
    // on.
    QListView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid() || index != currentIndex())
        return;
    // indexWidget also returns an open editor, so a second press on the card's heading keeps the
    // one it has.
    if (!indexWidget(index))
        edit(index);
    // The press that opened the card starts a selection in its text, and the drag that follows
    // goes on with it: the list keeps the pointer until the button is let go.
    auto* text = qobject_cast<QPlainTextEdit*>(indexWidget(index));
    // Both sides are in viewport coordinates. A press on the heading or the padding opens the card
    // but starts no selection.
    if (!text || !text->geometry().contains(event->position().toPoint()))
        return;
    // A text edit takes its mouse events through its viewport, so that is the target and not the
    // editor itself.
    m_pressedText = text->viewport();
    forwardMouse(event);
}

void AgentChatConversationView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressedText) {
        forwardMouse(event);
        return;
    }
    QListView::mouseMoveEvent(event);
}

void AgentChatConversationView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressedText) {
        // Forwarded before the pointer is cleared, since forwardMouse needs it and the text must
        // see the release to end its drag.
        forwardMouse(event);
        m_pressedText = nullptr;
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void AgentChatConversationView::forwardMouse(QMouseEvent* event)
{
    // The event carries the list's coordinates. With the text's corner at (12, 33), a press at
    // (50, 40) becomes (38, 7); a new event is built because the position has to change.
    const QPointF local = m_pressedText->mapFrom(viewport(), event->position());
    QMouseEvent forwarded(event->type(), local, m_pressedText->mapToGlobal(local), event->button(), event->buttons(),
                          event->modifiers());
    QCoreApplication::sendEvent(m_pressedText, &forwarded);
}

void AgentChatConversationView::resizeEvent(QResizeEvent* event)
{
    // Row heights depend on the viewport's width through sizeHint, so they must be asked for
    // again. The delayed layout lets a run of resizes share one pass.
    QListView::resizeEvent(event);
    // The cards wrap to the new width.
    scheduleDelayedItemsLayout();
}

} // namespace quillmere::agents
