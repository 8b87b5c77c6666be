// The schedule page's draft cards: the actions the bar above the list offers for the current card
// and its "More" menu, and what they do (a status recorded, an image made, a link opened, an idea
// reopened, each confirmed where it asks). A newsletter card's Substack actions are in
// ScheduleNewsletterActions.cpp.
#include "scheduling/ui/SchedulePage.h"

#include "base/Error.h"
#include "design/controls/KeptMenuEntries.h"
#include "design/controls/StudioButton.h"
#include "design/controls/StudioFilterMenu.h"
#include "ideas/WorkspaceIdeaReturn.h"
#include "model/SocialPlatform.h"
#include "newsletters/NewsletterStatus.h"
#include "newsletters/Substack.h"
#include "pages/Navigator.h"
#include "platform/PlatformServices.h"
#include "platform/browser/Browser.h"
#include "providers/AgentStatus.h"
#include "providers/WorkspaceAgentConnection.h"
#include "providers/WritingBackEnd.h"
#include "records/WrittenRecords.h"
#include "scheduling/ScheduleListing.h"
#include "scheduling/ScheduleRecords.h"
#include "scheduling/ui/ScheduleCards.h"
#include "scheduling/ui/ScheduleDialogs.h"
#include "scheduling/ui/ScheduledDraftRevisionPage.h"
#include "scheduling/ui/SchedulePageState.h"
#include "views/PostPreviewParts.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "writing/StudioImages.h"
#include "writing/WorkspaceQuotes.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QJsonObject>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace quillmere::scheduling {

namespace {

// The statuses that decide which of a draft card's actions show.
bool backToReady(std::optional<ScheduleStatus> s)
{
    return holdsASlot(s) || s == ScheduleStatus::skipped || s == ScheduleStatus::manual;
}
bool schedulable(std::optional<ScheduleStatus> s)
{
    return s == ScheduleStatus::ready || s == ScheduleStatus::queued || s == ScheduleStatus::failed
        || s == ScheduleStatus::removed;
}
bool skippable(std::optional<ScheduleStatus> s)
{
    return isReadyToSchedule(s) || holdsASlot(s);
}

} // namespace

WorkspaceRecord SchedulePage::update(Workspace& workspace, WorkspaceRecord draft, ScheduleStatus status)
{
    QJsonObject schedule = draft.schedule();
    const QString now = workspaceTimestamp(workspace.now());
    if (status == ScheduleStatus::posted) {
        schedule.insert(RecordField::postedAt, now);
    } else {
        schedule.insert(RecordField::slotAt, QString());
        schedule.insert(QLatin1String("skippedAt"), status == ScheduleStatus::skipped ? now : QString());
    }
    schedule.insert(RecordField::status, rawValue(status));
    schedule.insert(RecordField::error, QString());
    draft.fields.insert(RecordField::schedule, schedule);
    return workspace.save(draft);
}

void SchedulePage::setStatus(const WorkspaceRecord& draft, ScheduleStatus status)
{
    try {
        keepKeyboardAt(keyboardPlace(draft.id()));
        update(m_navigator.workspace(), draft, status);
    } catch (const std::exception& error) {
        m_navigator.workspace().setError(errorDescription(error));
    }
}

std::optional<WorkspaceRecord> SchedulePage::postedDraft(const QString& id) const
{
    std::optional<WorkspaceRecord> record = listedRecord(m_navigator.workspace(), id);
    if (record && record->kind == RecordKind::draft && record->scheduleState() == ScheduleStatus::posted)
        return record;
    return std::nullopt;
}

void SchedulePage::refreshActions()
{
    // An action that goes away with its card (moved, skipped, recorded) hands the keyboard back to
    // the cards rather than to nothing.
    const QPointer<QWidget> had = QApplication::focusWidget();
    const bool inBar = had && m_actions->isAncestorOf(had);
    // A screen reader keeps the controls it was told of: the bar and its buttons, hidden and shown
    // again as the card changes, are announced as new each time they come back, or it never sees them.
    QList<QPointer<QWidget>> hidden;
    if (!m_actions->isVisibleTo(this))
        hidden << m_actions;
    for (QWidget* button : m_actions->findChildren<QWidget*>()) {
        if (!button->isVisibleTo(this))
            hidden << button;
    }
    const auto announceShown = qScopeGuard([this, hidden] {
        for (const QPointer<QWidget>& widget : hidden) {
            if (widget && widget->isVisibleTo(this)) {
                QAccessibleEvent shown(widget.data(), QAccessible::ObjectCreated);
                QAccessible::updateAccessibility(&shown);
            }
        }
    });
    const auto keepFocus = qScopeGuard([this, had, inBar] {
        if (!inBar)
            return;
        if (had && had->isVisibleTo(this) && had->isEnabled())
            had->setFocus(Qt::OtherFocusReason);
        else
            m_list->setFocus(Qt::OtherFocusReason);
    });
    for (QWidget* widget : {static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_postNow),
                            static_cast<QWidget*>(m_chooseTime), static_cast<QWidget*>(m_moveToReady),
                            static_cast<QWidget*>(m_openPost), static_cast<QWidget*>(m_openQuote),
                            static_cast<QWidget*>(m_addLink),
                            static_cast<QWidget*>(m_more)}) {
        widget->setVisible(false);
        widget->setEnabled(true);
    }
    // Read only now: hiding the button that held the focus hands it on to the cards, which choose
    // a card when none is current and refresh the bar for it in the middle of this loop.
    const std::optional<WorkspaceRecord> record = currentRecord();
    const std::optional<CompanionPublication> entry = currentEntry();
    m_actions->setVisible(record || entry);
    m_more->setAccessibleName(record && record->kind == RecordKind::newsletter ? QStringLiteral("Newsletter actions")
                                                                                : QStringLiteral("Post actions"));
    if (entry) {
        m_openPost->setText(QStringLiteral("Open on ") + entry->channelName());
        m_openPost->setVisible(!entry->links.isEmpty());
        m_addLink->setVisible(entry->links.isEmpty() && postedDraft(entry->id).has_value());
        m_more->setVisible(entry->links.size() > 1);
        return;
    }
    if (!record)
        return;
    if (record->kind == RecordKind::newsletter) {
        const std::optional<LongFormState> state = record->longFormState();
        m_edit->setText(isEditable(state) ? QStringLiteral("Edit draft") : QStringLiteral("View newsletter"));
        m_edit->setVisible(true);
        m_chooseTime->setVisible(isEditable(state) || state == LongFormState::scheduled);
        m_more->setVisible(true);
        const bool busy = m_navigator.status<newsletters::NewsletterStatus>().substackBusy();
        m_chooseTime->setEnabled(!busy);
        m_more->setEnabled(!busy);
        return;
    }
    const std::optional<ScheduleStatus> status = record->scheduleState();
    const QJsonValue manualQuote = record->fields.value(RecordField::manualQuote);
    const bool quote = manualQuote.isBool() && manualQuote.toBool();
    // A post that is out, going out, or may be out offers nothing that could send or change it.
    const bool locked = mayAlreadyBeOut(status);
    m_edit->setText(QStringLiteral("Edit draft"));
    m_edit->setVisible(!locked);
    m_postNow->setVisible(!locked && record->offersPostNow());
    m_more->setVisible(!locked);
    m_moveToReady->setVisible(backToReady(status) && !quote);
    m_chooseTime->setVisible(schedulable(status) && !quote);
    m_openPost->setText(QStringLiteral("Open post"));
    const QUrl own(record->schedule().value(RecordField::url).toString(), QUrl::StrictMode);
    m_openPost->setVisible(own.isValid() && own.scheme() == QLatin1String("https") && !own.host().isEmpty()
                           && own.userName().isEmpty() && own.password().isEmpty());
    // Only a draft written from an idea can quote; the others need no look through the records.
    m_openQuote->setVisible(!(*record)[RecordField::ideaId].isEmpty()
                            && writing::quoteComposerURL(m_navigator.workspace(), *record).has_value());
}

void SchedulePage::fillActionsMenu()
{
    // The entries are kept and filled again rather than made anew: a screen reader may still hold
    // the ones of the last opening (the send page opened from one closes itself after its send).
    m_moreEntries->begin();
    const auto add = [this](const QString& title, std::function<void()> action) {
        return m_moreEntries->add(title, title, std::move(action));
    };
    if (const std::optional<CompanionPublication> entry = currentEntry()) {
        for (qsizetype i = 1; i < entry->links.size(); ++i) {
            const QUrl link = entry->links[i];
            add(QStringLiteral("Open follow-up ") + QString::number(i), [this, link] { openLink(link); });
        }
        return;
    }
    const std::optional<WorkspaceRecord> current = currentRecord();
    if (!current)
        return;
    const WorkspaceRecord record = *current;
    if (record.kind == RecordKind::newsletter) {
        using newsletters::Substack;
        const std::optional<LongFormState> state = record.longFormState();
        if (isEditable(state)) {
            QAction* save = add(QStringLiteral("Save to Substack"),
                                [this, record] { runNewsletterAction(record, &Substack::sync); });
            save->setEnabled(substack().selected().has_value() && !record.body().isEmpty());
            add(QStringLiteral("Review & publish\u2026"), [this, record] { beginNewsletterSend(record, false); });
        }
        if (state == LongFormState::scheduled)
            add(QStringLiteral("Cancel schedule\u2026"), [this, record] { askCancelNewsletter(record); });
        if (!record[QLatin1String("remoteId")].isEmpty())
            add(QStringLiteral("Check status"), [this, record] { runNewsletterAction(record, &Substack::refresh); });
        if (state == LongFormState::uncertain)
            add(QStringLiteral("Confirm Substack check\u2026"), [this, record] { askAcknowledgeNewsletter(record); });
        if (const std::optional<QUrl> editor = Substack::editorURL(record))
            add(QStringLiteral("Open in Substack"), [this, link = *editor] { openLink(link); });
        const QString body = record.body();
        add(QStringLiteral("Copy text"), [body] { library::copyPlainText(body); });
        return;
    }
    const std::optional<ScheduleStatus> status = record.scheduleState();
    const bool hasText = !record.body().isEmpty();
    if (hasText)
        add(QStringLiteral("Record as posted\u2026"), [this, record] { askRecordAsPosted(record); });
    // A rewrite needs writing: the cloud connection chosen, or an agent connected.
    const Workspace& workspace = m_navigator.workspace();
    const bool writing = providers::writingAvailable(
        workspace.settings(), agents::agentConnected(workspace, m_navigator.status<agents::AgentStatus>(),
                                                     m_navigator.services().preferences()));
    if (hasText && status != ScheduleStatus::skipped && writing) {
        add(QStringLiteral("Rewrite with notes\u2026"), [this, record] {
            Navigator& navigator = m_navigator;
            m_navigator.showRoute(ScheduledRevisionRoute{
                .draft = record, .saved = [&navigator](const WorkspaceRecord& updated) {
                    if (ScheduleListing::section(updated) == ScheduleSection::ready)
                        navigator.state<SchedulePageState>().setSection(ScheduleSection::ready);
                }});
        });
    }
    if (skippable(status))
        add(QStringLiteral("Skip post"), [this, record] { setStatus(record, ScheduleStatus::skipped); });
    const std::optional<SocialPlatform> platform = record.platform();
    const QString mediaError = record[RecordField::mediaError];
    if ((platform == SocialPlatform::x || platform == SocialPlatform::instagram)
        && (!record.fields.contains(RecordField::image) || !mediaError.isEmpty())) {
        QAction* image = add(mediaError.isEmpty() ? QStringLiteral("Generate image") : QStringLiteral("Retry image"),
                             [this, record] { generateImage(record); });
        image->setEnabled(!m_generatingImages.contains(record.id()));
    }
    const QString ideaID = record[RecordField::ideaId];
    if (!ideaID.isEmpty())
        if (const std::optional<WorkspaceRecord> idea = listedRecord(m_navigator.workspace(), ideaID);
            idea && idea->kind == RecordKind::idea && idea->ideaStage() == IdeaStage::picked)
            add(QStringLiteral("Reopen source idea\u2026"), [this, record] { askReturnIdea(record); });
}

void SchedulePage::generateImage(const WorkspaceRecord& draft)
{
    if (m_generatingImages.contains(draft.id()))
        return;
    m_generatingImages.insert(draft.id());
    followGeneratingImages();
    QCoro::connect(runImageGeneration(draft), this, [] {});
}

QCoro::Task<void> SchedulePage::runImageGeneration(WorkspaceRecord draft)
{
    QPointer<SchedulePage> self(this);
    Workspace& workspace = m_navigator.workspace();
    const QString id = draft.id();
    const QString prompt = draft[RecordField::imagePrompt];
    std::optional<QString> failure;
    try {
        // The workspace's own writing back end with its default model; the pipeline stores the
        // image on the draft.
        const WritingModel model =
            providers::chooseWritingModel(workspace, providers::writingServices(m_navigator.services()));
        const ContentStudio studio(workspace, false, model);
        co_await writing::makeImage(studio, draft, prompt);
    } catch (const std::exception& error) {
        failure = errorDescription(error);
    }
    if (failure)
        workspace.setError(*failure);
    if (!self)
        co_return;
    m_generatingImages.remove(id);
    followGeneratingImages();
}

void SchedulePage::followGeneratingImages()
{
    m_model->setGeneratingImages(m_generatingImages);
    if (m_generatingImages.isEmpty())
        m_progress->stop();
    else if (!m_progress->isActive())
        m_progress->start();
}

void SchedulePage::openCurrent()
{
    if (const std::optional<CompanionPublication> entry = currentEntry()) {
        if (!entry->links.isEmpty())
            openLink(entry->links.first());
        return;
    }
    const std::optional<WorkspaceRecord> record = currentRecord();
    if (!record)
        return;
    Navigator& navigator = m_navigator;
    const WorkspaceRecord shown = *record;
    m_navigator.navigate([&navigator, shown] { navigator.open(shown); });
}

void SchedulePage::openLink(const QUrl& link)
{
    // Post links go to the browser only as https.
    if (link.isValid() && link.scheme() == QLatin1String("https") && !link.host().isEmpty())
        m_navigator.services().browser().open(link);
}

void SchedulePage::askRecordAsPosted(const WorkspaceRecord& draft)
{
    m_confirm = askToConfirm(this, m_navigator.workspace(), QStringLiteral("schedule.recordAsPosted"), QStringLiteral("Record this post as published?"),
            QStringLiteral("Use this for \u201c") + draft.title()
                + QStringLiteral("\u201d after you\u2019ve published it yourself."),
            QStringLiteral("Record as posted"), [this, draft] {
                // The keyboard carries on from the post just recorded, on the tab it moved to, once
                // the box has gone and the window has its focus back.
                keepKeyboardAt(keyboardPlace(draft.id()));
                update(m_navigator.workspace(), draft, ScheduleStatus::posted);
                setTab(ScheduleSection::history);
            });
}

void SchedulePage::askPostLink(const WorkspaceRecord& draft)
{
    m_linkDialog = askForPostLink(this, m_navigator.workspace(), draft);
}

void SchedulePage::askReturnIdea(const WorkspaceRecord& draft)
{
    Workspace& workspace = m_navigator.workspace();
    ideas::IdeaReturnPlan plan;
    try {
        plan = ideas::reviewIdeaReturn(workspace, draft);
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
        return;
    }
    m_confirm = askToConfirm(this, workspace, QStringLiteral("schedule.returnIdea"), QStringLiteral("Return this idea to the queue?"),
            QStringLiteral("\u201c") + plan.ideaTitle
                + QStringLiteral("\u201d will appear in Open. Its drafts and publishing history stay saved."),
            QStringLiteral("Reopen idea"), [this, plan] { ideas::returnToIdeas(m_navigator.workspace(), plan); });
}

} // namespace quillmere::scheduling
