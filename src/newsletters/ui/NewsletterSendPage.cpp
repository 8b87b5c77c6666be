/*
 * Drives saving, reviewing, publishing, scheduling and cancelling one newsletter from a single
 * page that is redrawn as a whole. The constructor builds the widgets once; refresh() then reads
 * the stored newsletter, the selected publication, the busy state and m_review, and sets texts,
 * visibility and enabling from them. Signals of the workspace and of the Substack status lead to
 * refresh(), and so do the page's own steps. A press becomes a small coroutine which run() awaits
 * between two redraws, turning an exception into m_message. prepare() must have filled m_review
 * before confirm() does anything, and confirm() empties it before committing. Coroutines that
 * touch the page after a wait hold it through a QPointer and test it first.
 */
#include "newsletters/ui/NewsletterSendPage.h"

#include "base/Error.h"
#include "base/LocalTime.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioDateTimePicker.h"
#include "design/controls/StudioLabels.h"
#include "design/theme/QuillmereTypography.h"
#include "design/theme/StudioTextStyles.h"
#include "model/LongFormState.h"
#include "model/ScheduleDate.h"
#include "newsletters/NewsletterKeys.h"
#include "newsletters/NewsletterSession.h"
#include "newsletters/NewsletterStatus.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "pages/RoutePageLayout.h"
#include "platform/PlatformServices.h"
#include "records/SchedulingStatus.h"
#include "records/WrittenRecords.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace quillmere::newsletters {

namespace {

// A caption in the muted colour before a value in plain text: outside words (a publication's name)
// are never read as markup.
QWidget* labelledRow(const QString& caption, QLabel*& value, const QString& name)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel* label = studioMutedLabel(caption, StudioTextStyle::callout);
    label->setMinimumWidth(150);
    layout->addWidget(label, 0, Qt::AlignTop);
    // The value label goes back through the reference, so the caller keeps the pointer that
    // refresh() fills later. The caption doubles as its accessible name, because the two labels
    // are otherwise unrelated to a screen reader.
    value = studioTextLabel(QString(), StudioTextStyle::headline, StudioTextWrap::words);
    value->setObjectName(name);
    value->setAccessibleName(caption);
    layout->addWidget(value, 1);
    return row;
}

// The release time as the writer reads it: the long date and the short time, in the local zone.
QString releaseText(const QDateTime& at)
{
    const QLocale locale;
    // A time built by wholeMinute() is in UTC, so it is converted once and both parts are taken
    // from the result: near midnight the local date can differ from the UTC one.
    const QDateTime local = at.toLocalTime();
    return locale.toString(local.date(), QLocale::LongFormat) + QStringLiteral(", ")
        + localtime::shortTimeText(local.time(), locale);
}

// The time cut down to its whole minute: seconds since 1970, divided by 60 rounding down, times 60.
QDateTime wholeMinute(const QDateTime& at)
{
    const qint64 seconds = at.toSecsSinceEpoch();
    // Integer division drops the fraction towards zero, which would round times before 1970 up, so
    // 59 is taken off first: -61 gives -120 / 60 = -2 and thus -120, while -60 gives -119 / 60 =
    // -1 and stays -60. A positive 125 gives 2 and thus 120.
    const qint64 minutes = seconds >= 0 ? seconds / 60 : (seconds - 59) / 60;
    return QDateTime::fromSecsSinceEpoch(minutes * 60, QTimeZone::utc());
}

// The hint for a newsletter that is neither editable nor scheduled, which includes one that item()
// no longer finds.
const QString kCheckStatus = QStringLiteral("Check the newsletter\u2019s status in Substack before continuing.");

} // namespace

// Creates the widgets of both the details and the review, leaving refresh() to choose between
// them. The release time starts one hour after the services' clock; showEvent() replaces it when
// the newsletter already names a time.
NewsletterSendPage::NewsletterSendPage(NewsletterSendRoute route, Navigator& navigator, QWidget* parent)
    : QWidget(parent)
    , m_route(std::move(route))
    , m_navigator(navigator)
    , m_date(navigator.services().wallClock()->now().addSecs(3600))
{
    setObjectName(QStringLiteral("newsletterSend"));
    // Escape does what Back does, and nothing while Back is off.
    auto* frame = new RoutePageLayout({.title = m_route.scheduling ? QStringLiteral("Choose a newsletter time")
                                                                   : QStringLiteral("Review newsletter send"),
                                       .leaveText = QStringLiteral("Back"),
                                       .leaveName = QStringLiteral("route.close"),
                                       .primaryText = QString(),
                                       .primaryName = QStringLiteral("newsletterSend.primary")});
    m_back = frame->leaveButton();
    m_back->setImage(StudioImage::symbol(QStringLiteral("chevron.left")));
    connect(m_back, &QPushButton::clicked, this, [this] {
        if (m_working || busy())
            return;
        // The page holds no words, and what lies under it (the editor that opened it, as the
        // writer left it) stays: the route closes without leaving the page beneath.
        const std::function<void()> left = m_route.left;
        // The callback was copied to a local first because closing the route may destroy this
        // page, and m_route with it; nothing after this call reads a member.
        m_navigator.closeRoute();
        if (left)
            left();
    });
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("newsletterSend.progress"));
    // Equal ends of the range make Qt draw a moving busy bar, as no share of the work done is
    // known here.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(64);
    m_progress->setAccessibleName(QStringLiteral("Working with Substack"));
    frame->addProgress(m_progress);
    m_primary = frame->primaryButton();
    connect(m_primary, &QPushButton::clicked, this, &NewsletterSendPage::pressPrimary);

    // One column at most 760 wide.
    auto* column = new QWidget;
    column->setMaximumWidth(760);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(16);
    m_title = studioTextLabel(QString(), QuillmereTypography::titleFont(24), StudioTextWrap::words);
    m_title->setObjectName(QStringLiteral("newsletterSend.title"));
    columnLayout->addWidget(m_title);

    m_details = new QWidget;
    m_details->setObjectName(QStringLiteral("newsletterSend.details"));
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(16);
    m_publicationRow = labelledRow(QStringLiteral("Publication"), m_publicationName, QStringLiteral("newsletterSend.publication"));
    details->addWidget(m_publicationRow);
    m_noPublication = studioMutedLabel(QStringLiteral("Connect Substack and choose a publication in Settings \u2192 Connections."),
                                       StudioTextStyle::callout, StudioTextWrap::words);
    m_noPublication->setObjectName(QStringLiteral("newsletterSend.noPublication"));
    details->addWidget(m_noPublication);
    // The picker exists only on the scheduling route; elsewhere m_picker stays null, so later uses
    // test it first.
    if (m_route.scheduling) {
        StudioDateTimePicker::Options options;
        options.includesMinute = true;
        options.includesFiveMinuteShortcut = true;
        options.clock = m_navigator.services().wallClock();
        m_picker = new StudioDateTimePicker(options);
        m_picker->setObjectName(QStringLiteral("newsletterSend.picker"));
        m_picker->setSelection(m_date);
        // Edits flow from the picker into m_date, and refresh() carries m_date back when the two
        // differ. m_date is therefore the value prepare() reads, whether or not the writer touched
        // the picker.
        connect(m_picker, &StudioDateTimePicker::selectionEdited, this, [this](const QDateTime& at) { m_date = at; });
        details->addWidget(m_picker, 0, Qt::AlignLeading);
    }
    m_hint = studioMutedLabel(QString(), StudioTextStyle::callout, StudioTextWrap::words);
    m_hint->setObjectName(QStringLiteral("newsletterSend.hint"));
    details->addWidget(m_hint);
    m_cancelSchedule = new StudioButton(QStringLiteral("Cancel current schedule\u2026"));
    m_cancelSchedule->setObjectName(QStringLiteral("newsletterSend.cancelSchedule"));
    m_cancelSchedule->setDestructive(true);
    connect(m_cancelSchedule, &QPushButton::clicked, this, &NewsletterSendPage::askToCancelSchedule);
    details->addWidget(m_cancelSchedule, 0, Qt::AlignLeading);
    columnLayout->addWidget(m_details);

    m_summary = new QWidget;
    m_summary->setObjectName(QStringLiteral("newsletterSend.summary"));
    auto* summary = new QVBoxLayout(m_summary);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(12);
    summary->addWidget(labelledRow(QStringLiteral("Publication"), m_reviewedPublication,
                                   QStringLiteral("newsletterSend.review.publication")));
    summary->addWidget(labelledRow(QStringLiteral("Audience"), m_reviewedAudience, QStringLiteral("newsletterSend.review.audience")));
    summary->addWidget(labelledRow(QStringLiteral("Email subscribers"), m_reviewedEmail, QStringLiteral("newsletterSend.review.email")));
    m_reviewedScheduleRow = labelledRow(QStringLiteral("Schedule"), m_reviewedSchedule, QStringLiteral("newsletterSend.review.schedule"));
    summary->addWidget(m_reviewedScheduleRow);
    // Both wordings do the same: clearReview() drops the review and brings the details back.
    m_changeReview = new StudioButton(m_route.scheduling ? QStringLiteral("Change time") : QStringLiteral("Back to details"));
    m_changeReview->setObjectName(QStringLiteral("newsletterSend.change"));
    connect(m_changeReview, &QPushButton::clicked, this, &NewsletterSendPage::clearReview);
    summary->addWidget(m_changeReview, 0, Qt::AlignLeading);
    columnLayout->addWidget(m_summary);
    frame->addToBody(column);

    m_messageLine = frame->addSentenceLine(QStringLiteral("newsletterSend.message"));
    m_messageLine->setMaximumWidth(760);
    m_messageLine->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    // Return or Enter presses whichever of the page's buttons has the focus.
    for (StudioButton* button : {m_back, m_primary, m_cancelSchedule, m_changeReview})
        button->setAutoDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    // A change of the stored newsletter, of the settings or of the busy state can each alter what
    // the page may offer, so all three lead to the same full redraw.
    Workspace& workspace = m_navigator.workspace();
    connect(&workspace, &Workspace::recordsChanged, this, &NewsletterSendPage::refresh);
    connect(&workspace, &Workspace::settingsChanged, this, &NewsletterSendPage::refresh);
    connect(&m_navigator.status<NewsletterStatus>(), &NewsletterStatus::substackBusyChanged, this,
            &NewsletterSendPage::refresh);
    // Comes last, since it writes to the widgets made above.
    refresh();
}

// Registers a factory that builds a new page for each route it is called with. The page is
// returned without a parent, so the caller takes it over.
void NewsletterSendPage::registerIn(PageRegistry& registry)
{
    registry.addEditor<NewsletterSendRoute>([](const NewsletterSendRoute& route, Navigator& navigator) -> QWidget* {
        return new NewsletterSendPage(route, navigator);
    });
}

// Finishes the setup at the first showing and leaves later ones alone. The choice of the first
// focus has to wait until now, because isVisible() is false for the buttons as long as the page is
// not on screen.
void NewsletterSendPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    // Set before the refresh() below, since keepFocus() does nothing until this flag is up.
    m_shown = true;
    // The first release time is the one the newsletter was opened with, when it names one.
    if (const std::optional<QDateTime> stored = scheduleDate(m_route.newsletter[NewsletterKey::scheduledAt])) {
        m_date = *stored;
        if (m_picker)
            m_picker->setSelection(m_date);
    }
    refresh();
    // Opened from the keyboard, the page starts on what the writer most likely does next.
    QWidget* first = m_primary->isVisible() && m_primary->isEnabled() ? static_cast<QWidget*>(m_primary) : m_back;
    first->setFocus(Qt::OtherFocusReason);
}

// Builds a service from the current workspace and statuses at each call. run() moves one into the
// action, so the action has its own service object and does not borrow one from the page.
Substack NewsletterSendPage::substack() const
{
    return Substack::of(m_navigator.workspace(), m_navigator.status<NewsletterStatus>(),
                        m_navigator.status<SubstackSession>());
}

QString NewsletterSendPage::recordID() const { return m_route.newsletter.id(); }

// Looks the newsletter up afresh at each call instead of trusting the copy in the route, which
// keeps the values it was opened with. An empty id, an id that is not listed and a record of
// another kind all give nothing, and the page then offers no save or review.
std::optional<WorkspaceRecord> NewsletterSendPage::item() const
{
    const QString id = recordID();
    if (id.isEmpty())
        return std::nullopt;
    std::optional<WorkspaceRecord> stored = scheduling::listedRecord(m_navigator.workspace(), id);
    if (!stored || stored->kind != RecordKind::newsletter)
        return std::nullopt;
    return stored;
}

bool NewsletterSendPage::busy() const { return m_navigator.status<NewsletterStatus>().substackBusy(); }

// Decides in a fixed order. A review on display wins, whatever the record says now: with a time it
// gives schedule, without one publish. Otherwise an editable newsletter and a selected publication
// are both required, and a draft that still needs syncing must be saved before it can be reviewed.
NewsletterSendPage::Primary NewsletterSendPage::primary(const std::optional<WorkspaceRecord>& current,
                                                         const std::optional<SubstackPublication>& selected) const
{
    if (m_review)
        return m_review->scheduledAt ? Primary::schedule : Primary::publish;
    if (!current || !isEditable(current->longFormState()) || !selected)
        return Primary::none;
    return Substack::needsSync(*current) ? Primary::save : Primary::review;
}

// Recomputes the whole page from its sources, so callers change the state first and then call
// this, without touching a widget themselves. It may run at any moment after construction and as
// often as needed.
void NewsletterSendPage::refresh()
{
    const std::optional<WorkspaceRecord> current = item();
    const std::optional<SubstackPublication> selected = substack().selected();
    // Covers this page's own action as well as one started elsewhere. m_working is needed beside
    // busy() because run() raises it before the service has been called.
    const bool engaged = m_working || busy();
    const std::optional<LongFormState> state = current ? current->longFormState() : std::nullopt;
    const bool canSend = current && isEditable(state);
    // The body is trimmed, so one holding nothing but spaces and line breaks counts as having no
    // text.
    const bool hasText = current && !current->body().trimmed().isEmpty();

    m_back->setEnabled(!engaged);
    m_progress->setVisible(engaged);
    // The decision is stored for pressPrimary(), so a press does what the button's label said and
    // is not decided a second time.
    m_shownPrimary = primary(current, selected);
    m_primary->setVisible(m_shownPrimary != Primary::none);
    switch (m_shownPrimary) {
    case Primary::publish: m_primary->setText(QStringLiteral("Publish newsletter")); break;
    case Primary::schedule: m_primary->setText(QStringLiteral("Schedule newsletter")); break;
    case Primary::save: m_primary->setText(QStringLiteral("Save to Substack")); break;
    case Primary::review:
        m_primary->setText(m_route.scheduling ? QStringLiteral("Review schedule") : QStringLiteral("Review newsletter"));
        break;
    case Primary::none: break;
    }
    // The text condition applies to Save alone: with a blank body that button stays in sight but
    // off, and the hint below says what is missing.
    m_primary->setEnabled(!engaged && (m_shownPrimary != Primary::save || hasText));

    // Once the newsletter is gone from the workspace, the title it had when the page opened stands
    // in.
    m_title->setText(current ? current->title() : m_route.newsletter.title());

    // The details and the summary further down take turns on m_review, so exactly one of them is
    // meant to show.
    m_details->setVisible(!m_review);
    m_publicationRow->setVisible(selected.has_value());
    m_noPublication->setVisible(!selected);
    if (selected)
        m_publicationName->setText(selected->name);
    if (m_picker) {
        // A newsletter already scheduled keeps its time until that schedule is cancelled, so the
        // picker is off even when nothing runs.
        m_picker->setEnabled(!engaged && state != LongFormState::scheduled);
        // Only a differing time is written, so redraws caused by unrelated changes leave the
        // picker as the writer has it.
        if (m_picker->selection() != m_date)
            m_picker->setSelection(m_date);
    }
    // The first matching case wins, and the scheduled one is asked first so that it gets its own
    // sentence. An editable newsletter with text but no publication matches none of them: the hint
    // stays empty and hidden, as the line about connecting Substack already speaks for it.
    QString hint;
    if (state == LongFormState::scheduled)
        hint = QStringLiteral("Cancel the current schedule before choosing a different time.");
    else if (canSend && !hasText)
        hint = QStringLiteral("Add newsletter text before sending.");
    else if (canSend && selected && Substack::needsSync(*current))
        hint = QStringLiteral("Save the draft to Substack before reviewing the send.");
    else if (!canSend)
        hint = kCheckStatus;
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
    m_cancelSchedule->setVisible(state == LongFormState::scheduled);
    // Cancelling goes through the service, so it needs a selected publication as well as an idle
    // page.
    m_cancelSchedule->setEnabled(!engaged && selected.has_value());

    m_summary->setVisible(m_review.has_value());
    if (m_review) {
        m_reviewedPublication->setText(m_review->publication.name);
        m_reviewedAudience->setText(Substack::audienceLabel(m_review->audience));
        m_reviewedEmail->setText(m_review->sendEmail ? QStringLiteral("Yes") : QStringLiteral("No"));
        m_reviewedScheduleRow->setVisible(m_review->scheduledAt.has_value());
        if (m_review->scheduledAt)
            m_reviewedSchedule->setText(releaseText(*m_review->scheduledAt));
    }

    m_messageLine->setText(m_message.value_or(QString()));
    m_messageLine->setVisible(m_message.has_value());
    // Must stay at the end: the lines above may have hidden or disabled the control that had the
    // keyboard, and the next one can be chosen only when all are settled.
    keepFocus();
}

// Moves the focus only when it is lost or stuck. Focus on a widget outside the page is left there,
// and so is focus on a visible, enabled control of the page; with no focus at all, or with it on a
// control that is hidden or off, the next step takes it.
void NewsletterSendPage::keepFocus()
{
    if (!m_shown || !isVisible())
        return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && (!isAncestorOf(focus) || (focus->isVisible() && focus->isEnabled())))
        return;
    focusNextStep();
}

// Gives the focus to the first usable button in this order. With no primary action and no review,
// for instance, an enabled Cancel takes it, and Back follows if that is off too. While an action
// of the page runs, none may qualify, and the focus then stays as it is.
void NewsletterSendPage::focusNextStep()
{
    for (QWidget* next : {static_cast<QWidget*>(m_primary), static_cast<QWidget*>(m_changeReview),
                          static_cast<QWidget*>(m_cancelSchedule), static_cast<QWidget*>(m_back)}) {
        if (next->isVisible() && next->isEnabled()) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void NewsletterSendPage::pressPrimary()
{
    switch (m_shownPrimary) {
    case Primary::publish:
    case Primary::schedule: confirm(); return;
    case Primary::save:
        // The id is copied into the action, so the save keeps its newsletter even if the page is
        // gone before it ends.
        run([id = recordID()](Substack service) -> QCoro::Task<void> {
            // Its result shows through the stored newsletter.
            QCoro::Task<WorkspaceRecord> saving = service.sync(id);
            co_await std::move(saving);
        });
        return;
    case Primary::review: prepare(); return;
    case Primary::none: return;
    }
}

// Asks the service for a review of what would be sent. The picked time is cut to its minute, so
// 14:30:45 is reviewed as 14:30:00; without scheduling no time is passed, and the review leads to
// publishing at once.
void NewsletterSendPage::prepare()
{
    const std::optional<QDateTime> at = m_route.scheduling ? std::optional<QDateTime>(wholeMinute(m_date)) : std::nullopt;
    const QPointer<NewsletterSendPage> page(this);
    // Storing the review needs no redraw here, since run() calls refresh() after the action
    // returns. If the service throws, the assignment is never reached and the details stay, with
    // the failure's sentence.
    run([page, id = recordID(), at](Substack service) -> QCoro::Task<void> {
        QCoro::Task<SubstackReview> preparing = service.prepare(id, at);
        const SubstackReview review = co_await std::move(preparing);
        if (page)
            page->m_review = review;
    });
}

void NewsletterSendPage::confirm()
{
    // The same test stands in run(), but it has to pass here first: run() would silently drop the
    // action after the review had already been taken off the page.
    if (!m_review || m_working || busy())
        return;
    // A review is offered for one press only: it leaves the page before anything is sent.
    const SubstackReview review = *m_review;
    m_review.reset();
    const QPointer<NewsletterSendPage> page(this);
    // The workspace and the scheduling status outlive the send, as the service running it does.
    Workspace& workspace = m_navigator.workspace();
    scheduling::SchedulingStatus& results = m_navigator.status<scheduling::SchedulingStatus>();
    run([page, review, &workspace, &results](Substack service) -> QCoro::Task<void> {
        QCoro::Task<WorkspaceRecord> committing = service.commit(review);
        const WorkspaceRecord stored = co_await std::move(committing);
        // The banner says what went out, wherever the writer is now.
        if (const std::optional<PostResultNotice> notice = scheduling::postResultNotice(stored)) {
            // An older workspace notice is removed before the new result is set. When the stored
            // newsletter yields no result notice, both are left untouched.
            if (workspace.notice())
                workspace.setNotice(std::nullopt);
            results.setPostResultNotice(*notice);
        }
        // Closed meanwhile: the writer has gone elsewhere, and the completion (which would take
        // them to the newsletter) and the closing are the page's.
        if (!page)
            co_return;
        // The navigator and the callback are taken out of the page before the call, because the
        // callback may lead the writer away and destroy the page. The test after it then decides
        // whether there is still a route of this page to close.
        Navigator& window = page->m_navigator;
        const std::function<void(const WorkspaceRecord&)> completed = page->m_route.completed;
        if (completed)
            completed(stored);
        if (page)
            window.closeRoute();
    });
}

// Goes back to the details without asking the service anything. m_date is not touched, so the
// picker still shows the time that was reviewed.
void NewsletterSendPage::clearReview()
{
    m_review.reset();
    refresh();
}

void NewsletterSendPage::askToCancelSchedule()
{
    // m_cancelQuestion is a QPointer and the box deletes itself on closing, so the pointer is null
    // again afterwards and the question can be asked anew.
    if (m_cancelQuestion || m_working || busy())
        return;
    const QString title = QStringLiteral("Cancel the current newsletter schedule?");
    // The question leads in the box itself: a window title is not shown everywhere.
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("newsletterSend.cancelQuestion"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QStringLiteral(
        "The newsletter stays saved as a draft on Substack. Choose and confirm a new time to reschedule it."));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel schedule"), QMessageBox::DestructiveRole);
    cancel->setObjectName(QStringLiteral("newsletterSend.cancelQuestion.confirm"));
    QPushButton* keep = box->addButton(QStringLiteral("Keep schedule"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("newsletterSend.cancelQuestion.keep"));
    // Return and Escape both keep the schedule; cancelling takes a deliberate move to the other
    // button.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished also arrives when the box is dismissed, hence the comparison with the one button
    // that cancels. run() tests the busy state again, as another Substack action may have begun
    // while the question stood open.
    connect(box, &QMessageBox::finished, this, [this, box, cancel] {
        if (box->clickedButton() != cancel)
            return;
        run([id = recordID()](Substack service) -> QCoro::Task<void> {
            // Its result shows through the stored newsletter; the page stays open.
            QCoro::Task<WorkspaceRecord> cancelling = service.cancel(id);
            co_await std::move(cancelling);
        });
    });
    m_cancelQuestion = box;
    // open() returns at once and does not wait for an answer, which is why the answer is handled
    // in the connection above.
    box->open();
}

// Wraps an action in a fixed sequence: flag up, old message gone, redraw, await, flag down,
// outcome stored, redraw. An action therefore neither handles its own errors nor redraws the page.
void NewsletterSendPage::run(Action action)
{
    if (m_working || busy())
        return;
    // The controls are off while the action runs, so the keyboard leaves them; it comes back to
    // the page's next step once the action ends.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    m_working = true;
    m_message.reset();
    refresh();
    // This lambda captures nothing and takes everything as parameters, because a coroutine copies
    // its parameters into its frame but not its captures. The frame so keeps the action, and the
    // captures the action's own coroutine reads, alive until the awaited task ends, long after
    // run() has returned.
    const auto running = [](QPointer<NewsletterSendPage> page, Substack service, Action action,
                            bool hadFocus) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            QCoro::Task<void> task = action(std::move(service));
            co_await std::move(task);
        } catch (const std::exception& error) {
            failure = errorDescription(error);
        }
        // The page may have been destroyed during the wait; from here on its members are used, so
        // this test comes first.
        if (!page)
            co_return;
        // The flag falls before the redraw, or refresh() would still see the page engaged and
        // leave its controls off. On success failure is empty, which hides the message line.
        page->m_working = false;
        page->m_message = failure;
        page->refresh();
        if (hadFocus && page->isVisible())
            page->focusNextStep();
    };
    QCoro::connect(running(this, substack(), std::move(action), hadFocus), this, [] {});
}

} // namespace quillmere::newsletters
