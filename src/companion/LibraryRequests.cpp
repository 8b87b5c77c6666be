/*
 * Carries out the requests a phone sends that go beyond ordinary library changes: publishing a
 * quick X post, making an idea image, building a draft around an attachment and drafting posts
 * from an idea. These four run inside answering, which turns a thrown failure into a sentence in
 * the Result. The lower-case change id ties repeats together: it becomes the id of the X or media
 * draft, or is looked up in a list on the idea, so a request already done is answered without new
 * work. Writing a waiting X draft is separate: it answers no change and reports failure on the
 * draft or in CompanionStatus.
 */
#include "companion/LibraryRequests.h"

#include "base/Json.h"
#include "base/Logging.h"
#include "companion/CompanionStatus.h"
#include "companion/LibraryChanges.h"
#include "media/VideoAttachments.h"
#include "media/WorkspaceMedia.h"
#include "model/PlatformName.h"
#include "providers/ContentStudio.h"
#include "publishing/PublisherFactory.h"
#include "publishing/SocialPublisher.h"
#include "publishing/WorkspacePublications.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"
#include "writing/Compose.h"
#include "writing/DevelopIdea.h"
#include "writing/StudioImages.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

namespace quillmere::companion {

namespace {

using Change = CompanionLibrary::Change;
using Result = CompanionLibrary::Result;

const QString ideaChanged = QStringLiteral("This idea changed on your computer. Reopen it before trying again.");
const QString mediaRefused = QStringLiteral("Choose an existing project and a supported attachment.");
const QString mediaIdeaMissing = QStringLiteral("Open the saved idea in this project before starting a media draft.");
const QString noWritingAgent =
    QStringLiteral("Enable agent access in Quillmere → Settings → AI agents on your computer, then try again.");
// Ends in a space because the failure's own sentence is appended to it before being stored on the
// draft.
const QString generationFailed = QStringLiteral("This computer couldn’t generate this draft. ");
const QString quickXInvalid = QStringLiteral("Choose a project and write one X post of up to 280 characters.");
const QString requestFailed = QStringLiteral("This request couldn’t be carried out on this computer. Try again later.");

// Leaving `error` out means the request is done, or was done before; a sentence in it means
// refused or failed. The change's id is copied so the answer can be matched to its request.
Result answered(const Change& change, std::optional<QString> error = std::nullopt)
{
    Result result;
    result.id = change.id;
    result.error = std::move(error);
    return result;
}

// Each record a request names is read by its id, out of the trash or in it, as the lists hold it.
bool knownRecord(const Workspace& workspace, const QString& id) { return shownRecordWithID(workspace, id).has_value(); }

bool deletedForGood(const Workspace& workspace, const QString& id)
{
    // A setting that doesn't read as a list of strings counts as an empty list, so nothing is then
    // taken as deleted.
    return json::strings(workspace.settings().value(libraryDeletedIDsKey)).value_or(QStringList()).contains(id);
}

// Whether the idea, in Trash or not, lists the request id under `key`.
bool ideaListsRequest(const Workspace& workspace, const QString& ideaID, const QString& key, const QString& request)
{
    // Looks in Trash too, so a finished request still counts as done after its idea was thrown
    // away.
    const std::optional<WorkspaceRecord> idea = shownRecordWithID(workspace, ideaID);
    return idea && json::strings(idea->fields.value(key)).value_or(QStringList()).contains(request);
}

// The open draft idea the phone saw: not in Trash, still a draft, and not changed since.
std::optional<WorkspaceRecord> ideaAsSeen(const Workspace& workspace, const Change& change)
{
    // Only an exact match of `updatedAt` with the revision the phone sent passes; an edit here,
    // however small, makes the phone reopen the idea.
    const std::optional<WorkspaceRecord> idea = listedRecordWithID(workspace, change.itemID);
    if (!idea || idea->kind != RecordKind::idea || idea->ideaStage() != IdeaStage::draft
        || (*idea)[RecordField::updatedAt] != change.revision)
        return std::nullopt;
    return *idea;
}

// The answer an idea request gets without any work: refused (`invalid`) when it is not valid or
// lacks its marker, done when the idea lists its id under `listKey`, refused when the idea changed
// since the phone saw it. Nothing, with `idea` set, when the work is to be done.
std::optional<Result> ideaRequestAnswer(const Workspace& workspace, const Change& change, bool marked,
                                        const QString& invalid, const QString& listKey,
                                        std::optional<WorkspaceRecord>* idea)
{
    // The order of the three checks matters. An already listed request is answered as done before
    // the revision is compared; the other way round, a repeat would be refused as soon as the idea
    // had been changed or moved to Trash after the first run.
    if (!change.valid() || !marked)
        return answered(change, invalid);
    if (ideaListsRequest(workspace, change.itemID, listKey, changeIDText(change.id)))
        return answered(change);
    *idea = ideaAsSeen(workspace, change);
    if (!*idea)
        return answered(change, ideaChanged);
    return std::nullopt;
}

bool projectExists(const Workspace& workspace, const QString& id)
{
    const QList<WorkspaceRecord> projects = workspace.projects();
    return std::any_of(projects.cbegin(), projects.cend(), [&](const WorkspaceRecord& p) { return p.id() == id; });
}

// Runs `body`, answering its failure with our sentence.
template <typename Body>
QCoro::Task<Result> answering(const Change& change, Body body)
{
    // `body` is a parameter, so this coroutine's frame holds it while it is suspended. The lambdas
    // passed in capture by reference, which works because the calling coroutine owns the `change`
    // it took by value and stays suspended on this await. The workspace and services are plain
    // references and must outlive the whole task.
    std::exception_ptr failure;
    try {
        co_return co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    const QString sentence = companionSentence(failure, requestFailed);
    qCWarning(logCompanion) << "A companion request failed:" << sentence;
    co_return answered(change, sentence);
}

// The address of a published post: the `url` of its publication's first step.
std::optional<QString> publicationURL(const WorkspaceRecord& publication)
{
    // A missing or non-array `steps` reads as an empty array, and a first step that isn't an
    // object has no `url`; either way there is no address, and the post is still answered as
    // published.
    const QJsonArray steps = publication.fields.value(RecordField::steps).toArray();
    if (steps.isEmpty())
        return std::nullopt;
    const QJsonValue url = steps.first().toObject().value(RecordField::url);
    return url.isString() ? std::optional<QString>(url.toString()) : std::nullopt;
}

} // namespace

// Tests the markers in a fixed order and the first one present wins: a change with both an X
// account key and a media draft is a quick X post. No marker gives nothing, which means an
// ordinary change.
std::optional<LibraryRequestKind> libraryRequestKind(const Change& change)
{
    if (change.quickXAccountKey)
        return LibraryRequestKind::quickX;
    if (change.ideaImagePrompt)
        return LibraryRequestKind::ideaImage;
    if (change.mediaDraft)
        return LibraryRequestKind::mediaDraft;
    if (change.ideaDraftPlatforms)
        return LibraryRequestKind::ideaDrafts;
    return std::nullopt;
}

// Rethrows the stored failure to find its type: an Error carries a message fit for the phone,
// anything else gets `general`, so the text of a foreign exception never reaches the phone.
// `failure` must hold an exception, since rethrowing a null pointer is undefined.
QString companionSentence(const std::exception_ptr& failure, const QString& general)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.message();
    } catch (...) {
        return general;
    }
}

QString unreadableAttachmentSentence()
{
    return QStringLiteral("This attachment could not be read. Choose the file again on your device.");
}

// The draft is saved under the request id before anything is published, so a repeat after a failed
// publish finds that draft and goes on with it instead of making another.
QCoro::Task<Result> publishMobileQuickX(Workspace& workspace, const LibraryServices& services, Change change)
{
    co_return co_await answering(change, [&]() -> QCoro::Task<Result> {
        // Comes before the first lookup, as in the other requests, so the checks below read the
        // workspace after it has caught up.
        workspace.catchUp();
        const QString request = changeIDText(change.id);
        if (!change.valid() || !change.quickXAccountKey || !projectExists(workspace, change.itemID))
            co_return answered(change, quickXInvalid);
        // The draft's receipts, as the store finds them by the draft's id.
        const auto published = [](std::optional<PublicationStatus> status) { return status == PublicationStatus::published; };
        // Checked before the account is asked for: a repeat of a finished post gets its address
        // back without a second post, even when the X account has since been disconnected or
        // changed.
        if (const std::optional<WorkspaceRecord> receipt = publishing::findPublication(workspace, request, published)) {
            Result done = answered(change);
            done.publicationURL = publicationURL(*receipt);
            co_return done;
        }
        if (!services.publishers)
            throw WorkspaceError(QStringLiteral("Connect your X account in Quillmere on your computer, then try again."));
        const ManagedSocialAccount account = co_await services.publishers->authorized(SocialPlatform::x);
        // The phone approved the post for one particular account. A different one now connected is
        // refused here, before a draft is saved.
        if (account.connectionKey() != *change.quickXAccountKey)
            co_return answered(change,
                               QStringLiteral("The X account changed. Open Quick X post and review the account again."));

        WorkspaceRecord draft;
        // A draft left by an earlier attempt is reused only while it is still an X post in the
        // same project with exactly the phone's text. If someone edited it on the computer,
        // publishing it would send words the phone never approved.
        if (const std::optional<WorkspaceRecord> saved = listedRecordWithID(workspace, request)) {
            if (saved->kind != RecordKind::draft || saved->postFormat() != PostFormat::post
                || saved->platform() != SocialPlatform::x
                || (*saved)[RecordField::projectId] != change.itemID || (*saved)[RecordField::content] != change.text)
                co_return answered(change, QStringLiteral("The saved X post changed. Review the draft on your computer."));
            draft = *saved;
        } else {
            // The draft isn't listed, but a record with its id is in Trash or was deleted for
            // good. Creating it again would undo that removal, so the request is refused.
            if (knownRecord(workspace, request) || deletedForGood(workspace, request))
                co_return answered(change,
                                   QStringLiteral("This X draft was removed. Check Published before trying again."));
            draft = WorkspaceRecord::newRecord(RecordKind::draft, change.itemID, workspace.now());
            draft.setText(QStringLiteral("id"), request);
            draft.setText(RecordField::platform, rawValue(SocialPlatform::x));
            draft.setText(RecordField::format, rawValue(PostFormat::post));
            draft.setText(RecordField::title, QStringLiteral("Quick X post"));
            draft.setText(RecordField::content, change.text);
            // Goes on with the record that save returns, not the one built above, so the review
            // below works on the draft as saved.
            draft = workspace.withChanges([&] { return workspace.save(draft); });
        }

        const std::shared_ptr<publishing::SocialPublisher> publisher = services.publishers->make(workspace);
        const SocialPublishPlan plan = co_await publisher->review(draft, SocialPublishOptions{});
        // The last check before publishing: same account, exactly one post with the phone's text
        // unaltered, and no reply. A plan that split the text into two posts would hold two
        // entries, differ from the one-entry list and be refused.
        if (plan.accountID != account.id || plan.posts != QStringList{change.text} || plan.replyID)
            co_return answered(
                change, QStringLiteral("The X account or post changed. Review the saved draft before publishing."));
        const WorkspaceRecord publication = co_await publisher->publish(plan, false, false);
        Result done = answered(change);
        done.publicationURL = publicationURL(publication);
        co_return done;
    });
}

// Works on the idea only in the state the phone saw; ideaRequestAnswer settles repeats and
// refusals first and otherwise fills `idea`. The request id is handed on with the image work.
QCoro::Task<Result> generateMobileIdeaImage(Workspace& workspace, const LibraryServices& services, Change change)
{
    co_return co_await answering(change, [&]() -> QCoro::Task<Result> {
        workspace.catchUp();
        const QString request = changeIDText(change.id);
        std::optional<WorkspaceRecord> idea;
        if (const auto early = ideaRequestAnswer(workspace, change, change.ideaImagePrompt.has_value(),
                                                 QStringLiteral("Check the text and try again."),
                                                 QStringLiteral("mobileIdeaImageRequests"), &idea))
            co_return *early;
        // Thrown instead of answered directly, so answering also logs it; the phone gets the
        // sentence either way.
        if (!services.writingModel)
            throw WorkspaceError(noWritingAgent);
        const ContentStudio studio(workspace, false, services.writingModel());
        co_await writing::makeIdeaImage(studio, *idea, *change.ideaImagePrompt, request);
        co_return answered(change);
    });
}

// Takes the attachment's bytes along with the change. The draft gets the request id as its own id,
// which is how a repeat is recognised.
QCoro::Task<Result> createMobileMediaDraft(Workspace& workspace, const LibraryServices& services, Change change,
                                           QByteArray data)
{
    co_return co_await answering(change, [&]() -> QCoro::Task<Result> {
        workspace.catchUp();
        const QString request = changeIDText(change.id);
        // Comes before validation: once a draft with this id exists, sits in Trash or was deleted
        // for good, a repeat is simply done, whatever bytes come with it, and a removed draft
        // isn't brought back.
        if (knownRecord(workspace, request) || deletedForGood(workspace, request))
            co_return answered(change);
        if (!change.valid() || !change.mediaDraft || !change.mediaDraft->valid() || !change.mediaDraft->matches(data)
            || !projectExists(workspace, change.itemID))
            co_return answered(change, mediaRefused);
        const CompanionLibrary::MediaDraft& media = *change.mediaDraft;

        // The file waits in a private folder of its own, removed whatever happens.
        QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("quillmere-media-XXXXXX")));
        if (!folder.isValid())
            throw WorkspaceError(QStringLiteral("The attachment couldn’t be written to a temporary folder."));
        const QString path = folder.filePath(media.fileName);
        QSaveFile file(path);
        // A short write counts as a failure. QSaveFile puts the file at `path` only on commit, so
        // a half-written attachment is never read from there.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
            throw WorkspaceError(QStringLiteral("The attachment couldn’t be written to a temporary folder."));

        const bool video = media.isVideo();
        WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, change.itemID, workspace.now());
        draft.setText(QStringLiteral("id"), request);
        draft.setText(RecordField::title,
                      platformName(media.platform) + (video ? QStringLiteral(" video") : QStringLiteral(" post")));
        draft.setText(RecordField::platform, media.platform);
        draft.setText(RecordField::format, rawValue(video ? PostFormat::video : PostFormat::image));
        draft.setText(RecordField::content, change.text);
        // Checked before the attachment is stored, so a refusal leaves no media behind. The idea
        // must be out of Trash and in the same project as the draft.
        if (media.ideaID) {
            const std::optional<WorkspaceRecord> idea = listedRecordWithID(workspace, *media.ideaID);
            if (!idea || idea->kind != RecordKind::idea || (*idea)[RecordField::projectId] != change.itemID)
                co_return answered(change, mediaIdeaMissing);
            draft.setText(RecordField::ideaId, *media.ideaID);
        }
        if (video) {
            if (!services.inspectVideo)
                throw WorkspaceError(QStringLiteral("Videos can’t be attached on this computer."));
            // The file at `path` has to last across this await; it does, because `folder` lives in
            // this coroutine's frame until the answer is returned.
            const media::AttachedVideo attached =
                co_await media::attachVideo(workspace, path, services.inspectVideo, media::VideoAttachOptions{});
            draft.setDraftMedia(attached.video, DraftMediaKind::video);
            workspace.withChanges([&] { workspace.save(draft); });
        } else {
            // Read before the change begins, so an image that can't be read throws with nothing
            // stored. The image and the draft naming it are then stored in one change.
            const media::CheckedImage image = media::readImage(workspace, path);
            workspace.withChanges([&] {
                draft.setDraftMedia(media::storeImage(workspace, image), DraftMediaKind::image);
                workspace.save(draft);
            });
        }
        co_return answered(change);
    });
}

// Unlike the idea image, this needs a connected agent and uses the phone's choice of writer.
QCoro::Task<Result> draftMobileIdea(Workspace& workspace, const LibraryServices& services, Change change)
{
    co_return co_await answering(change, [&]() -> QCoro::Task<Result> {
        workspace.catchUp();
        const QString request = changeIDText(change.id);
        std::optional<WorkspaceRecord> idea;
        if (const auto early = ideaRequestAnswer(workspace, change, change.ideaDraftPlatforms.has_value(),
                                                 QStringLiteral("Invalid post idea request."),
                                                 QStringLiteral("mobileIdeaDraftRequests"), &idea))
            co_return *early;
        // An unset callback counts as no agent. This is answered as a refusal, not thrown, so it
        // isn't logged as a failure.
        if (!services.agentConnected || !services.agentConnected() || !services.companionWritingModel)
            co_return answered(change, noWritingAgent);
        // A phone that sent no choice gets this provider, with no model named.
        const CompanionLibrary::WritingSelection selection =
            change.writingSelection.value_or(CompanionLibrary::WritingSelection{QStringLiteral("claude"), std::nullopt});
        const ContentStudio studio(workspace, false, services.companionWritingModel(selection));
        co_await writing::developIdea(studio, *idea, *change.ideaDraftPlatforms, false, request);
        co_return answered(change);
    });
}

// Writes at most one waiting draft per call, so several waiting drafts need several calls. No
// failure is thrown to the caller: it ends up on the draft or in the status.
QCoro::Task<void> generateMobileXDraft(Workspace& workspace, const LibraryServices& services, CompanionStatus& status)
{
    if (status.runningMobileXGeneration())
        co_return;
    // Nothing is awaited between the check and this line, so a second call on the same thread
    // can't slip in between. It stays set until the end, while the writer is awaited.
    status.setRunningMobileXGeneration(true);
    std::optional<WorkspaceRecord> taken;
    std::exception_ptr failure;
    try {
        workspace.catchUp();
        if (services.agentConnected && services.agentConnected()) {
            // The drafts waiting for their words hold the mark in their stored text: the store
            // finds them before the lists are read.
            const std::optional<QList<WorkspaceRecord>> holding = workspace.recordsHolding(RecordField::mobileGenerationPending);
            // The stored-text search only narrows the candidates, so the loop still tests each
            // one. When it gives no answer at all, as opposed to an empty list, the full list of
            // records is searched instead.
            for (const WorkspaceRecord& record : holding ? *holding : workspace.records()) {
                // The mark must be the JSON boolean true; a string "true" doesn't count. A draft
                // with a recorded error is passed over, so a failed one isn't tried again on each
                // call while that error stands.
                if (record.kind == RecordKind::draft && record.fields.value(RecordField::mobileGenerationPending) == true
                    && record[RecordField::generationError].isEmpty()) {
                    taken = record;
                    break;
                }
            }
        }
        if (taken) {
            // With a provider and an empty model, the selection names no model. With no provider,
            // or no way to make a chosen writer, the general writing model is used, and with
            // neither the call fails.
            const QString provider = (*taken)[QStringLiteral("mobileWritingProvider")];
            const QString model = (*taken)[QStringLiteral("mobileWritingModel")];
            WritingModel writer;
            if (!provider.isEmpty() && services.companionWritingModel)
                writer = services.companionWritingModel(CompanionLibrary::WritingSelection{
                    provider, model.isEmpty() ? std::nullopt : std::optional<QString>(model)});
            else if (services.writingModel)
                writer = services.writingModel();
            else
                throw WorkspaceError(noWritingAgent);
            const ContentStudio studio(workspace, false, std::move(writer));
            co_await writing::compose(studio, *taken, false);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString sentence = companionSentence(failure, requestFailed);
        qCWarning(logCompanion) << "A phone's X draft couldn't be written:" << sentence;
        try {
            // Without a taken draft, as when catching up failed, there is nowhere to record the
            // error. Throwing sends the sentence to the handler below, which puts it in the
            // status; a failure to save the error on the draft ends there too.
            if (!taken)
                throw WorkspaceError(sentence);
            // Recorded only on the draft as it was taken: a change made meanwhile wins.
            workspace.withChanges([&] {
                // Read again because the draft may have been edited or thrown away while the
                // writer was awaited. If it is gone or its `updatedAt` differs, the error is
                // dropped.
                const std::optional<WorkspaceRecord> current = listedRecordWithID(workspace, taken->id());
                if (!current || (*current)[RecordField::updatedAt] != (*taken)[RecordField::updatedAt])
                    return;
                WorkspaceRecord failed = *current;
                failed.setText(RecordField::generationError, generationFailed + sentence);
                workspace.save(failed);
            });
        } catch (...) {
            status.setCompanionLibraryError(companionSentence(std::current_exception(), requestFailed));
        }
    }
    // Reached on failure too, since both try blocks catch everything; if it stayed set, later
    // calls would return at once and no waiting draft would be written.
    status.setRunningMobileXGeneration(false);
}

} // namespace quillmere::companion
