/*
 * Decides when the draft studio may write and runs the writing as coroutine tasks handed to
 * runGeneration. An action first resolves its back end through modelForAction, copies what it
 * needs from the page, and then awaits the studio. The page can be destroyed during an await, so
 * tasks hold it through a QPointer and test it, together with the token, before writing results
 * back. Finished texts reach the page through markSaved, while edits such as references and a
 * fetched reply target go through editDraft and leave it dirty.
 */
#include "editors/DraftGeneration.h"

#include "editors/DraftImageGeneration.h"
#include "editors/DraftStudioState.h"
#include "workspace/Workspace.h"
#include "writing/Compose.h"
#include "writing/Rewrite.h"
#include "providers/StudioChatAgent.h"
#include "providers/WritingBackEnd.h"
#include "workspace/RecordKinds.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace quillmere::editors {

namespace {

bool blank(const QString& text) { return text.trimmed().isEmpty(); }

} // namespace

std::optional<WritingModel> modelForAction(DraftStudioState& state, const ModelChoice& model)
{
    // The error is reported here so that callers can simply return on an empty result.
    if (!model)
        state.workspace().setError(QStringLiteral("Choose how Quillmere writes in Settings → AI agents."));
    return model;
}

QStringList voiceOptions(const QString& tone)
{
    QStringList options{QString(), QStringLiteral("Plainspoken"), QStringLiteral("Curious"), QStringLiteral("Opinionated"),
                        QStringLiteral("Technical"), QStringLiteral("Warm"), QStringLiteral("Wry"), QStringLiteral("Witty")};
    // A tone outside the list is appended so that a selector can still show the draft's current
    // value. With "Dry" the list has nine entries and "Dry" is last; with "Warm" or an empty tone
    // it stays at eight.
    if (!options.contains(tone))
        options << tone;
    return options;
}

QString voiceLabel(const QString& tone) { return tone.isEmpty() ? QStringLiteral("My saved voice") : tone; }

bool writesThroughApi(const QJsonObject& settings)
{
    return providers::studioWritingConnection(settings) == providers::StudioWritingConnection::api;
}

namespace {

StudioChatAgent writingAgentOf(const QJsonObject& settings)
{
    // A missing or unknown agent name falls back to codex, so the title and the mark have an agent
    // to show.
    return fromRaw<StudioChatAgent>(settings.value(QStringLiteral("studioWritingAgent")).toString()).value_or(StudioChatAgent::codex);
}

QString providerOf(const QJsonObject& settings)
{
    const QString provider = settings.value(QStringLiteral("provider")).toString();
    // A missing or unrecognised provider counts as anthropic. generationButtonTitle has the same
    // fallback in its own branches, so a new provider has to be added in both places or the mark
    // and the title will disagree.
    return provider == QLatin1String("openai") || provider == QLatin1String("gemini") ? provider : QStringLiteral("anthropic");
}

} // namespace

std::optional<QString> generationButtonMark(const QJsonObject& settings)
{
    if (writesThroughApi(settings))
        return providerOf(settings);
    // Reached when the settings do not write through the API, so a stored council mode has no
    // effect on the mark while the API is in use. The title tests in the same order.
    if (settings.value(QStringLiteral("writingMode")).toString() == QLatin1String("council"))
        return std::nullopt;
    return rawValue(writingAgentOf(settings));
}

QString generationButtonTitle(const QJsonObject& settings)
{
    if (writesThroughApi(settings)) {
        const QString provider = settings.value(QStringLiteral("provider")).toString();
        if (provider == QLatin1String("openai"))
            return QStringLiteral("Generate with OpenAI");
        if (provider == QLatin1String("gemini"))
            return QStringLiteral("Generate with Gemini");
        return QStringLiteral("Generate with Anthropic");
    }
    if (settings.value(QStringLiteral("writingMode")).toString() == QLatin1String("council"))
        return QStringLiteral("Generate with agent council");
    return QStringLiteral("Generate with ") + studio_chat_agent::displayName(writingAgentOf(settings));
}

bool canGenerateDraft(const DraftStudioState& state)
{
    if (isOnItsWayOut(state.draft().scheduleState()))
        return false;
    // A reply is drafted from the post it answers, so it needs that post's text and does not need
    // a brief.
    if (state.draft().postFormat() == PostFormat::reply)
        return !blank(state.replyValue(RecordField::text));
    return !blank(state.value(RecordField::brief));
}

bool generationButtonEnabled(const DraftStudioState& state)
{
    if (!canGenerateDraft(state))
        return false;
    // Writing through the API stays possible while the draft holds a slot in the schedule; without
    // the API the slot disables the button.
    return writesThroughApi(state.workspace().settings()) || !holdsASlot(state.draft().scheduleState());
}

// The white space test trims, but the length is that of the untrimmed notes in UTF-16 units. 3,999
// letters and two trailing spaces make 4,001 and are refused.
bool canRewrite(const QString& notes) { return !blank(notes) && notes.size() <= revisionNotesLimit; }

bool toggleReference(DraftStudioState& state, const QString& id, bool on)
{
    // The limit stops new ids alone. With six selected, a seventh returns false and leaves the
    // draft untouched, while switching on one of the six again passes.
    if (on && !state.selectedSources.contains(id) && state.selectedSources.size() >= referenceLimit)
        return false;
    if (on)
        state.selectedSources.insert(id);
    else
        state.selectedSources.remove(id);
    QStringList ids(state.selectedSources.cbegin(), state.selectedSources.cend());
    // The set has no defined order. Sorting makes the same selection give the same array, whatever
    // order the references were picked in.
    ids.sort();
    WorkspaceRecord next = state.draft();
    next.fields.insert(RecordField::sourceIds, QJsonArray::fromStringList(ids));
    editDraft(state, next);
    return on;
}

QString referencesValue(const DraftStudioState& state)
{
    return QStringLiteral("References (%1 selected)").arg(state.selectedSources.size());
}

// The title is written back with its own value purely to set the dirty mark; replaceDraft then
// overwrites the whole copy, so the content of that first write does not matter.
void editDraft(DraftStudioState& state, WorkspaceRecord next)
{
    // The state marks dirty only through its bindings: one binding write, then the whole copy.
    if (!state.isDirty())
        state.setValue(RecordField::title, state.value(RecordField::title));
    state.replaceDraft(std::move(next));
}

void generateDraft(DraftStudioState& state, ModelChoice model)
{
    const std::optional<WritingModel> found = modelForAction(state, model);
    if (!found)
        return;
    const WritingModel chosen = *found;
    const QString status = QStringLiteral("Writing with ") + chosen.name + QChar(0x2026);
    // The pointer turns null when the page is destroyed, which a captured reference could not
    // show.
    QPointer<DraftStudioState> page(&state);
    state.runGeneration(status, [page, chosen, draft = state.draft()](CancellationToken token) -> QCoro::Task<void> {
        const ContentStudio studio(page->workspace(), false, chosen, token);
        // Passed to compose to take over a stored record before compose has returned. The
        // selection is rebuilt from the record's sourceIds, so the reference toggles match what
        // was stored and not what was picked earlier.
        auto textSaved = [page](const WorkspaceRecord& stored) {
            if (!page)
                return;
            page->selectedSources.clear();
            for (const QString& id : stored.fields.value(RecordField::sourceIds).toVariant().toStringList())
                page->selectedSources.insert(id);
            page->markSaved(stored);
        };
        // The studio's own finishing, as everywhere else the studio composes: a caption gains its
        // hashtags. No image is asked for here; the image prompt follows below.
        writing::ComposeResult result =
            co_await writing::compose(studio, draft, false, textSaved, writing::DraftFinishing::standard());
        if (!page || token.isCancelled())
            co_return;
        // The page takes the new draft before the image prompt is prepared, because
        // imagePromptRequest reads the post text from the page; in the other order the prompt
        // would describe the old text.
        page->markSaved(result.draft);
        const bool wantsImage = page->mediaChoice == DraftMediaKind::image
            || result.draft.postFormat() == PostFormat::image;
        if (wantsImage) {
            co_await prepareImagePrompt(*page, studio, false);
            if (!page || token.isCancelled())
                co_return;
            // prepareImagePrompt changes the working copy and does not store it, so the draft is
            // saved a second time to keep the prompt.
            page->markSaved(page->workspace().save(page->draft()));
        }
        page->workspace().setNotice(QStringLiteral("Draft saved"));
    });
}

void fetchReplyTarget(DraftStudioState& state, ReplyFetcher fetch)
{
    // The whole replyTo object is kept as a snapshot, so a change to its text or author during the
    // fetch is noticed as well as a new link.
    const QJsonObject before = state.draft().fields.value(RecordField::replyTo).toObject();
    const QString link = before.value(RecordField::url).toString();
    if (link.isEmpty() || !fetch)
        return;
    QPointer<DraftStudioState> page(&state);
    state.runGeneration(QStringLiteral("Generating…"), [page, before, link, fetch](CancellationToken token) -> QCoro::Task<void> {
        const social::XPost post = co_await fetch(link, token);
        if (!page || token.isCancelled())
            co_return;
        // The fetched post belongs to the link as it was at the start. If the format or the target
        // has changed since, storing it would overwrite the writer's newer choice, so the task
        // throws instead.
        if (page->draft().postFormat() != PostFormat::reply
            || page->draft().fields.value(RecordField::replyTo).toObject() != before)
            throw WorkspaceError(QStringLiteral("The reply target changed while fetching. Review it and try again."));
        WorkspaceRecord next = page->draft();
        next.fields.insert(RecordField::replyTo, QJsonObject{{RecordField::text, post.text},
                                                                  {RecordField::author, post.author},
                                                                  {RecordField::url, post.url}});
        editDraft(*page, next);
    });
}

void rewriteDraft(DraftStudioState& state, ModelChoice model)
{
    if (!canRewrite(state.rewriteNotes))
        return;
    const std::optional<WritingModel> found = modelForAction(state, model);
    if (!found)
        return;
    const WritingModel chosen = *found;
    QPointer<DraftStudioState> page(&state);
    // Draft and notes are captured by value, so edits made on the page during the rewrite do not
    // change what is being rewritten.
    state.runGeneration(QStringLiteral("Generating…"),
                        [page, chosen, draft = state.draft(), notes = state.rewriteNotes](CancellationToken token) -> QCoro::Task<void> {
                            const ContentStudio studio(page->workspace(), false, chosen, token);
                            WorkspaceRecord stored = co_await writing::rewrite(studio, draft, notes);
                            if (!page || token.isCancelled())
                                co_return;
                            // Cleared after success alone: a failed or cancelled rewrite leaves
                            // the notes in place for another try.
                            page->rewriteNotes.clear();
                            page->markSaved(std::move(stored));
                        });
}

void restoreEarlierWording(DraftStudioState& state, ModelChoice model)
{
    const std::optional<WritingModel> found = modelForAction(state, model);
    if (!found)
        return;
    // This runs directly and not inside runGeneration, so exceptions are caught here and turned
    // into the workspace's error.
    try {
        const ContentStudio studio(state.workspace(), false, *found);
        state.markSaved(writing::undoRewrite(studio, state.draft()));
    } catch (const std::exception& error) {
        state.workspace().setError(errorDescription(error));
    }
}

} // namespace quillmere::editors
