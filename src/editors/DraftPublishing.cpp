#include "editors/DraftPublishing.h"

#include "base/Error.h"
#include "editors/DraftStudioState.h"
#include "publishing/WorkspaceXArticles.h"
#include "model/SocialPlatform.h"
#include "workspace/ListedRecord.h"
#include "workspace/Workspace.h"
#include "writing/WorkspaceQuotes.h"
#include "workspace/RecordKinds.h"

#include <QPointer>

namespace quillmere::editors {

namespace {

bool manualQuote(const WorkspaceRecord& draft)
{
    const QJsonValue value = draft.fields.value(RecordField::manualQuote);
    return value.isBool() && value.toBool();
}

std::optional<WorkspaceRecord> storedDraft(const DraftStudioState& state)
{
    // Read by its id: a look at this draft never reads the project's others.
    return listedProjectRecordOf(state.workspace(), RecordKind::draft, state.draft().id());
}

// The stored draft as the studio shows it: with the title it shows for an untitled one.
WorkspaceRecord asShown(WorkspaceRecord stored)
{
    stored.setText(RecordField::title, stored.draftTitle());
    return stored;
}

// Whether `stored` and `shown` are one draft apart from its schedule and when it was updated.
bool onlyTheScheduleDiffers(const WorkspaceRecord& stored, const WorkspaceRecord& shown)
{
    QJsonObject left = stored.fields;
    QJsonObject right = shown.fields;
    for (const QLatin1String field : {RecordField::schedule, RecordField::updatedAt}) {
        left.remove(field);
        right.remove(field);
    }
    return stored.kind == shown.kind && left == right;
}

// Stores pending edits; true when the action may go on.
bool saveFirst(DraftStudioState& state, const DraftPublishingHooks& hooks, bool toSchedule = false)
{
    try {
        if (hooks.save)
            hooks.save(toSchedule);
        else
            state.markSaved(state.workspace().save(state.draft()));
    } catch (const std::exception& error) {
        state.workspace().setError(errorDescription(error));
    }
    return !state.isDirty() && !state.workspace().error();
}

} // namespace

bool showsPostNow(const WorkspaceRecord& draft)
{
    return !manualQuote(draft) && draft.platform().has_value();
}

bool showsScheduleButton(const WorkspaceRecord& draft)
{
    return !manualQuote(draft) && !mayAlreadyBeOut(draft.scheduleState());
}

QString scheduleButtonTitle(const WorkspaceRecord& draft)
{
    return holdsASlot(draft.scheduleState()) ? QStringLiteral("View schedule") : QStringLiteral("Ready to schedule");
}

bool scheduleButtonEnabled(const WorkspaceRecord& draft) { return !draft[RecordField::content].trimmed().isEmpty(); }

void openPublishReview(DraftStudioState& state, const DraftPublishingHooks& hooks)
{
    if (state.isDirty() || !storedDraft(state)) {
        if (!saveFirst(state, hooks))
            return;
    }
    try {
        state.workspace().catchUp();
        const std::optional<WorkspaceRecord> stored = storedDraft(state);
        // A publishing attempt writes its outcome into the draft's schedule while the studio shows
        // it: with nothing of the writer's unsaved, the studio takes that in and goes on. Any other
        // change stands in the way: the writer reviews what is stored, not what they last saw.
        if (stored && !state.isDirty() && onlyTheScheduleDiffers(asShown(*stored), state.draft()))
            state.markSaved(asShown(*stored));
        if (!stored || (*stored)[RecordField::updatedAt] != state.draft()[RecordField::updatedAt])
            throw WorkspaceError(QStringLiteral("The draft changed. Reopen it before publishing."));
        QPointer<DraftStudioState> page(&state);
        const QString id = stored->id();
        hooks.reviewPublication(*stored, [page, id](const WorkspaceRecord&) {
            if (!page)
                return;
            const std::optional<WorkspaceRecord> after = storedDraft(*page);
            if (!after || after->id() != id)
                return;
            page->markSaved(asShown(*after));
        });
    } catch (const std::exception& error) {
        state.workspace().setError(errorDescription(error));
    }
}

void readyToSchedule(DraftStudioState& state, const DraftPublishingHooks& hooks)
{
    if (!showsScheduleButton(state.draft()))
        return;
    if (!hooks.save) {
        // Without the page's save the store's save stands in; the schedule gets the stored copy.
        if (saveFirst(state, hooks))
            hooks.showSchedule(state.draft());
        return;
    }
    try {
        hooks.save(true);
    } catch (const std::exception& error) {
        state.workspace().setError(errorDescription(error));
    }
}

void openQuoteInX(DraftStudioState& state, const DraftPublishingHooks& hooks)
{
    if (state.isDirty()) {
        saveFirst(state, hooks);
        if (state.isDirty())
            return;
    }
    try {
        const QUrl link = writing::prepareManualQuote(state.workspace(), state.draft());
        if (const std::optional<WorkspaceRecord> stored = storedDraft(state))
            state.markSaved(*stored);
        if (hooks.openURL)
            hooks.openURL(link);
    } catch (const std::exception& error) {
        state.workspace().setError(errorDescription(error));
    }
}

void createLinkedArticle(DraftStudioState& state, const DraftPublishingHooks& hooks)
{
    if (!saveFirst(state, hooks))
        return;
    try {
        const WorkspaceRecord article = publishing::linkedArticleDraft(state.workspace(), state.draft());
        if (const std::optional<WorkspaceRecord> stored = storedDraft(state))
            state.markSaved(*stored);
        if (hooks.openArticle)
            hooks.openArticle(article, state.draft());
    } catch (const std::exception& error) {
        state.workspace().setError(errorDescription(error));
    }
}

void openAttachedArticle(DraftStudioState& state, const DraftPublishingHooks& hooks, const WorkspaceRecord& article)
{
    if (state.isDirty() || !storedDraft(state)) {
        if (!saveFirst(state, hooks))
            return;
    }
    if (hooks.openArticle)
        hooks.openArticle(article, state.draft());
}

bool offersLinkedArticle(const DraftStudioState& state)
{
    return !state.value(RecordField::content).trimmed().isEmpty() && state.draft().postFormat() != PostFormat::reply;
}

} // namespace quillmere::editors
