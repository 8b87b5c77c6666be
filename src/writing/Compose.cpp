/*
 * Turns a draft's brief into stored wording with one request to the studio's model. The draft is
 * first checked against its stored copy, the trash and the rules for its platform and format; then
 * its project, chosen sources and reply target are gathered into the request's context. The answer
 * is split or measured according to the format, written into a copy of the caller's draft and
 * saved. Because other work can change the workspace while the model is answering, cancellation
 * and the draft's existence are checked again after the wait. An image, when asked for, comes
 * last, so that its failure leaves the saved text in place.
 */
#include "writing/Compose.h"

#include "base/Json.h"
#include "base/UnicodeText.h"
#include "model/XThreadText.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"
#include "writing/PostHashtags.h"
#include "research/ResearchEvidence.h"
#include "writing/StudioImages.h"
#include "social/x/XIdeaDraftSplitter.h"

#include <QJsonArray>
#include <QSet>

namespace quillmere::writing {

namespace {

const QString staleError = QStringLiteral("Open the latest editable draft before generating new wording.");
const QString unsupportedError =
    QStringLiteral("Choose a supported platform and format and enter a writing brief.");

std::optional<WorkspaceRecord> storedDraft(const Workspace& workspace, const QString& id)
{
    return listedRecordOf(workspace, RecordKind::draft, id);
}

// Whether the item of this kind and id is in Trash; before the lists are read, the stored record
// tells, so that the check never reads them.
bool inTrash(const Workspace& workspace, const WorkspaceRecord& item)
{
    // A stored record that is absent or of another kind answers false at once. Only a failed read
    // falls through to the trashed list below.
    if (!workspace.recordsRead()) {
        try {
            const std::optional<WorkspaceRecord> stored = workspace.storedRecord(item.id());
            return stored && stored->kind == item.kind && Workspace::isInTrash(*stored);
        } catch (const std::exception&) {
            // A read the store refuses is left to the lists, which report what they meet.
        }
    }
    const QList<WorkspaceRecord>& trashed = workspace.trashedRecords();
    return std::any_of(trashed.cbegin(), trashed.cend(),
                       [&](const WorkspaceRecord& record) { return record.kind == item.kind && record.id() == item.id(); });
}

// The reply target: only an object whose values are all text counts.
std::optional<QJsonObject> replyTarget(const WorkspaceRecord& draft)
{
    return json::textObject(draft.fields.value(RecordField::replyTo));
}

// Expects the brief already trimmed, since only its emptiness is tested. A reply is judged by its
// target's text and may have an empty brief; every other format needs one. The size limits are
// inclusive: a brief of 10,000 UTF-16 units passes and one of 10,001 does not.
bool supported(std::optional<SocialPlatform> platform, std::optional<PostFormat> format, const QString& brief,
               const QString& tone, const std::optional<QJsonObject>& replyTo)
{
    if (!platform || !format)
        return false;
    if (isXOnly(format) && platform != SocialPlatform::x)
        return false;
    if (format == PostFormat::video && platform != SocialPlatform::tiktok)
        return false;
    if (brief.size() > 10'000 || tone.size() > 100)
        return false;
    if (format == PostFormat::reply)
        return replyTo && !replyTo->value(RecordField::text).toString().trimmed().isEmpty();
    return !brief.isEmpty();
}

QStringList textList(const QJsonValue& value)
{
    QStringList result;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isString())
            result << item.toString();
    }
    return result;
}

// Entries of {url, text} strings; anything else reads as none.
QJsonArray linkCallsToAction(const QJsonValue& value)
{
    // Each entry of the array yields one object, even when nothing in it is kept, so positions
    // stay aligned with the answer. For example, an entry whose url is text and whose text is a
    // number keeps only the url, and a bare number becomes an empty object.
    QJsonArray result;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonObject entry = item.toObject();
        QJsonObject kept;
        for (const QString& key : {QStringLiteral("url"), QStringLiteral("text")}) {
            if (entry.value(key).isString())
                kept.insert(key, entry.value(key));
        }
        result.append(kept);
    }
    return result;
}

} // namespace

// Sets only the two hooks that are empty by default; makeImage keeps the maker given by its member
// initializer.
DraftFinishing DraftFinishing::standard()
{
    DraftFinishing finishing;
    finishing.withHashtags = [](const QString& text, const QString& platform, const QString& format) {
        return post_hashtags::join(text, post_hashtags::suggestions(text, platform, format));
    };
    finishing.citedEvidence = [](const ContentStudio& studio, const WorkspaceRecord& idea) {
        return research::citedEvidence(studio, idea);
    };
    return finishing;
}

// The draft and the hooks are taken by value, so they live in the coroutine across its waits. The
// studio is held by reference and must outlive the returned task.
QCoro::Task<ComposeResult> compose(const ContentStudio& studio, WorkspaceRecord draft, bool withImage,
                                   std::function<void(const WorkspaceRecord&)> textSaved, DraftFinishing finishing)
{
    Workspace& workspace = studio.workspace();
    studio.throwIfCancelled();
    workspace.catchUp();

    const QString platform = draft[RecordField::platform];
    const QString format = draft[RecordField::format];
    const std::optional<SocialPlatform> knownPlatform = draft.platform();
    const std::optional<PostFormat> knownFormat = draft.postFormat();
    const QString brief = draft[RecordField::brief].trimmed();
    const QString tone = draft[RecordField::tone];
    const std::optional<QJsonObject> replyTo = replyTarget(draft);

    // Empty for a draft that was never stored, which is allowed: the comparison below is then
    // skipped, and the final save does not require the draft to exist.
    const std::optional<WorkspaceRecord> stored = storedDraft(workspace, draft.id());
    if (draft.kind != RecordKind::draft || isOnItsWayOut(draft.scheduleState()))
        throw WorkspaceError(staleError);
    // The caller's copy must carry the same update stamp as the stored one; otherwise saving it
    // later would overwrite a newer edit.
    if (stored && (stored->fields.value(RecordField::updatedAt) != draft.fields.value(RecordField::updatedAt)
                   || isOnItsWayOut(stored->scheduleState())))
        throw WorkspaceError(staleError);
    // A draft in Trash is not among the records, but it is not editable either.
    if (inTrash(workspace, draft))
        throw WorkspaceError(staleError);
    const bool existedAtStart = stored.has_value();

    // Past this check the platform and format are known, and a reply has a target with text, which
    // the dereferences of replyTo below rely on.
    if (!supported(knownPlatform, knownFormat, brief, tone, replyTo))
        throw WorkspaceError(unsupportedError);

    const QString projectID = draft.projectID();
    QJsonObject context{{QStringLiteral("project"), studio.projectContext(projectID)}};
    const QJsonValue sourceIDsValue = draft.fields.value(RecordField::sourceIds);
    const QStringList sourceIDs = textList(sourceIDsValue);
    const QSet<QString> wanted(sourceIDs.cbegin(), sourceIDs.cend());
    QJsonArray evidence;
    QJsonArray usedSources;
    // The chosen references are read by their ids, in the lists' order (newest row first).
    for (const WorkspaceRecord& record : listedRecordsWithIDs(workspace, sourceIDs)) {
        // Counts accepted references only, so records skipped below do not use up one of the six
        // places.
        if (evidence.size() == 6)
            break;
        if (record.kind != RecordKind::source || record.projectID() != projectID || !wanted.contains(record.id()))
            continue;
        evidence.append(QJsonObject{
            {QStringLiteral("title"), record.title()},
            {QStringLiteral("text"), unicodeText::leadingCharacters(record[RecordField::text], 3'000)},
            {QStringLiteral("url"), record[RecordField::url]},
        });
        // Records what actually went into the request; this list replaces the draft's source ids
        // when it is saved.
        usedSources.append(record.id());
    }
    context.insert(QStringLiteral("platform"), draft.fields.value(RecordField::platform));
    context.insert(QStringLiteral("brief"), brief);
    context.insert(QStringLiteral("tone"), draft.fields.value(RecordField::tone));
    context.insert(QStringLiteral("format"), draft.fields.value(RecordField::format));
    context.insert(QStringLiteral("evidence"), evidence);

    // An X draft that came from an idea, in a format that is also a post style, has its answer
    // split into an opening and replies instead of being measured as it stands.
    const bool ideaPath = knownPlatform == SocialPlatform::x && !draft[RecordField::ideaId].isEmpty()
                          && fromRaw<XPostStyle>(format).has_value();
    const QStringList ideaLinks = ideaPath ? social::xIdeaLinks(brief) : QStringList();
    if (!ideaLinks.isEmpty())
        context.insert(QStringLiteral("ideaLinks"), QJsonArray::fromStringList(ideaLinks));
    if (knownFormat == PostFormat::reply) {
        if (replyTo->value(RecordField::text).toString().size() > 25'000)
            throw WorkspaceError(QStringLiteral("The X post is too long."));
        context.insert(QStringLiteral("replyingTo"), *replyTo);
    }

    // Read before the wait, so the saved draft names the model as it stood when the request was
    // made.
    const QString provider = studio.model().provider;
    const QString modelName = studio.model().name;
    const QJsonObject answer = co_await studio.model().draft(context, format, studio.cancellation());
    studio.throwIfCancelled();
    const QString content = ContentStudio::text(answer.value(QStringLiteral("content")), QStringLiteral("Post text"), 40'000);

    const QJsonValue longValue = draft.fields.value(RecordField::longPost);
    // Only a JSON true counts; a text value such as "true" reads as false.
    const bool longPost = longValue.isBool() && longValue.toBool();
    QString text;
    QString newFormat = format;
    if (ideaPath) {
        QString opening = content;
        QStringList replies;
        // A post, or a followup whose brief has links, hands the whole answer over as the opening.
        // Other formats are cut into posts first: three posts give the first as the opening and
        // the other two as replies, and no posts give an empty opening.
        if (!(knownFormat == PostFormat::post || (knownFormat == PostFormat::followup && !ideaLinks.isEmpty()))) {
            replies = XThreadText::posts(content);
            opening = replies.isEmpty() ? QString() : replies.takeFirst();
        }
        const social::XIdeaDraftResult split = social::separateXIdeaDraft(
            opening, replies, ideaLinks, linkCallsToAction(answer.value(QStringLiteral("linkCallsToAction"))), longPost);
        text = split.text;
        // A thread stays a thread however the split came out; the other formats take the one the
        // splitter settled on, which may differ from what was asked for.
        newFormat = knownFormat == PostFormat::thread ? format : split.format;
    } else if (isThreadLike(knownFormat)) {
        if (!XThreadText::valid(content, format, 280))
            throw WorkspaceError(QStringLiteral(
                "The generated replies exceeded X\u2019s limits. Try again with a shorter brief."));
        text = content;
    } else {
        // One post or caption: held to its platform's limit here, like every other path, rather than
        // stored over it.
        const int limit = ContentStudio::postLimit(platform, longPost && knownPlatform == SocialPlatform::x);
        const qsizetype length = knownPlatform == SocialPlatform::x ? XThreadText::weight(content) : content.size();
        if (length > limit)
            throw WorkspaceError(QStringLiteral("Post text must contain up to %1 characters.").arg(limit));
        text = content;
    }

    QString title = answer.value(QStringLiteral("title")).toString();
    if (knownFormat == PostFormat::reply && title.trimmed().isEmpty())
        title = QStringLiteral("Reply draft");

    // Built from the caller's draft, not the stored copy, so edits the caller has not saved yet
    // are stored together with the new wording.
    WorkspaceRecord updated = draft;
    json::ObjectText& fields = updated.fields;
    fields.insert(RecordField::title, title);
    fields.insert(RecordField::format, newFormat);
    fields.insert(RecordField::content,
                  finishing.withHashtags ? finishing.withHashtags(text, platform, newFormat) : text);
    // The title is set a second time because draftTitle() reads the record itself, so the
    // generated title, format and content must already be in place. The result is cut to 100
    // characters.
    fields.insert(RecordField::title, unicodeText::leadingCharacters(updated.draftTitle(), 100));
    fields.insert(RecordField::status, QStringLiteral("draft"));
    fields.insert(RecordField::brief, brief);
    fields.insert(RecordField::provider, provider);
    fields.insert(RecordField::model, modelName);
    fields.remove(RecordField::mobileGenerationPending);
    fields.remove(RecordField::generationError);
    const QString imagePrompt = unicodeText::leadingCharacters(answer.value(QStringLiteral("imagePrompt")).toString(), 2'000);
    // An answer without an image prompt leaves the draft's earlier prompt in its fields, but the
    // image step below is still given the empty one.
    if (!imagePrompt.isEmpty())
        fields.insert(RecordField::imagePrompt, imagePrompt);
    // With eight usable references chosen, only the six sent are kept. A draft that named none
    // keeps its field as it was.
    if (!sourceIDs.isEmpty())
        fields.insert(RecordField::sourceIds, usedSources);
    updated.prepareDraftForSave();

    const WorkspaceRecord saved = studio.save([&] {
        // A draft that was stored at the start but is no longer listed was removed during the
        // wait, and saving would bring it back. One that was new at the start skips this test.
        if (existedAtStart && !storedDraft(workspace, draft.id()))
            throw WorkspaceError(QStringLiteral("This draft was removed while the text was being generated."));
        return workspace.save(updated);
    });
    // Runs before any image work, so the caller can show the text while the picture is still being
    // made.
    if (textSaved)
        textSaved(saved);

    if (!withImage)
        co_return ComposeResult{saved, std::nullopt};
    try {
        WorkspaceRecord withPicture = co_await finishing.makeImage(studio, saved, imagePrompt);
        co_return ComposeResult{std::move(withPicture), std::nullopt};
    } catch (const std::exception& failure) {
        // The text is already stored, so a failed image is reported beside the saved draft instead
        // of failing the whole operation.
        co_return ComposeResult{saved, errorDescription(failure)};
    }
}

} // namespace quillmere::writing
