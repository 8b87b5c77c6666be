/*
 * Provides a plain-text writing editor with a caret it paints itself and a find bar placed above
 * the text. The outer view owns both children, positions them by hand and passes colours and fonts
 * down to them. In document mode the editor has no scroll bars: the view works out its height from
 * the text layout at a given width, and an enclosing scroll area is moved to show the caret or a
 * match. Text set by the program runs through replaceText, whose m_replacing flag keeps it from
 * being reported as an edit. The find bar searches the full text afresh for every step and selects
 * the result in the editor.
 */
#include "design/MacWritingTextView.h"

#include "design/StudioAppearance.h"
#include "design/StudioTextStyles.h"
#include "design/WritingTextFinder.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace quillmere {

// --- MacDocumentTextView ------------------------------------------------------------------------

MacDocumentTextView::MacDocumentTextView(QWidget* parent)
    : QTextEdit(parent)
{
    // Pasted or dropped rich text comes in as plain characters, so the block formats set by the
    // outer view stay uniform.
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setCursorWidth(0); // the caret is drawn in the palette's colour below
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Every cursor move restarts the blink cycle, so the caret is solid while it travels. The
    // focus test keeps a cursor set by the program in an unfocused editor from moving the page.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        restartBlink();
        if (m_documentMode && hasFocus())
            scrollPositionToVisible(textCursor().position());
    });
}

void MacDocumentTextView::setCaretColor(const QColor& color)
{
    m_caretColor = color;
    viewport()->update();
}

// Kills the running timer before starting another, so at most one blink timer exists; an id of 0
// means none. Without focus the caret is hidden and no timer runs.
void MacDocumentTextView::restartBlink()
{
    if (m_blinkTimer)
        killTimer(m_blinkTimer);
    m_blinkTimer = 0;
    m_caretShown = hasFocus();
    if (hasFocus()) {
        // The flash time covers a full on-and-off cycle, hence the half: 1000 ms toggles the caret
        // every 500 ms. A value of zero or less starts no timer and leaves the caret steadily lit.
        const int flash = QApplication::cursorFlashTime();
        if (flash > 0)
            m_blinkTimer = startTimer(flash / 2);
    }
    viewport()->update();
}

void MacDocumentTextView::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    restartBlink();
}

void MacDocumentTextView::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    restartBlink();
}

// Restarts the blink for keys that do not move the cursor too, so the caret stays lit during
// typing.
void MacDocumentTextView::keyPressEvent(QKeyEvent* event)
{
    QTextEdit::keyPressEvent(event);
    restartBlink();
}

void MacDocumentTextView::timerEvent(QTimerEvent* event)
{
    // Other timer ids belong to QTextEdit, which runs timers of its own, and must reach the base
    // class.
    if (event->timerId() == m_blinkTimer) {
        m_caretShown = !m_caretShown;
        viewport()->update();
        return;
    }
    QTextEdit::timerEvent(event);
}

// Draws the caret over the finished text. cursorRect() is in viewport coordinates, so the painter
// has to be opened on the viewport and not on the widget.
void MacDocumentTextView::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    if (!m_caretShown || !hasFocus() || isReadOnly())
        return;
    const QRect caret = cursorRect();
    QPainter painter(viewport());
    painter.fillRect(QRect(caret.left(), caret.top(), 2, caret.height()), m_caretColor);
}

// Scrolls the nearest enclosing scroll area, since in document mode the editor itself has nothing
// to scroll. Does nothing for an empty document, a position past the end or an editor outside a
// scroll area.
void MacDocumentTextView::scrollPositionToVisible(int position)
{
    // characterCount() includes the final paragraph separator: "abc" counts 4, so the length is 3
    // and position 3, the end of the text, is still accepted.
    const int length = document()->characterCount() - 1;
    if (length <= 0 || position > length)
        return;
    QScrollArea* outer = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
            outer = area;
            break;
        }
    }
    if (!outer)
        return;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    const QRect line = cursorRect(cursor); // the empty last line after a final newline included
    // Mapped to the scrolled widget rather than to its viewport, so the result does not depend on
    // the current scroll value and can be compared with the bar's value directly.
    const QRect inDocument(viewport()->mapTo(outer->widget(), line.topLeft()), line.size());
    QWidget* view = outer->viewport();
    QScrollBar* bar = outer->verticalScrollBar();
    const int visibleTop = bar->value();
    const int visibleHeight = view->height();
    // A line already in full view leaves the page still; otherwise it is centred. With a line
    // centre at 1000 and a view 600 high the bar goes to 700; a centre at 100 would give -200 and
    // is held at 0.
    if (inDocument.top() < visibleTop || inDocument.bottom() > visibleTop + visibleHeight)
        bar->setValue(std::max(0, int(inDocument.center().y() - visibleHeight * 0.5)));
}

// --- MacWritingTextView -------------------------------------------------------------------------

MacWritingTextView::MacWritingTextView(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    // The editor comes first because the find bar is built around it and later steps use both.
    m_edit = new MacDocumentTextView(this);
    m_findBar = new WritingFindBar(m_edit, this);
    // Placed by hand: a layout of its own would answer heightForWidth in place of this view.
    m_findBar->installEventFilter(this);
    // Focus given to the view goes on to the editor.
    setFocusProxy(m_edit);

    if (isDocumentMode()) {
        m_edit->setDocumentMode(true);
        m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_edit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Together with the fixed vertical policy this makes a layout ask heightForWidth() and
        // give the view that height.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // Measuring changes the text width and so raises this signal itself. The m_measuring test
        // stops a measurement from requesting another layout pass.
        connect(m_edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] {
                    if (!m_measuring)
                        updateGeometry();
                });
        // While the user searches, focus is in the find field, so the editor's own scrolling on
        // cursor moves does not run; this connection brings the match into view instead.
        connect(m_findBar, &WritingFindBar::matchSelected, m_edit, &MacDocumentTextView::scrollPositionToVisible);
    }
    // Leaves the insets on the root frame as the sole margins around the text, which
    // measuredHeight() counts on.
    m_edit->document()->setDocumentMargin(0);
    m_edit->installEventFilter(this);
    // Reports changes made by typing, pasting or undo, but not those made while m_replacing is
    // set.
    connect(m_edit, &QTextEdit::textChanged, this, [this] {
        if (!m_replacing)
            Q_EMIT textEdited(m_edit->toPlainText());
    });
    applyFont();
    StudioPaletteFollower::follow(this, [this](const StudioPalette& palette) { applyColors(palette); });
    // Gives the still empty document its insets and line spacing before any text arrives.
    replaceText(QString());
}

QString MacWritingTextView::text() const { return m_edit->toPlainText(); }

// Adds the inset above and below the content, rounds up so that no fraction of a line is cut off,
// and applies the minimum. Insets of 20 and content of 100.3 give 141; with a minimum of 200 the
// result is 200.
double MacWritingTextView::documentHeight(double minimum, double insetHeight, double contentHeight)
{
    return std::max(minimum, std::ceil(2 * insetHeight + contentHeight));
}

// The order matters: setPlainText() rebuilds the document and drops its frame and block formats,
// so insets and spacing are applied afterwards. The flag spans all three steps because format
// changes also raise textChanged.
void MacWritingTextView::replaceText(const QString& text)
{
    m_replacing = true;
    m_edit->setPlainText(text); // also resets the undo history for the new text
    applyInsets();
    applyLineSpacing();
    m_replacing = false;
}

// Equal text returns early, so a caller that hands back what textEdited just reported disturbs
// neither the cursor nor the undo history.
void MacWritingTextView::setText(const QString& text)
{
    if (m_edit->toPlainText() == text)
        return;
    // Never replace the text under an input-method composition.
    if (!m_edit->textCursor().block().layout()->preeditAreaText().isEmpty())
        return;
    // Read before the replacement, which resets the cursor and the scroll bars.
    const int start = m_edit->textCursor().selectionStart();
    const int scroll = m_edit->verticalScrollBar()->value();
    const int scrollX = m_edit->horizontalScrollBar()->value();
    replaceText(text);
    QTextCursor cursor(m_edit->document());
    // Only the start of an old selection is kept, held within the new text: a start of 120 in a
    // text of 80 characters becomes 80.
    cursor.setPosition(std::min<int>(start, int(text.size())));
    m_replacing = true;
    m_edit->setTextCursor(cursor);
    m_replacing = false;
    // Restored last, so that neither the new text nor the cursor change decides the final scroll
    // position. In document mode the editor's own bars are not used.
    if (!isDocumentMode()) {
        m_edit->verticalScrollBar()->setValue(scroll);
        m_edit->horizontalScrollBar()->setValue(scrollX);
    }
}

void MacWritingTextView::applyFont()
{
    QFont font = m_options.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPixelSize(m_options.monospaced ? 14 : 16);
    font.setWeight(QFont::Normal);
    // Skips a new text layout when the font is unchanged. The document gets the font as well,
    // because it lays out and measures with its own default font.
    if (m_edit->font() != font) {
        m_edit->setFont(font);
        m_edit->document()->setDefaultFont(font);
    }
}

// Puts the insets inside the document as root frame margins, so they are part of documentSize().
// The width applies to the left and to the right, the height to the top and to the bottom.
void MacWritingTextView::applyInsets()
{
    QTextFrame* root = m_edit->document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    format.setLeftMargin(m_options.textInsets.width());
    format.setRightMargin(m_options.textInsets.width());
    format.setTopMargin(m_options.textInsets.height());
    format.setBottomMargin(m_options.textInsets.height());
    root->setFrameFormat(format);
}

void MacWritingTextView::applyLineSpacing()
{
    if (m_options.lineSpacing <= 0)
        return;
    // With undo off, the format change does not become a step the user could undo; switching it
    // off also empties the existing history. The earlier setting is put back at the end.
    const bool undo = m_edit->document()->isUndoRedoEnabled();
    m_edit->document()->setUndoRedoEnabled(false);
    QTextBlockFormat spacing;
    // LineDistanceHeight adds the value between lines instead of fixing the line height, so the
    // font still determines the rest.
    spacing.setLineHeight(m_options.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor all(m_edit->document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);
    // New blocks typed later take the format of the block they split from.
    m_edit->document()->setUndoRedoEnabled(undo);
}

// Runs on palette changes and again when the find bar appears or disappears, because the highlight
// colour depends on its visibility.
void MacWritingTextView::applyColors(const StudioPalette& studio)
{
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Text, studio.ink());
    palette.setColor(QPalette::Base, Qt::transparent);
    // While the find bar is open the selection is the current match, and it has to stand out from
    // the marks of the other matches; the selection tint of some themes is all but the mark's.
    palette.setColor(QPalette::Highlight,
                     m_findBar->isVisible() ? withOpacity(studio.accentStrong(), 0.45) : studio.selection());
    palette.setColor(QPalette::HighlightedText, studio.ink());
    m_edit->setPalette(palette);
    // The caret and the match marks are not covered by QPalette roles, so their colours are handed
    // over separately.
    m_edit->setCaretColor(studio.icon());
    m_findBar->setMatchColor(withOpacity(studio.accentStrong(), 0.25));
}

void MacWritingTextView::setMonospaced(bool monospaced)
{
    m_options.monospaced = monospaced;
    applyFont();
}

void MacWritingTextView::setLineSpacing(double spacing)
{
    m_options.lineSpacing = spacing;
    // Changing block formats raises textChanged although no character changes; the flag keeps that
    // from going out as textEdited.
    m_replacing = true;
    applyLineSpacing();
    m_replacing = false;
}

// The number serves as a token: a value different from the last one asks for focus, while repeated
// updates with the same value leave focus where it is.
void MacWritingTextView::setFocusRequest(int request)
{
    if (request == m_focusRequest)
        return;
    m_focusRequest = request;
    if (m_edit->isVisible())
        m_edit->setFocus(Qt::OtherFocusReason);
}

// Works by the same changed-number rule as setFocusRequest(). The timer is tied to this view, so
// nothing fires if the view is destroyed first.
void MacWritingTextView::setFindRequest(int request)
{
    if (request == m_findRequest)
        return;
    m_findRequest = request;
    // After the current update has finished.
    QTimer::singleShot(0, this, [this] { openFindBar(); });
}

void MacWritingTextView::openFindBar()
{
    if (m_edit->isVisible())
        m_edit->setFocus(Qt::OtherFocusReason);
    m_findBar->open();
}

// Lays the real document out at the asked width, reads its height and restores the old width. With
// a width of 640 and insets of 20 by 16, lines get 600; a total of 332 means 300 of content and a
// height of 332, or 400 if that is the minimum. A visible find bar is added on top. Outside
// document mode, or for a width that is not a real one, there is no result.
std::optional<int> MacWritingTextView::measuredHeight(int width) const
{
    if (!isDocumentMode() || width <= 0 || width >= QWIDGETSIZE_MAX)
        return std::nullopt;
    QTextDocument* document = m_edit->document();
    const qreal previous = document->textWidth();
    // Stays set until the function returns, so restoring the text width is covered too.
    const QScopedValueRollback<bool> measuring(m_measuring, true);
    // The root frame's margins hold the insets, so the lines get max(width − 2 × inset, 1).
    const qreal lines = std::max<qreal>(width - 2 * m_options.textInsets.width(), 1);
    document->setTextWidth(lines + 2 * m_options.textInsets.width());
    const qreal total = document->documentLayout()->documentSize().height();
    document->setTextWidth(previous);
    const double content = total - 2 * m_options.textInsets.height();
    const double height = documentHeight(*m_options.documentMinimumHeight, m_options.textInsets.height(), content);
    const int bar = m_findBar->isVisible() ? m_findBar->sizeHint().height() : 0;
    return int(height) + bar;
}

bool MacWritingTextView::hasHeightForWidth() const { return isDocumentMode(); }

// Qt reads -1 as having no height for that width.
int MacWritingTextView::heightForWidth(int width) const { return measuredHeight(width).value_or(-1); }

QSize MacWritingTextView::sizeHint() const
{
    if (!isDocumentMode())
        return m_edit->sizeHint();
    // Before the first layout the view has no width, so 320 stands in for it.
    const int width = this->width() > 0 ? this->width() : 320;
    return {width, measuredHeight(width).value_or(int(*m_options.documentMinimumHeight))};
}

QSize MacWritingTextView::minimumSizeHint() const
{
    if (!isDocumentMode())
        return m_edit->minimumSizeHint();
    return {0, int(*m_options.documentMinimumHeight)};
}

void MacWritingTextView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

// A hidden bar gets height 0 and the editor the whole area. With a bar of 36 in a view of 500, the
// editor starts at 36 and is 464 high.
void MacWritingTextView::placeChildren()
{
    const int bar = m_findBar->isVisible() ? m_findBar->sizeHint().height() : 0;
    m_findBar->setGeometry(0, 0, width(), bar);
    m_edit->setGeometry(0, bar, width(), std::max(0, height() - bar));
}

bool MacWritingTextView::eventFilter(QObject* watched, QEvent* event)
{
    // Showing or hiding the bar changes the space for the editor, the height the view reports and
    // the highlight colour, so the three are refreshed together.
    if (watched == m_findBar && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        placeChildren();
        updateGeometry();
        applyColors(studioPaletteOf(this));
    }
    if (watched == m_edit) {
        // Focus that moves into the find bar still counts as staying in this view.
        if (event->type() == QEvent::FocusOut && !m_findBar->isAncestorOf(QApplication::focusWidget()))
            Q_EMIT focusLost();
        // A new width wraps the text differently, which changes the height the view needs.
        if (event->type() == QEvent::Resize && isDocumentMode())
            updateGeometry();
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Returning true keeps the key from the editor after the bar has opened.
            if (key->matches(QKeySequence::Find)) {
                openFindBar();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- WritingFindBar -----------------------------------------------------------------------------

WritingFindBar::WritingFindBar(QTextEdit* edit, QWidget* parent)
    : QWidget(parent)
    , m_edit(edit)
{
    setObjectName(QStringLiteral("writing.findBar"));
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
    studioInput(m_field);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_previous = new QToolButton(this);
    m_previous->setText(QStringLiteral("‹"));
    m_previous->setToolTip(QStringLiteral("Previous match"));
    m_next = new QToolButton(this);
    m_next->setText(QStringLiteral("›"));
    m_next->setToolTip(QStringLiteral("Next match"));
    auto* done = new QToolButton(this);
    done->setText(QStringLiteral("Done"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(6);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_status);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(done);
    m_field->installEventFilter(this);
    // A changed query searches from the selection start inclusively, so a match being typed out
    // can stay selected.
    connect(m_field, &QLineEdit::textChanged, this, [this] { search(true); });
    connect(m_previous, &QToolButton::clicked, this, &WritingFindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &WritingFindBar::findNext);
    connect(done, &QToolButton::clicked, this, &WritingFindBar::close);
    // Editing shifts or removes matches, so the marks are computed again; a hidden bar saves that
    // work.
    connect(m_edit, &QTextEdit::textChanged, this, [this] {
        if (isVisible())
            showMatches();
    });
    // An explicit hide keeps the bar closed when its parent is shown.
    hide();
}

void WritingFindBar::open()
{
    show();
    // A selection in the text starts the search with that text.
    const QString selected = m_edit->textCursor().selectedText();
    // A selection across paragraphs is not taken as a query. Setting a different text starts a
    // search through textChanged; an unchanged one does not, which is why showMatches() is also
    // called at the end.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
        m_field->setText(selected);
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->selectAll();
    showMatches();
}

// The marks are cleared after hiding, so a recolouring set off by the hide cannot leave some
// behind. The current match stays selected in the editor, which takes the focus back.
void WritingFindBar::close()
{
    hide();
    m_edit->setExtraSelections({});
    m_edit->setFocus(Qt::OtherFocusReason);
}

void WritingFindBar::setMatchColor(const QColor& color)
{
    m_matchColor = color;
    if (isVisible())
        showMatches();
}

QString WritingFindBar::status() const { return m_status->text(); }

void WritingFindBar::findNext() { step(false); }

void WritingFindBar::findPrevious() { step(true); }

void WritingFindBar::search(bool fromSelectionStart) { selectMatch(false, fromSelectionStart); }

void WritingFindBar::step(bool backward) { selectMatch(backward, false); }

// Finds the matches anew, so no stored list can go stale after an edit. The search starts from the
// selection start in both directions, and without a result the cursor stays where it is.
void WritingFindBar::selectMatch(bool backward, bool inclusive)
{
    const auto matches = WritingTextFinder::matches(m_edit->toPlainText(), m_field->text());
    const int position = m_edit->textCursor().selectionStart();
    m_current = WritingTextFinder::step(matches, position, backward, inclusive);
    if (m_current) {
        const auto& match = matches[*m_current];
        QTextCursor cursor(m_edit->document());
        cursor.setPosition(match.start);
        // Keeping the anchor at the match start makes selectionStart() the reference for the next
        // step.
        cursor.setPosition(match.start + match.length, QTextCursor::KeepAnchor);
        m_edit->setTextCursor(cursor);
        Q_EMIT matchSelected(match.start);
    }
    showMatches();
}

// Refreshes the status, the arrow buttons and the marks without moving the cursor. An empty match
// list also clears the old marks, since setExtraSelections() replaces the whole set.
void WritingFindBar::showMatches()
{
    const auto matches = WritingTextFinder::matches(m_edit->toPlainText(), m_field->text());
    // If edits shrink the list from 5 matches to 3, an index of 4 no longer points at a match and
    // is dropped before the status uses it.
    if (m_current && *m_current >= matches.size())
        m_current.reset();
    m_status->setText(WritingTextFinder::status(matches, m_current, m_field->text().isEmpty()));
    m_previous->setEnabled(!matches.isEmpty());
    m_next->setEnabled(!matches.isEmpty());
    QList<QTextEdit::ExtraSelection> marks;
    const QColor mark = m_matchColor;
    for (const auto& match : matches) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(m_edit->document());
        selection.cursor.setPosition(match.start);
        selection.cursor.setPosition(match.start + match.length, QTextCursor::KeepAnchor);
        selection.format.setBackground(mark);
        marks << selection;
    }
    m_edit->setExtraSelections(marks);
}

bool WritingFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift reverses the direction. Returning true keeps the key from travelling on to the
            // line edit.
            step(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillmere
