/*
 * Shows where a newsletter stands with Substack inside the editor and offers the actions its state
 * allows. The editor hands the record over through setRecord(), and refresh() derives the labels,
 * the link and the buttons from it, from the unsaved-edits flag and from the service's publication
 * and busy state. Save, check, cancel and acknowledge go through run(), which awaits the service
 * and returns the stored record or a failure by way of the Editor callbacks; cancel and
 * acknowledge ask first. Reviewing and scheduling only call the editor's reviewSend. The panel
 * never changes m_record itself: a result shows when the editor calls setRecord() again.
 */
#include "newsletters/ui/NewsletterSubstackControls.h"

#include "base/Error.h"
#include "base/LocalTime.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioExternalLink.h"
#include "design/controls/StudioGroupBox.h"
#include "design/controls/StudioLabels.h"
#include "model/LongFormState.h"
#include "model/ScheduleDate.h"
#include "newsletters/NewsletterKeys.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace quillmere::newsletters {

namespace {

// The state word with each word's first letter in upper case and the rest in lower case.
QString capitalised(const QString& word)
{
    // A word starts after white space only, so "in PROGRESS" becomes "In Progress" while "re-sent"
    // becomes "Re-sent". A digit also ends the start of a word: "2nd try" becomes "2nd Try".
    QString shown = word.toLower();
    bool start = true;
    for (QChar& character : shown) {
        if (start && character.isLetter())
            character = character.toUpper();
        start = character.isSpace();
    }
    return shown;
}

// The uncertain state gets a request in place of its name. Any other word is shown as stored apart
// from its capitals, so one that LongFormState does not know still appears, and an empty one
// leaves the label empty.
QString statusText(const WorkspaceRecord& record)
{
    const QString word = record[RecordField::state];
    if (fromRaw<LongFormState>(word) == LongFormState::uncertain)
        return QStringLiteral("Check the last attempt");
    return capitalised(word);
}

// The stored time in the writer's locale: abbreviated month, day, hour and minute.
QString scheduledText(const QDateTime& at)
{
    // The year is left out: in an English locale, 5 March reads "Mar 5" followed by the short
    // time. The day is taken after the conversion to local time, so it matches the hour beside it.
    const QLocale locale;
    const QDateTime local = at.toLocalTime();
    return locale.toString(local.date(), QStringLiteral("MMM d")) + QStringLiteral(", ")
        + localtime::shortTimeText(local.time(), locale);
}

} // namespace

// Takes a function that makes the service rather than a service, and calls it at each refresh and
// each action, so a publication chosen later is picked up. The workspace and the status are kept
// by reference and must outlive the panel.
NewsletterSubstackControls::NewsletterSubstackControls(Workspace& workspace, NewsletterStatus& status,
                                                       std::function<Substack()> substack, Editor editor, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_status(status)
    , m_substack(std::move(substack))
    , m_editor(std::move(editor))
{
    setObjectName(QStringLiteral("newsletter.substack"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new StudioGroupBox(QStringLiteral("Substack"));
    outer->addWidget(box);
    QVBoxLayout* column = box->contentLayout();
    column->setSpacing(10);

    m_statusRow = new QWidget;
    auto* statusRow = new QHBoxLayout(m_statusRow);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    m_state = studioTextLabel(QString(), bold);
    m_state->setObjectName(QStringLiteral("newsletter.substack.state"));
    statusRow->addWidget(m_state, 0, Qt::AlignVCenter);
    m_scheduled = studioSecondaryLabel(QString());
    m_scheduled->setObjectName(QStringLiteral("newsletter.substack.scheduledAt"));
    statusRow->addWidget(m_scheduled, 0, Qt::AlignVCenter);
    statusRow->addStretch(1);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("newsletter.substack.progress"));
    // A range from 0 to 0 is Qt's busy indicator, with no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(40, 6);
    m_progress->setAccessibleName(QStringLiteral("Working"));
    statusRow->addWidget(m_progress, 0, Qt::AlignVCenter);
    column->addWidget(m_statusRow);
    // The draft's link has a line of its own, so a long status never widens the panel.
    m_linkRow = new QWidget;
    auto* linkRow = new QHBoxLayout(m_linkRow);
    linkRow->setContentsMargins(0, 0, 0, 0);
    // The stretch is the row's sole item for now; refresh() inserts the link in front of it, which
    // keeps the link at the leading edge.
    linkRow->addStretch(1);
    column->addWidget(m_linkRow);

    m_error = studioSecondaryLabel(QString(), StudioTextStyle::callout, StudioTextWrap::words);
    m_error->setObjectName(QStringLiteral("newsletter.substack.error"));
    column->addWidget(m_error);
    m_publication = studioSecondaryLabel(QString(), StudioTextStyle::caption, StudioTextWrap::words);
    m_publication->setObjectName(QStringLiteral("newsletter.substack.publication"));
    column->addWidget(m_publication);

    // The buttons wrap two to a line so the row fits the settings panel's width.
    m_actions = new QWidget;
    m_actions->setObjectName(QStringLiteral("newsletter.substack.actions"));
    auto* actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(6);
    // Adds each button to the column in the order of the calls below and prefixes its object name,
    // so "sync" becomes "newsletter.substack.sync".
    const auto button = [&](const QString& text, const QString& name) {
        auto* made = new StudioButton(text);
        made->setObjectName(QStringLiteral("newsletter.substack.") + name);
        actions->addWidget(made, 0, Qt::AlignLeft);
        return made;
    };
    m_sync = button(QStringLiteral("Save to Substack"), QStringLiteral("sync"));
    m_refresh = button(QStringLiteral("Check status"), QStringLiteral("refresh"));
    m_review = button(QStringLiteral("Review & publish…"), QStringLiteral("review"));
    m_schedule = button(QStringLiteral("Choose a time…"), QStringLiteral("schedule"));
    m_cancel = button(QStringLiteral("Cancel schedule…"), QStringLiteral("cancel"));
    m_acknowledge = button(QStringLiteral("Confirm Substack check…"), QStringLiteral("acknowledge"));
    column->addWidget(m_actions);
    m_hint = studioSecondaryLabel(QStringLiteral("Save your local changes before continuing."), StudioTextStyle::caption,
                                  StudioTextWrap::words);
    m_hint->setObjectName(QStringLiteral("newsletter.substack.hint"));
    column->addWidget(m_hint);

    // The pressed button supplies only the service call; run() provides the service and the id,
    // and deals with the result and with failures.
    connect(m_sync, &QPushButton::clicked, this, [this] {
        run([](const Substack& service, const QString& id) { return service.sync(id); });
    });
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        run([](const Substack& service, const QString& id) { return service.refresh(id); });
    });
    // The send page takes the editor's place: asked for from the event loop, not inside the click.
    connect(m_review, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(this, [this] { if (m_editor.reviewSend) m_editor.reviewSend(false); }, Qt::QueuedConnection);
    });
    connect(m_schedule, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(this, [this] { if (m_editor.reviewSend) m_editor.reviewSend(true); }, Qt::QueuedConnection);
    });
    connect(m_cancel, &QPushButton::clicked, this, &NewsletterSubstackControls::askToCancel);
    connect(m_acknowledge, &QPushButton::clicked, this, &NewsletterSubstackControls::askToAcknowledge);
    // These two signals cover what can change without the editor. Changes of the newsletter itself
    // are not watched here and arrive through setRecord().
    connect(&m_status, &NewsletterStatus::substackBusyChanged, this, &NewsletterSubstackControls::refresh);
    connect(&m_workspace, &Workspace::settingsChanged, this, &NewsletterSubstackControls::refresh);
    refresh();
}

// The record and the flag are stored together before the redraw, so the buttons are never judged
// by a new record with an old flag. This is also how the result of an action gets back on screen.
void NewsletterSubstackControls::setRecord(const WorkspaceRecord& record, bool hasEdits)
{
    m_record = record;
    m_hasEdits = hasEdits;
    refresh();
}

// Rebuilds everything shown from m_record and the live status. It can run at any time, including
// before the first setRecord(), when the labels that depend on the record are simply empty or
// hidden.
void NewsletterSubstackControls::refresh()
{
    // A word that is no known state gives no value, and then no comparison below matches: of the
    // buttons, only Check status can still show, since it depends on the remote id instead.
    const std::optional<LongFormState> state = fromRaw<LongFormState>(m_record[RecordField::state]);
    const bool busy = m_status.substackBusy();
    const std::optional<SubstackPublication> publication = m_substack().selected();

    m_state->setText(statusText(m_record));
    const QString scheduledAt = m_record[NewsletterKey::scheduledAt];
    // An empty time and one that cannot be read both end as no value, which hides the label.
    const std::optional<QDateTime> at = scheduledAt.isEmpty() ? std::nullopt : scheduleDate(scheduledAt);
    m_scheduled->setText(at ? scheduledText(*at) : QString());
    m_scheduled->setVisible(at.has_value());
    m_progress->setVisible(busy);

    // The link is made again only when the draft's address changes (after an action, never from
    // its own click).
    const std::optional<QUrl> editor = Substack::editorURL(m_record);
    // Three cases: the address is gone and the link goes too; the address is new or different and
    // the link is replaced; the address is unchanged and the link stays, along with any focus on
    // it. Old links go through deleteLater(), so they are destroyed from the event loop and not in
    // the middle of this call.
    if (!editor && m_open) {
        m_open->hide();
        m_open->deleteLater();
        m_open = nullptr;
    } else if (editor && (!m_open || m_open->destination() != *editor)) {
        if (m_open)
            m_open->deleteLater();
        m_open = new StudioExternalLink(QStringLiteral("Open in Substack"), *editor);
        m_open->setObjectName(QStringLiteral("newsletter.substack.open"));
        // The cast holds because the constructor gave this row a QHBoxLayout. Inserting the link
        // also makes it a child of the row, which then owns it.
        static_cast<QHBoxLayout*>(m_linkRow->layout())->insertWidget(0, m_open, 0, Qt::AlignVCenter);
    }
    m_linkRow->setVisible(m_open != nullptr);

    const QString error = m_record[RecordField::error];
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    m_publication->setText(publication ? publication->name : QStringLiteral("Choose a publication in Settings → Connections."));

    const bool chosen = publication.has_value();
    const bool remote = !m_record[NewsletterKey::remoteId].isEmpty();
    // Off while an action runs, the row lets the keyboard go; a writer who pressed one of its
    // buttons with the keys finds the keyboard back on the row once it comes back, unless it has
    // gone elsewhere meanwhile.
    if (QWidget* focus = QApplication::focusWidget(); busy && focus && m_actions->isAncestorOf(focus))
        m_keyboardLeft = focus;
    // Turning the row off takes the focus from a button inside it, so the pressed one had to be
    // noted before this line. Each button's own setting below is remembered by Qt meanwhile and
    // counts again once the row is back on.
    m_actions->setEnabled(!busy);
    // The state decides which buttons are seen, and the edits and the publication whether they can
    // be pressed. A synced newsletter with text, a remote id and a publication shows Save, Check
    // status, Review and Choose a time, all enabled; one unsaved edit turns these four off and
    // brings up the hint.
    m_sync->setVisible(state == LongFormState::draft || state == LongFormState::synced);
    m_sync->setEnabled(!m_hasEdits && chosen && !m_record[RecordField::body].isEmpty());
    m_refresh->setVisible(remote);
    m_refresh->setEnabled(!m_hasEdits && chosen);
    m_review->setVisible(state == LongFormState::synced);
    // Unlike saving and checking, reviewing and choosing a time do not ask for a publication here,
    // as the send page has its own line for that case.
    m_review->setEnabled(!m_hasEdits);
    m_schedule->setVisible(state == LongFormState::synced);
    m_schedule->setEnabled(!m_hasEdits);
    m_cancel->setVisible(state == LongFormState::scheduled);
    // Unsaved edits do not hold back a cancel; it needs just a publication. Confirming the check,
    // below, has no condition of its own beyond the row being on.
    m_cancel->setEnabled(chosen);
    m_acknowledge->setVisible(state == LongFormState::uncertain);
    m_hint->setVisible(m_hasEdits);
    // Done after the buttons are settled, since giveKeyboardBack() looks at which of them are
    // visible and enabled.
    if (!busy && m_keyboardLeft)
        giveKeyboardBack();
}

// Returns the focus after an action, at most once for each time it was lost.
void NewsletterSubstackControls::giveKeyboardBack()
{
    // The member is emptied before anything else, so even an early return forgets the button and a
    // later refresh cannot pull the focus back unexpectedly.
    const QPointer<QWidget> pressed = std::exchange(m_keyboardLeft, {});
    // A focus widget in the window means the writer has moved on, and that choice stands.
    if (!isVisible() || window()->focusWidget())
        return;
    if (pressed && pressed->isVisible() && pressed->isEnabled()) {
        pressed->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The pressed button may have gone with the old state, as Cancel schedule does once the
    // newsletter is no longer scheduled. The first usable button in the order of the row then
    // takes its place.
    for (QWidget* next : {m_sync, m_refresh, m_review, m_schedule, m_cancel, m_acknowledge}) {
        if (next->isVisible() && next->isEnabled()) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Clears the editor's last message, then runs one service call and reports back. On success only
// the updated callback is called; on failure it gets whatever record is listed now, and then
// report gets the sentence.
void NewsletterSubstackControls::run(Action action)
{
    if (m_editor.report)
        m_editor.report(std::nullopt);
    // The action goes on when the editor goes away; the editor hears of it only while it is there.
    auto task = [](QPointer<NewsletterSubstackControls> self, Workspace& workspace, Substack service, Action action,
                   QString id, Editor editor) -> QCoro::Task<void> {
        std::optional<WorkspaceRecord> stored;
        QString failure;
        try {
            // The task is a local: GCC 12 destroys temporaries of an awaited expression twice when
            // the awaited call throws.
            QCoro::Task<WorkspaceRecord> pending = action(service, id);
            stored = co_await std::move(pending);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        // The panel may have been destroyed during the wait. The service call has finished either
        // way; only the callbacks to the editor are skipped.
        if (!self)
            co_return;
        if (stored) {
            if (editor.updated)
                editor.updated(*stored);
            co_return;
        }
        // What the failed action stored (say "uncertain" and its error) reaches the editor first.
        if (const std::optional<WorkspaceRecord> record = listedRecordWithID(workspace, id); record && editor.updated)
            editor.updated(*record);
        // Tested again because the updated callback just called may itself have closed the editor.
        // The callbacks come from the copy in the coroutine's frame, so calling the first one does
        // not depend on the panel surviving it.
        if (self && editor.report)
            editor.report(failure);
    };
    // Everything is passed as an argument and so lives in the coroutine's frame. The id is read
    // now, at the press: if the panel is given another record during the wait, the action still
    // belongs to the one it was started for.
    QCoro::connect(task(this, m_workspace, m_substack(), std::move(action), m_record.id(), m_editor), this, [] {});
}

// Builds a question but does not open it, so the caller can connect its answer and add text first.
// The earlier question is closed, which leaves one at a time. The flag picks the role of the
// confirming button, and the callers recognise their answer by that role.
QMessageBox* NewsletterSubstackControls::confirmation(const QString& name, const QString& text, const QString& button,
                                                      bool destructive, const QString& keepText)
{
    if (m_asking)
        m_asking->close();
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Quillmere"), text, QMessageBox::NoButton, this);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = box->addButton(button, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    confirm->setObjectName(name + QStringLiteral(".confirm"));
    // Without a text of its own the keeping button is the standard Cancel, which Qt labels and
    // gives the reject role, just like the custom one.
    QPushButton* keep = keepText.isEmpty() ? box->addButton(QMessageBox::Cancel)
                                           : box->addButton(keepText, QMessageBox::RejectRole);
    keep->setObjectName(name + QStringLiteral(".keep"));
    // Return and Escape both land on the button that changes nothing.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    m_asking = box;
    return box;
}

void NewsletterSubstackControls::askToCancel()
{
    QMessageBox* box = confirmation(QStringLiteral("newsletter.substack.cancelQuestion"),
                                    QStringLiteral("Cancel the send in Substack?"), QStringLiteral("Cancel schedule"), true,
                                    QStringLiteral("Keep schedule"));
    // buttonClicked is emitted for either button, so the role is tested; the keeping button has
    // the reject role and falls through without starting anything.
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton* pressed) {
        if (box->buttonRole(pressed) == QMessageBox::DestructiveRole)
            run([](const Substack& service, const QString& id) { return service.cancel(id); });
    });
    box->open();
}

// Settles an uncertain outcome on the writer's word. Nothing here looks at Substack: the
// acknowledge call is made only after the confirming button is pressed, and any other way out
// leaves the state uncertain.
void NewsletterSubstackControls::askToAcknowledge()
{
    QMessageBox* box = confirmation(QStringLiteral("newsletter.substack.acknowledgeQuestion"),
                                    QStringLiteral("Did you check the outcome in Substack?"),
                                    QStringLiteral("I checked Substack"), false);
    box->setInformativeText(QStringLiteral("Check your drafts, scheduled posts, and published posts before continuing."));
    connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton* pressed) {
        // The question was built as not destructive, so its confirming button has the accept role
        // here, where the cancel question tests for the destructive one.
        if (box->buttonRole(pressed) == QMessageBox::AcceptRole)
            run([](const Substack& service, const QString& id) { return service.acknowledge(id); });
    });
    box->open();
}

} // namespace quillmere::newsletters
