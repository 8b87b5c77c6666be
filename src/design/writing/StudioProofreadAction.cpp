/*
 * Runs an asynchronous check over a copy of the text, holds the review it returns, and hands the
 * corrected text back when the writer applies it. start() stores a token in m_task and launches
 * run(), which awaits the check and then fills m_review or m_message. State changes end in
 * refresh(), so the members must be set before it is called. It shows a review as inline rows or
 * as a sheet. m_rowsStale has to be raised along with a change to the review, or the old rows stay
 * on screen. The replaceAsOneEdit() helpers stand apart and write a text into a field by changing
 * just the differing middle.
 */
#include "design/writing/StudioProofreadAction.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioLabels.h"
#include "design/controls/StudioScrollView.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioAppearance.h"
#include "design/theme/StudioImage.h"
#include "design/theme/StudioPalette.h"
#include "design/theme/StudioTextStyles.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <utility>

namespace quillmere {

namespace {

// The most room the list of corrections takes before it scrolls, under the button and in the sheet.
constexpr int rowsMaximumHeight = 155;
constexpr int sheetRowsMaximumHeight = 230;

// The row is created without a parent, so the caller must add it to a layout that belongs to a
// widget, which then owns it. An empty replacement means a deletion and is spelled out, since
// "After: " followed by nothing would read as a missing value.
QWidget* correctionRow(const ProofreadEdit& edit)
{
    auto* row = new QWidget;
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(studioTextLabel(edit.reason, studioTextFont(StudioTextStyle::caption, QFont::DemiBold), StudioTextWrap::words));
    layout->addWidget(studioMutedLabel(QStringLiteral("Before: ") + edit.original, StudioTextStyle::callout, StudioTextWrap::words));
    const QString after = edit.replacement.isEmpty() ? QStringLiteral("Remove this text") : edit.replacement;
    layout->addWidget(studioTextLabel(QStringLiteral("After: ") + after, StudioTextStyle::callout, StudioTextWrap::words));
    return row;
}

// The span of `current` that differs from `text`: its start, and the length of the part both share
// at their ends. Never splits a surrogate pair.
std::pair<qsizetype, qsizetype> changedSpan(const QString& current, const QString& text)
{
    // With current "teh end" and text "the end", the shared start is "t" and the shared end is "
    // end", so the result is {1, 4}: characters 1 and 2 of the old text, "eh", give way to "he".
    const qsizetype shorter = std::min(current.size(), text.size());
    qsizetype prefix = 0;
    while (prefix < shorter && current[prefix] == text[prefix])
        ++prefix;
    // Two emoji can share their high surrogate and differ in the low one. The shared start would
    // then end in the middle of the pair, so it steps back to keep both halves in the replaced
    // span.
    if (prefix > 0 && current[prefix - 1].isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    // The shared end may not reach into the shared start. Going from "aa" to "aaa" the prefix is
    // 2, so the suffix stays 0; an unbounded suffix of 2 would make the inserted length 3 - 2 - 2,
    // which is negative.
    while (suffix < shorter - prefix && current[current.size() - 1 - suffix] == text[text.size() - 1 - suffix])
        ++suffix;
    // The first character of the shared end is a low surrogate when only the high halves differ.
    // Dropping it from the shared part moves the whole pair into the span to replace.
    if (suffix > 0 && current[current.size() - suffix].isLowSurrogate())
        --suffix;
    return {prefix, suffix};
}

} // namespace

void replaceAsOneEdit(QTextDocument* document, const QString& text)
{
    const QString current = document->toPlainText();
    // Leaving here for equal texts keeps the document and its undo history untouched.
    if (current == text)
        return;
    const auto [prefix, suffix] = changedSpan(current, text);
    QTextCursor cursor(document);
    // The edit block joins the removal of the old span and the insertion of the new one into a
    // single undo step.
    cursor.beginEditBlock();
    cursor.setPosition(int(prefix));
    // KeepAnchor leaves the anchor at the prefix while the position moves to the start of the
    // shared end, which selects the old span. insertText() then replaces that selection, and an
    // empty middle simply deletes it.
    cursor.setPosition(int(current.size() - suffix), QTextCursor::KeepAnchor);
    cursor.insertText(text.mid(prefix, text.size() - prefix - suffix));
    cursor.endEditBlock();
}

void replaceAsOneEdit(QLineEdit* field, const QString& text)
{
    const QString current = field->text();
    if (current == text)
        return;
    const auto [prefix, suffix] = changedSpan(current, text);
    // The caret is read first because setSelection() and insert() both move it.
    const int caret = field->cursorPosition();
    // The second argument is a length, not an end position. For a pure insertion it is 0, which
    // selects nothing and just places the caret where the new text goes.
    field->setSelection(int(prefix), int(current.size() - suffix - prefix));
    field->insert(text.mid(prefix, text.size() - prefix - suffix));
    // The caret returns to its old offset, limited to the new length: a caret at 12 in a text that
    // shrinks to 9 characters lands at 9.
    field->setCursorPosition(std::min(caret, int(text.size())));
}

// The widgets are built once here and later only shown, hidden or relabelled, apart from the
// correction rows. m_rowsLayout is constructed on m_rows, so m_rows must stay declared before it
// in the class. Those made without a parent get one when they are added to a layout or to the
// scroll view.
StudioProofreadAction::StudioProofreadAction(Check check, Apply apply, QWidget* parent)
    : QWidget(parent)
    , m_check(std::move(check))
    , m_apply(std::move(apply))
    , m_start(new StudioButton(QStringLiteral("Proofread"), QStringLiteral("text.badge.checkmark")))
    , m_progress(new QProgressBar)
    , m_checking(studioMutedLabel(QStringLiteral("Checking…"), StudioTextStyle::caption))
    , m_cancel(new StudioButton(QStringLiteral("Cancel")))
    , m_messageLabel(studioMutedLabel({}, StudioTextStyle::caption, StudioTextWrap::words))
    , m_suggestions(new QWidget)
    , m_disclosure(new StudioButton(QString(), QStringLiteral("chevron.down")))
    , m_scroll(new StudioScrollView(Qt::Vertical))
    , m_rows(new QWidget)
    , m_rowsLayout(new QVBoxLayout(m_rows))
    , m_applyButton(new StudioButton(QStringLiteral("Apply corrections")))
    , m_dismiss(new StudioButton(QStringLiteral("Dismiss")))
{
    setObjectName(QStringLiteral("proofread"));
    // A click leaves the keyboard in the text the writer is correcting; Tab reaches every button.
    for (StudioButton* button : {m_start, m_cancel, m_disclosure, m_applyButton, m_dismiss})
        button->setFocusPolicy(Qt::TabFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_start->setObjectName(QStringLiteral("proofread.start"));
    connect(m_start, &QPushButton::clicked, this, &StudioProofreadAction::start);
    buttons->addWidget(m_start);
    m_progress->setObjectName(QStringLiteral("proofread.progress"));
    m_progress->setAccessibleName(QStringLiteral("Checking"));
    // A range from zero to zero turns the bar into a busy indicator, because the check reports no
    // amount of progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(60, 6);
    buttons->addWidget(m_progress);
    m_checking->setObjectName(QStringLiteral("proofread.checking"));
    buttons->addWidget(m_checking);
    m_cancel->setObjectName(QStringLiteral("proofread.cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &StudioProofreadAction::cancel);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_messageLabel->setObjectName(QStringLiteral("proofread.message"));
    column->addWidget(m_messageLabel);

    auto* suggestions = new QVBoxLayout(m_suggestions);
    suggestions->setContentsMargins(0, 0, 0, 0);
    suggestions->setSpacing(8);
    m_disclosure->setObjectName(QStringLiteral("proofread.disclosure"));
    m_disclosure->setFont(studioTextFont(StudioTextStyle::callout, QFont::DemiBold));
    // The chevron, the accessible description and the visibility of the scroll area are set in
    // showRows(), which runs only while the rows are stale. Flipping m_showEdits alone would
    // change nothing on screen.
    connect(m_disclosure, &QPushButton::clicked, this, [this] {
        m_showEdits = !m_showEdits;
        m_rowsStale = true;
        refresh();
    });
    suggestions->addWidget(m_disclosure, 0, Qt::AlignLeft);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(12);
    m_scroll->setObjectName(QStringLiteral("proofread.edits"));
    m_scroll->setContent(m_rows);
    m_scroll->setFrameShape(QFrame::NoFrame);
    suggestions->addWidget(m_scroll);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_applyButton->setObjectName(QStringLiteral("proofread.apply"));
    connect(m_applyButton, &QPushButton::clicked, this, &StudioProofreadAction::applyReview);
    actions->addWidget(m_applyButton);
    m_dismiss->setObjectName(QStringLiteral("proofread.dismiss"));
    connect(m_dismiss, &QPushButton::clicked, this, &StudioProofreadAction::dismiss);
    actions->addWidget(m_dismiss);
    actions->addStretch(1);
    suggestions->addLayout(actions);
    column->addWidget(m_suggestions);
    // Brings the new widgets into the idle state: no text yet, so the start button is disabled,
    // and progress, message and suggestions are hidden.
    refresh();
}

StudioProofreadAction::~StudioProofreadAction()
{
    // The coroutine may outlive the widget. The token tells the check to stop, and the QPointer in
    // run() keeps the code after the await from using the destroyed object.
    if (m_task)
        m_task->cancel();
}

QPushButton* StudioProofreadAction::startButton() const { return m_start; }
QPushButton* StudioProofreadAction::cancelButton() const { return m_cancel; }
QPushButton* StudioProofreadAction::applyButton() const { return m_applyButton; }
QPushButton* StudioProofreadAction::dismissButton() const { return m_dismiss; }
QPushButton* StudioProofreadAction::disclosureButton() const { return m_disclosure; }

QString StudioProofreadAction::suggestionsTitle(qsizetype count)
{
    if (count == 1)
        return QStringLiteral("1 suggested correction");
    return QString::number(count) + QStringLiteral(" suggested corrections");
}

void StudioProofreadAction::setDocument(const ProofreadDocument& document)
{
    // A pending review is kept even when the new text differs from the one it was made for. The
    // comparison waits until applyReview(), so typing and then undoing the change leaves the
    // review usable.
    m_document = document;
    refresh();
}

void StudioProofreadAction::setUnavailable(const std::optional<QString>& reason)
{
    // This neither cancels a running check nor clears m_message. The reason takes the message's
    // place while it is set, and the message shows again afterwards.
    m_unavailable = reason;
    refresh();
}

void StudioProofreadAction::setReviewInSheet(bool inSheet)
{
    // In sheet mode showState() returns before the inline rows are rebuilt, so they are marked
    // stale for a switch back. Turning the mode on while a review with edits is held opens the
    // sheet at once.
    m_reviewInSheet = inSheet;
    m_rowsStale = true;
    refresh();
}

void StudioProofreadAction::start()
{
    // The button is disabled under the same conditions, but this method is public and can be
    // called without it.
    if (m_task || m_unavailable || !m_document.hasText())
        return;
    m_message.reset();
    m_review.reset();
    m_showEdits = true;
    m_rowsStale = true;
    const CancellationToken token;
    // m_task must be set before run() is launched, because run() compares it with its own token
    // and a check may finish without ever suspending. It also has to precede refresh(), which
    // reads it to show the running state.
    m_task = token;
    refresh();
    QCoro::connect(run(m_document, token), this, [] {});
}

void StudioProofreadAction::cancel()
{
    // m_task stays set until run() returns, so the control still counts as running and a new start
    // is refused until the cancelled check has come back.
    if (m_task)
        m_task->cancel();
}

// The parameters are taken by value so that the coroutine frame owns them across the await,
// whatever the editor does with its text in the meantime.
QCoro::Task<void> StudioProofreadAction::run(ProofreadDocument document, CancellationToken token)
{
    QPointer<StudioProofreadAction> self(this);
    // A copy for the same reason as the QPointer: m_check is destroyed with the widget, while the
    // awaited call may still be using the function.
    const Check check = m_check;
    std::optional<ProofreadReview> review;
    std::optional<QString> failure;
    try {
        ProofreadReview checked = co_await check(std::move(document), token);
        review = std::move(checked);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    } catch (...) {
        failure = QStringLiteral("Something unexpected went wrong.");
    }
    // The pointer is tested first because m_task lives in the widget. A token that no longer
    // matches means the state belongs to another run and must be left alone.
    if (!self || m_task != token)
        co_return;
    // A run cancelled after its check finished drops the review, and a failure while cancelled
    // says nothing either.
    if (!token.isCancelled()) {
        // Skipped suggestions take precedence over an empty result: with two skipped and no edits
        // the message speaks of skipping, not of a clean text. A review without edits is still
        // stored, but showState() does not offer it.
        if (review) {
            if (review->skipped > 0)
                m_message = QStringLiteral("Some suggestions didn’t match the text or touched protected formatting and were skipped.");
            else if (review->edits.isEmpty())
                m_message = QStringLiteral("No spelling or grammar corrections suggested.");
            m_review = std::move(review);
        } else if (failure) {
            m_message = QStringLiteral("Proofreading couldn’t finish. ") + *failure;
        }
    }
    m_task.reset();
    m_rowsStale = true;
    refresh();
}

void StudioProofreadAction::applyReview()
{
    if (!m_review)
        return;
    // The corrected text was derived from review->original, so applying it over anything else
    // would overwrite what the writer typed since. The review is dropped rather than kept, as it
    // no longer fits.
    if (m_unavailable || !(m_review->original == m_document)) {
        m_review.reset();
        m_rowsStale = true;
        m_message = QStringLiteral("The text changed. Run Proofread again.");
        refresh();
        return;
    }
    // The copy lets the control settle into its final state before m_apply runs. The callback will
    // often change the editor's text and come back through setDocument(), which must not find the
    // applied review still pending.
    const ProofreadReview review = *m_review;
    m_review.reset();
    m_rowsStale = true;
    const qsizetype count = review.edits.size();
    m_message = count == 1 ? QStringLiteral("Applied 1 correction.")
                           : QStringLiteral("Applied ") + QString::number(count) + QStringLiteral(" corrections.");
    refresh();
    if (m_apply)
        m_apply(review.corrected);
}

void StudioProofreadAction::dismiss()
{
    m_review.reset();
    m_rowsStale = true;
    m_message.reset();
    refresh();
}

// Only a running check is ended. A review that has already arrived stays and is there when the
// control is shown again.
void StudioProofreadAction::hideEvent(QHideEvent* event)
{
    // Leaving the screen ends a run; a minimised window does not.
    if (!event->spontaneous())
        cancel();
    QWidget::hideEvent(event);
}

void StudioProofreadAction::refresh()
{
    // A control that goes (or turns off) while it holds the keyboard would hand it along the
    // window's tab chain, to the top of the page, scrolling the writer away from their text. The
    // keyboard is held here meanwhile and then stays with this control: on the same button when it
    // remains, else on the one that took its place.
    QPointer<QWidget> focused = QApplication::focusWidget();
    // isAncestorOf() is false for the control itself and for widgets in another window, so focus
    // inside the sheet is not taken away here.
    const bool holding = focused && isAncestorOf(focused);
    if (holding)
        setFocus(Qt::OtherFocusReason);
    showState();
    // If showState() moved the focus elsewhere, for example into a newly opened sheet, it stays
    // there.
    if (!holding || QApplication::focusWidget() != this)
        return;
    // The order follows the states. Starting from the keyboard disables Proofread and shows
    // Cancel, which takes the focus; when edits arrive Cancel goes and Apply takes it; without
    // edits it returns to Proofread. If none can take it, the control keeps it.
    for (QWidget* next : {focused.data(), static_cast<QWidget*>(m_cancel), static_cast<QWidget*>(m_applyButton),
                          static_cast<QWidget*>(m_start), static_cast<QWidget*>(m_dismiss)}) {
        if (next && next->isVisible() && next->isEnabled()) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void StudioProofreadAction::showState()
{
    const bool running = m_task.has_value();
    m_start->setEnabled(m_document.hasText() && !m_unavailable && !running);
    m_progress->setVisible(running);
    m_checking->setVisible(running);
    m_cancel->setVisible(running);

    const std::optional<QString> line = m_unavailable ? m_unavailable : m_message;
    m_messageLabel->setText(line.value_or(QString()));
    m_messageLabel->setVisible(line.has_value());

    const bool hasEdits = m_review && !m_review->edits.isEmpty();
    // The sheet is opened from here, on any refresh that finds edits and no open sheet. Code that
    // closes the sheet must therefore drop the review before refreshing.
    if (m_reviewInSheet) {
        m_suggestions->setVisible(false);
        if (hasEdits && !m_sheet)
            openSheet();
        return;
    }
    // Rebuilding only stale rows keeps text changes, which also refresh, from recreating the list
    // and losing its scroll position.
    if (m_rowsStale)
        showRows();
    m_suggestions->setVisible(hasEdits);
}

void StudioProofreadAction::showRows()
{
    m_rowsStale = false;
    const bool hasEdits = m_review && !m_review->edits.isEmpty();
    // Rows of an earlier review go once this update has finished.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so the two are released
        // separately. The stretch at the end has no widget.
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    if (!hasEdits)
        return;
    m_disclosure->setText(suggestionsTitle(m_review->edits.size()));
    m_disclosure->setImage(StudioImage::symbol(m_showEdits ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    m_disclosure->setAccessibleDescription(m_showEdits ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    for (const ProofreadEdit& edit : m_review->edits)
        m_rowsLayout->addWidget(correctionRow(edit));
    m_rowsLayout->addStretch(1);
    m_scroll->setVisible(m_showEdits);
    m_rows->adjustSize();
    // Short lists get their own height and longer ones scroll: rows of 90 pixels give 90, rows of
    // 400 give 155.
    m_scroll->setFixedHeight(std::min(m_rows->sizeHint().height(), rowsMaximumHeight));
}

// Expects a review with edits, which showState() has checked. The rows are built once from it and
// are not updated while the sheet is open.
void StudioProofreadAction::openSheet()
{
    auto* sheet = new QDialog(this, Qt::Sheet);
    m_sheet = sheet;
    sheet->setObjectName(QStringLiteral("proofread.sheet"));
    sheet->setWindowTitle(QStringLiteral("Suggested corrections"));
    sheet->setWindowModality(Qt::WindowModal);
    const StudioPalette palette = studioPaletteOf(this);
    studioAppearance(sheet, palette);
    QPalette colors = sheet->palette();
    colors.setColor(QPalette::Window, palette.canvas());
    sheet->setPalette(colors);
    sheet->setAutoFillBackground(true);
    sheet->setMaximumWidth(480);
    sheet->resize(430, sheet->sizeHint().height());

    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* title = studioTextLabel(QStringLiteral("Suggested corrections"), QuillmereTypography::interfaceFont(22, QFont::Bold));
    column->addWidget(title);
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(12);
    for (const ProofreadEdit& edit : m_review->edits)
        rowsLayout->addWidget(correctionRow(edit));
    rowsLayout->addStretch(1);
    // The sheet's starting width of 430 less the two side margins of 24 leaves 382. Fixing it
    // makes the wrapped labels report the height they need, which the next test relies on.
    rows->setFixedWidth(430 - 48);
    rows->adjustSize();
    if (rows->sizeHint().height() <= sheetRowsMaximumHeight) {
        column->addWidget(rows, 0, Qt::AlignTop | Qt::AlignLeft);
    } else {
        auto* scroll = new StudioScrollView(Qt::Vertical);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setContent(rows);
        scroll->setFixedHeight(sheetRowsMaximumHeight);
        column->addWidget(scroll);
    }
    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    auto* cancel = new StudioButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("proofread.sheetCancel"));
    cancel->setMinimumHeight(44);
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    actions->addWidget(cancel);
    actions->addStretch(1);
    auto* apply = new StudioButton(QStringLiteral("Apply corrections"));
    apply->setObjectName(QStringLiteral("proofread.apply"));
    apply->setProminent(true);
    apply->setMinimumHeight(44);
    apply->setDefault(true);
    m_sheetApply = apply;
    // applyReview() clears the review whether it applies or refuses, so the sheet closes in both
    // cases and the message line tells which one happened. m_sheet is tested again because the
    // apply callback can run arbitrary editor code.
    connect(apply, &QPushButton::clicked, this, [this] {
        applyReview();
        if (m_sheet)
            m_sheet->accept();
    });
    actions->addWidget(apply);
    column->addLayout(actions);

    // However the sheet closes, the review goes and the message stays; the sheet itself goes once
    // its own signal has returned.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // The pointers and the review are cleared before refresh(). With the review still present
        // and m_sheet already null, showState() would open a second sheet straight away.
        if (m_sheet == sheet) {
            m_sheet = nullptr;
            m_sheetApply = nullptr;
            m_review.reset();
            refresh();
        }
        sheet->deleteLater();
    });
    sheet->open();
    apply->setFocus(Qt::OtherFocusReason);
}

} // namespace quillmere
