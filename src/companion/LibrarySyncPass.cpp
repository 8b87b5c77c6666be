/*
 * Runs the library sync pass and the library switch as coroutines over one store, workspace ID and
 * account key. Both entry points go through `guarded`, which holds the busy flag, reads the
 * identity from the settings and turns an exception into a sentence on the status. A pass loads
 * the stored document, applies the ordinary changes, then takes the phone's longer requests, and
 * publishes last, so the snapshot shows what those steps did. Changes leave the queue only when
 * their answers are published. Failure counts and picture previews are kept in members from pass
 * to pass.
 */
#include "companion/LibrarySyncPass.h"

#include "base/Logging.h"
#include "companion/CompanionStatus.h"
#include "companion/LibraryChanges.h"
#include "companion/LibraryRequests.h"
#include "companion/LibrarySnapshot.h"
#include "model/CompanionSchedule.h"
#include "publishing/SocialPublisher.h"
#include "publishing/x/XArticlePublisher.h"
#include "workspace/Workspace.h"

namespace quillmere::companion {

namespace {

using Change = CompanionLibrary::Change;
using Result = CompanionLibrary::Result;

// Compares with JSON true itself, so a missing setting or one of another type counts as off.
bool scheduleSharing(const QJsonObject& settings) { return settings.value(scheduleSharingKey) == QJsonValue(true); }

std::shared_ptr<CloudScheduleStore> folderStore(const Workspace& workspace)
{
    // The throw happens inside `guarded`'s try block, so it ends as a sentence on the status.
    if (!CloudScheduleStore::hasEntitlement())
        throw CompanionScheduleError(CompanionScheduleError::Code::cloudUnavailable);
    return std::make_shared<CloudScheduleStore>(workspace.clock());
}

} // namespace

LibrarySyncPass::LibrarySyncPass(Workspace& workspace, CompanionStatus& status, LibraryServices services,
                                 StoreFactory store, SchedulePush pushSchedule)
    : m_workspace(workspace)
    , m_status(status)
    , m_services(std::move(services))
    , m_store(std::move(store))
    , m_pushSchedule(std::move(pushSchedule))
{
}

// `body` is taken by value: the closure then stays in this frame while its coroutine is suspended,
// and the captures it reads after a suspension are still there.
QCoro::Task<void> LibrarySyncPass::guarded(Body body)
{
    // Nothing suspends between this check and setting the flag, so a second call that arrives
    // during a pass returns here. The schedule side's busy flag holds the library off in the same
    // way.
    if (!scheduleSharing(m_workspace.settings()) || m_status.companionBusy() || m_status.companionLibraryBusy())
        co_return;
    m_status.setCompanionLibraryBusy(true);
    std::exception_ptr failure;
    try {
        // Comes before the settings are read, so that the identity and the changes are worked out
        // on what other processes have stored.
        m_workspace.catchUp();
        std::shared_ptr<CloudScheduleStore> store = m_store ? m_store() : folderStore(m_workspace);
        const QJsonObject& settings = m_workspace.settings();
        const QUuid workspaceID = QUuid::fromString(settings.value(companionWorkspaceIDKey).toString());
        const QString account = settings.value(companionAccountKeyKey).toString();
        // QUuid::fromString gives a null ID for text it can't read, so a malformed ID ends the
        // same way as an absent one.
        if (workspaceID.isNull() || account.isEmpty())
            throw CompanionScheduleError(CompanionScheduleError::Code::missing);
        co_await body(std::move(store), workspaceID, account);
    } catch (...) {
        failure = std::current_exception();
    }
    // The exception was caught above, so both outcomes reach the end and the busy flag is cleared.
    // An error from an earlier pass stays on the status until a run succeeds.
    if (failure) {
        const QString sentence =
            companionSentence(failure, QStringLiteral("The companion library couldn’t be synced. Try again later."));
        qCWarning(logCompanion) << "Library sync failed:" << sentence;
        m_status.setCompanionLibraryError(sentence);
    } else if (m_status.companionLibraryError()) {
        m_status.setCompanionLibraryError(std::nullopt);
    }
    m_status.setCompanionLibraryBusy(false);
}

QCoro::Task<void> LibrarySyncPass::syncCompanionLibrary()
{
    // Checked here and not in `guarded`, because the switch also runs through `guarded` and must
    // work while library sharing is still off.
    if (!companionLibrarySharing(m_workspace.settings()))
        co_return;
    // The pass sets a flag of this frame, which outlives it. The body is named before the co_await:
    // GCC 12 destroys a capturing lambda temporary inside a co_await expression twice, which
    // released a shared flag once too often and freed it under the pass.
    bool scheduleChanged = false;
    const Body body = [this, &scheduleChanged](std::shared_ptr<CloudScheduleStore> store, QUuid workspaceID,
                                               QString account) {
        return pass(std::move(store), workspaceID, std::move(account), &scheduleChanged);
    };
    co_await guarded(body);
    // The push waits until `guarded` has released the library's busy flag. The settings and the
    // schedule's flag are read again, since either may have changed while the pass was suspended.
    if (scheduleChanged && m_pushSchedule && scheduleSharing(m_workspace.settings()) && !m_status.companionBusy())
        co_await m_pushSchedule();
}

// Goes through the queue in order without suspending. When it throws, the answers gathered so far
// are lost with it, so changes already applied stay queued as well and are handed to
// `applyCompanionLibraryChange` again on the next pass.
QList<Result> LibrarySyncPass::applyChanges(const QList<Change>& pending, bool* scheduleChanged)
{
    const bool agent = m_services.agentConnected && m_services.agentConnected();
    QList<Result> answers;
    QHash<QString, int> failures;
    for (const Change& change : pending) {
        // Skipped changes get no answer and so stay queued: requests are taken by
        // `handleRequests`, and writing changes wait for a connected agent.
        if (isLibraryRequest(change) || (isWritingChange(change) && !agent))
            continue;
        const QString id = changeIDText(change.id);
        Result answer;
        try {
            answer = applyCompanionLibraryChange(m_workspace, change, m_services);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            // With a limit of 3, the first and second failures give counts of 1 and 2 and end the
            // pass; the third gives 3, which is not below the limit, so the change is answered
            // with its error.
            const int count = m_failures.value(id) + 1;
            if (count < changeFailureLimit) {
                // Keep the counts of the changes this pass reached, so only passes in a row count.
                failures.insert(id, count);
                m_failures = failures;
                throw;
            }
            // It failed on every pass for a while: answered, so the queue behind it moves on.
            qCWarning(logCompanion) << "A companion change failed" << count << "passes in a row and is answered";
            answer = Result();
            answer.id = change.id;
            answer.error = companionSentence(failure, QStringLiteral("This change couldn’t be applied on this computer."));
        }
        if (change.action == Change::Action::scheduleDraft && !answer.error)
            *scheduleChanged = true;
        answers.append(answer);
    }
    // `failures` is empty here, since the only insert is followed by a throw. Getting through the
    // whole queue therefore resets the counts.
    m_failures = failures;
    return answers;
}

QCoro::Task<void> LibrarySyncPass::pass(std::shared_ptr<CloudScheduleStore> store, QUuid workspaceID, QString account,
                                        bool* scheduleChanged)
{
    const std::optional<CompanionLibrary> stored = co_await store->loadLibrary(workspaceID, account);
    if (!stored || !stored->enabled)
        throw CompanionLibraryError(CompanionLibraryError::Code::disabled);
    // Handed to the caller before the requests and the publish, so a scheduled draft is still
    // pushed when one of those fails.
    bool changed = false;
    QList<Result> answers = applyChanges(stored->pending, &changed);
    *scheduleChanged = changed;
    std::optional<Change> mediaChange;
    answers += co_await handleRequests(store, workspaceID, account, stored->pending, &mediaChange);
    if (m_services.agentConnected && m_services.agentConnected())
        co_await generateMobileXDraft(m_workspace, m_services, m_status);
    co_await publishPendingXArticles();
    // `stored` serves only to compare text versions. With `enabling` false, the publish fails if
    // the library was disabled while this pass ran.
    co_await publish(store, workspaceID, account, stored, false, std::move(answers));
    // The parts go once the answer is published, so the phone never waits on a file that is gone.
    if (mediaChange)
        co_await store->deleteLibraryMedia(*mediaChange, workspaceID, account);
}

QCoro::Task<QList<Result>> LibrarySyncPass::handleRequests(std::shared_ptr<CloudScheduleStore> store,
                                                           QUuid workspaceID, QString account,
                                                           QList<Change> pending, std::optional<Change>* mediaChange)
{
    const bool agent = m_services.agentConnected && m_services.agentConnected();
    QList<Result> answers;
    // With two idea images queued, the first is taken now and the second waits for a later pass,
    // after the first one's answer has removed it from the queue.
    for (const LibraryRequestKind kind : {LibraryRequestKind::quickX, LibraryRequestKind::ideaImage,
                                          LibraryRequestKind::mediaDraft, LibraryRequestKind::ideaDrafts}) {
        const auto found = std::find_if(pending.cbegin(), pending.cend(),
                                        [kind](const Change& change) { return libraryRequestKind(change) == kind; });
        if (found == pending.cend())
            continue;
        const Change change = *found;
        switch (kind) {
        case LibraryRequestKind::quickX:
            answers.append(co_await publishMobileQuickX(m_workspace, m_services, change));
            break;
        case LibraryRequestKind::ideaImage:
            answers.append(co_await generateMobileIdeaImage(m_workspace, m_services, change));
            break;
        case LibraryRequestKind::mediaDraft: {
            *mediaChange = change;
            // Stays empty when the file is invalid, which is answered at once, or when loading has
            // failed too often. Both lead to the unreadable answer below.
            std::optional<QByteArray> data;
            try {
                data = co_await store->loadLibraryMedia(change, workspaceID, account);
                m_mediaFailures.clear();
            } catch (const CompanionLibraryError& error) {
                if (error.code() != CompanionLibraryError::Code::invalid)
                    throw;
            } catch (...) {
                // A store that cannot give the file ends the pass, until the same file has failed
                // several passes in a row: then it is answered, so the queue behind it moves on.
                const QString id = changeIDText(change.id);
                const int count = m_mediaFailures.value(id) + 1;
                // Replaces the whole map, so a failure of another file starts again at 1. The
                // count outlives the answer: if publishing that answer fails, the next failed load
                // counts 4 and is answered at once.
                m_mediaFailures = {{id, count}};
                if (count < changeFailureLimit)
                    throw;
                qCWarning(logCompanion) << "A phone's attachment failed to load" << count << "passes in a row";
            }
            if (data) {
                answers.append(co_await createMobileMediaDraft(m_workspace, m_services, change, *data));
            } else {
                Result unreadable;
                unreadable.id = change.id;
                unreadable.error = unreadableAttachmentSentence();
                answers.append(unreadable);
            }
            break;
        }
        case LibraryRequestKind::ideaDrafts:
            // Waits in the queue until a writing agent is connected.
            if (agent)
                answers.append(co_await draftMobileIdea(m_workspace, m_services, change));
            break;
        }
    }
    co_return answers;
}

QCoro::Task<SnapshotReads> LibrarySyncPass::snapshotReads()
{
    SnapshotReads reads;
    reads.previews = &m_previews;
    if (m_services.writingEnvironment) {
        WritingEnvironment writing = m_services.writingEnvironment();
        // Without this service the two key flags stay as the writing environment gave them.
        if (m_services.providerKeyStored) {
            const bool apiKey = co_await m_services.providerKeyStored(cloudWritingProvider(writing));
            writing.apiKeyStored = apiKey;
            const bool imageKey = co_await m_services.providerKeyStored(imageProvider(writing));
            writing.imageKeyStored = imageKey;
        }
        reads.writing = std::move(writing);
    }
    if (m_services.savedXAccount) {
        try {
            // Awaited from a local: the task outlives a failure it throws.
            QCoro::Task<std::optional<ManagedSocialAccount>> reading = m_services.savedXAccount();
            std::optional<ManagedSocialAccount> saved = co_await std::move(reading);
            reads.xAccount = std::move(saved);
        } catch (const std::exception& error) {
            // The phone is offered no X account until the keyring answers again.
            qCWarning(logCompanion) << "The saved X account couldn’t be read for the companion library:"
                                    << errorDescription(error);
        }
    }
    co_return reads;
}

QCoro::Task<void> LibrarySyncPass::publishPendingXArticles()
{
    if (!m_services.publishers)
        co_return;
    // The publisher and `articles` are locals of this coroutine, so both live until the awaited
    // publishing ends.
    const std::shared_ptr<publishing::SocialPublisher> publisher = m_services.publishers->make(m_workspace);
    publishing::XArticlePublisher articles = publisher->articlePublisher();
    co_await publishing::publishPendingXArticles(m_workspace, articles);
}

// Serves both the pass and the switch. The order matters: new text is staged, then the document is
// updated to name it, and only then are old parts pruned, so a failure midway leaves the document
// naming parts that were not pruned.
QCoro::Task<void> LibrarySyncPass::publish(std::shared_ptr<CloudScheduleStore> store, QUuid workspaceID,
                                           QString account, std::optional<CompanionLibrary> previous, bool enabling,
                                           QList<Result> completed)
{
    const SnapshotReads reads = co_await snapshotReads();
    CompanionLibrary snapshot = makeCompanionLibrary(m_workspace, workspaceID, m_services, reads);
    const std::optional<QByteArray> blob = snapshot.separateFullText();
    const std::optional<CompanionTextVersion> stagedBefore = previous ? previous->fullText : std::nullopt;
    // Two absent versions compare equal. A changed version without a blob stages nothing, yet the
    // old parts are still pruned below.
    const bool textChanged = !(snapshot.fullText == stagedBefore);
    // The document never names a text version whose parts are not in the store yet.
    if (textChanged && blob)
        co_await store->stageLibraryText(*blob, *snapshot.fullText, workspaceID, account);
    const QDateTime now = m_workspace.now();
    // Edits the document that `updateLibrary` hands over, not `previous`, which was loaded before
    // the awaits above. That is why `enabled` is checked again. The answers and the snapshot go in
    // with the same update, so the phone doesn't see one without the other.
    auto merge = [snapshot, completed, enabling, now](CompanionLibrary& document) {
        if (!document.enabled && !enabling)
            throw CompanionLibraryError(CompanionLibraryError::Code::disabled);
        document.enabled = true;
        document.acknowledge(completed);
        updateLibrarySnapshot(document, snapshot, now);
    };
    co_await store->updateLibrary(workspaceID, account, enabling, merge);
    // Set before pruning and cleared after it: if pruning throws, the flag stays and the next
    // publish prunes even when its text is unchanged.
    if (textChanged)
        m_status.setCompanionLibraryTextCleanupPending(true);
    if (m_status.companionLibraryTextCleanupPending()) {
        co_await store->pruneLibraryText(snapshot.fullText, workspaceID, account);
        m_status.setCompanionLibraryTextCleanupPending(false);
    }
}

QCoro::Task<void> LibrarySyncPass::setCompanionLibrarySharing(bool on)
{
    // Named before the co_await: GCC 12 destroys a capturing lambda temporary inside a co_await
    // expression twice.
    const Body body = [this, on](std::shared_ptr<CloudScheduleStore> store, QUuid workspaceID,
                                 QString account) -> QCoro::Task<void> {
        if (on) {
            const std::optional<CompanionLibrary> stored = co_await store->loadLibrary(workspaceID, account);
            // No changes are answered here; those already queued in the document wait for the next
            // pass.
            co_await publish(store, workspaceID, account, stored, true, {});
        } else {
            co_await store->clearLibrary(workspaceID, account);
        }
        m_workspace.withChanges([&] { m_workspace.set(librarySharingKey, on); });
    };
    // When schedule sharing is off or a sync is running, `guarded` returns without calling the
    // body, so the setting stays as it was and no error is reported.
    co_await guarded(body);
}

} // namespace quillmere::companion
