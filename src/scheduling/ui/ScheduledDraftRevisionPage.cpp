/*
 * Lets a writer rewrite one stored draft from typed notes, or take its earlier wording back. A
 * rewrite goes from the notes field through rewrite() into the coroutine runRewrite(), which puts
 * the returned record into m_draft; refresh() then redraws the labels and buttons from the
 * members. m_request marks a running rewrite: it is set before the coroutine starts and cleared
 * when it ends, and while it is set rewrite(), restore() and done() return at once. The recovery
 * keeper reads the notes field through a callback, so the field has to be built before it.
 */
#include "scheduling/ui/ScheduledDraftRevisionPage.h"

#include "base/Error.h"
#include "design/controls/StudioButton.h"
#include "design/theme/StudioSurface.h"
#include "design/theme/StudioTextStyles.h"
#include "model/XThreadText.h"
#include "pages/Navigator.h"
#include "pages/PageRegistry.h"
#include "pages/RoutePageLayout.h"
#include "platform/PlatformServices.h"
#include "platform/preferences/RecoveryCopies.h"
#include "providers/WritingBackEnd.h"
#include "views/DraftBodyField.h"
#include "views/PostPreviewParts.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "writing/Rewrite.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillmere::scheduling {

namespace {

const QString kNotes = QStringLiteral("notes");

} // namespace

ScheduledDraftRevisionPage::ScheduledDraftRevisionPage(ScheduledRevisionRoute route, Navigator& navigator,
                                                       ModelSource model, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
    , m_model(std::move(model))
    , m_draft(std::move(route.draft))
    , m_saved(std::move(route.saved))
{
    setObjectName(QStringLiteral("scheduledRevision"));
    auto* frame = new RoutePageLayout({.title = QStringLiteral("Rewrite with notes"),
                                       .leaveText = QStringLiteral("Done"),
                                       .leaveName = QStringLiteral("scheduledRevision.done"),
                                       .primaryText = QStringLiteral("Rewrite draft"),
                                       .primaryName = QStringLiteral("scheduledRevision.rewrite"),
                                       .actions = RoutePageLayout::Actions::underTitle});
    // Done, and Escape with it, leaves; neither does anything while a rewrite runs.
    m_done = frame->leaveButton();
    connect(m_done, &QPushButton::clicked, this, &ScheduledDraftRevisionPage::done);
    m_progress = library::mutedLabel(QStringLiteral("Rewriting\u2026"), studioTextFont(StudioTextStyle::callout));
    m_progress->setObjectName(QStringLiteral("scheduledRevision.progress"));
    frame->addProgress(m_progress);
    m_rewrite = frame->primaryButton();
    connect(m_rewrite, &QPushButton::clicked, this, &ScheduledDraftRevisionPage::rewrite);

    m_title = library::plainLabel(QString(), studioTextFont(StudioTextStyle::headline, QFont::DemiBold));
    frame->addToBody(m_title);
    auto* surface = new StudioSurface(14);
    auto* surfaceLayout = new QVBoxLayout(surface);
    surfaceLayout->setContentsMargins(16, 16, 16, 16);
    m_text = library::plainLabel(QString(), QFont());
    m_text->setObjectName(QStringLiteral("scheduledRevision.text"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    surfaceLayout->addWidget(m_text);
    frame->addToBody(surface);
    m_queuedNote = library::mutedLabel(QStringLiteral("Changing the wording moves this post to Ready to schedule."),
                                       studioTextFont(StudioTextStyle::callout));
    m_queuedNote->setObjectName(QStringLiteral("scheduledRevision.queuedNote"));
    frame->addToBody(m_queuedNote);
    m_reply = library::mutedLabel(QString(), studioTextFont(StudioTextStyle::callout));
    m_reply->setObjectName(QStringLiteral("scheduledRevision.reply"));
    frame->addToBody(m_reply);
    m_notes = new editors::DraftBodyField(QStringLiteral("Revision notes"), 140);
    m_notes->setObjectName(QStringLiteral("scheduledRevision.notes"));
    m_notes->placeholder()->setText(QStringLiteral("Describe what should change."));
    connect(m_notes, &editors::DraftBodyField::textEdited, this, &ScheduledDraftRevisionPage::refresh);
    frame->addToBody(m_notes);
    m_errorLine = frame->addSentenceLine(QStringLiteral("scheduledRevision.error"));
    m_restore = new StudioButton(QStringLiteral("Restore earlier wording"));
    m_restore->setObjectName(QStringLiteral("scheduledRevision.restore"));
    connect(m_restore, &QPushButton::clicked, this, &ScheduledDraftRevisionPage::restore);
    frame->addToBody(m_restore, Qt::AlignLeading);
    // The frame holds the title and the buttons; the draft and the notes scroll under it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    setFocusProxy(m_notes);

    auto* send = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    send->setContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut calls rewrite() without going through the button, so it tests the button's
    // state itself. refresh() hides the button during a rewrite and disables it for blank or
    // overlong notes.
    connect(send, &QShortcut::activated, this, [this] {
        if (m_rewrite->isVisible() && m_rewrite->isEnabled())
            rewrite();
    });

    // The notes are the writer's words until a rewrite takes them.
    m_recovery = new RecoveryKeeper(&navigator.services().recoveryCopies(), QString(revisionRecoveryEditor), m_draft.id(),
                                    [this]() -> std::optional<QJsonObject> {
                                        const QString text = m_notes->text();
                                        // Notes of nothing but spaces count as nothing to keep.
                                        // Other text is kept untrimmed, so it comes back just as
                                        // it was typed.
                                        if (text.trimmed().isEmpty())
                                            return std::nullopt;
                                        return QJsonObject{{kNotes, text}};
                                    },
                                    this, QStringLiteral("These revision notes"));
    if (const std::optional<QJsonObject> kept = m_recovery->takeRestore())
        m_notes->setText(kept->value(kNotes).toString());
    // Connected after the kept text is put back, so that filling the field does not reach the
    // keeper through this connection as a new edit.
    connect(m_notes, &editors::DraftBodyField::textEdited, m_recovery, &RecoveryKeeper::edited);
    refresh();
}

// QWidget deletes the child widgets after this body has run, so the keeper's callback can still
// read the notes field here.
ScheduledDraftRevisionPage::~ScheduledDraftRevisionPage()
{
    // Closed by a way out that could not ask: the notes stay on disk.
    if (m_recovery->holdsUnsaved())
        m_recovery->keepNow();
}

void ScheduledDraftRevisionPage::registerIn(PageRegistry& registry)
{
    registry.addEditor<ScheduledRevisionRoute>([](const ScheduledRevisionRoute& route, Navigator& navigator) -> QWidget* {
        // The page gets a function instead of a finished model: the writing model is chosen anew
        // at each rewrite or restore, from the workspace and services as they are then. The
        // function holds the navigator by reference, so the navigator must outlive the page.
        return new ScheduledDraftRevisionPage(route, navigator, [&navigator] {
            return providers::chooseWritingModel(navigator.workspace(), providers::writingServices(navigator.services()));
        });
    });
    registry.addRecovery(QString(revisionRecoveryEditor), [](const RecoveryCopy& copy, Navigator& navigator) {
        // A copy whose draft is no longer found opens nothing. A page reopened this way has no
        // saved callback, which is why m_saved is tested before each call.
        if (const std::optional<WorkspaceRecord> record = listedRecordWithID(navigator.workspace(), copy.recordID))
            navigator.showRoute(ScheduledRevisionRoute{.draft = *record, .saved = {}});
    });
}

QString ScheduledDraftRevisionPage::notes() const
{
    return m_notes->text();
}

// Redraws the page from m_draft, m_request, m_error and the notes, so code that changes one of
// these calls it afterwards. It stores nothing itself.
void ScheduledDraftRevisionPage::refresh()
{
    const bool running = m_request.has_value();
    const QString notes = m_notes->text();
    m_title->setText(m_draft.title());
    m_text->setText(XThreadText::readable(m_draft.body()));
    m_queuedNote->setVisible(holdsASlot(m_draft.scheduleState()));
    const QString reply = m_draft[RecordField::notesReply];
    m_reply->setText(reply);
    m_reply->setVisible(!reply.isEmpty());
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());
    m_restore->setVisible(!m_draft[RecordField::previousContent].isEmpty());
    m_restore->setEnabled(!running);
    m_notes->setEnabled(!running);
    m_done->setEnabled(!running);
    m_progress->setVisible(running);
    m_rewrite->setVisible(!running);
    // The limit applies to the untrimmed text in UTF-16 units: 4000 pass and 4001 do not, even
    // when the last one is a space. rewrite() repeats this test and the two must stay alike, or
    // the enabled button would do nothing.
    m_rewrite->setEnabled(!notes.trimmed().isEmpty() && notes.size() <= notesLimit);
}

void ScheduledDraftRevisionPage::rewrite()
{
    const QString notes = m_notes->text();
    if (m_request || notes.trimmed().isEmpty() || notes.size() > notesLimit)
        return;
    m_error.reset();
    // Set before the coroutine is called, because a QCoro task starts running at once and may
    // finish before the call returns. Set afterwards, the mark could outlast the rewrite and leave
    // the page locked.
    m_request = notes.trimmed();
    refresh();
    QCoro::connect(runRewrite(*m_request), this, [] {});
}

// Takes the notes by value, since the coroutine outlives the caller's expression and clears
// m_request itself. Success and failure are both collected in locals and applied after the await,
// behind a single check that the page still exists.
QCoro::Task<void> ScheduledDraftRevisionPage::runRewrite(QString notes)
{
    QPointer<ScheduledDraftRevisionPage> self(this);
    std::optional<WorkspaceRecord> revised;
    std::optional<QString> failure;
    try {
        // m_model() is called inside the try, so a failure to choose a model ends up on the error
        // line like a failed rewrite. The studio is a local of the coroutine and stays alive
        // across the await.
        const ContentStudio studio(m_navigator.workspace(), false, m_model());
        revised = co_await writing::rewrite(studio, m_draft, notes, QStringList());
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    // The page may have been deleted during the await; from here on no member may be touched
    // unless self still points to it.
    if (!self)
        co_return;
    m_request.reset();
    if (revised) {
        // The notes are cleared only on this path. After a failure the field and m_draft stay as
        // they were, so the writer can try again with the same notes.
        m_draft = *revised;
        m_notes->setText(QString());
        m_recovery->stored();
        if (m_saved)
            m_saved(m_draft);
    } else {
        m_error = failure;
    }
    refresh();
}

// Runs to its end without suspending, so it sets no m_request; it is refused during a rewrite
// because both replace m_draft. If undoRewrite() throws, the assignment does not happen and the
// page keeps the current wording. The typed notes are left alone.
void ScheduledDraftRevisionPage::restore()
{
    if (m_request)
        return;
    try {
        const ContentStudio studio(m_navigator.workspace(), false, m_model());
        m_draft = writing::undoRewrite(studio, m_draft);
        m_error.reset();
        if (m_saved)
            m_saved(m_draft);
    } catch (const std::exception& error) {
        m_error = errorDescription(error);
    }
    refresh();
}

void ScheduledDraftRevisionPage::done()
{
    if (m_request)
        return;
    // The callback captures the navigator and not the page, because closing the route may delete
    // the page.
    Navigator& navigator = m_navigator;
    navigator.navigate([&navigator] { navigator.closeRoute(); });
}

} // namespace quillmere::scheduling
