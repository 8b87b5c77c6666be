/*
 * Keeps the companion documents in a record database and moves them in and out of it. It uses
 * three places: one fixed schedule record, one library record per workspace, and one zone per
 * workspace holding text and media cut into numbered parts. Operations confirm the signed-in
 * account before they touch a record, and the library calls, apart from clearing, also require
 * that the schedule record shares this workspace. Documents are changed by a fetch, an edit and a
 * guarded save that starts over on a conflict. Bytes travel in small groups of parts, so a
 * transfer can be cancelled in between.
 */
#include "companion/CloudScheduleStore.h"

#include "platform/cloud/FolderCloudDatabase.h"

#include <QCryptographicHash>
#include <QStandardPaths>

namespace quillmere {

namespace {

// Bounds how many part bodies one request sends or one answer brings back, and with it how much
// work passes between two cancellation checks.
constexpr qint64 kPartsPerTransfer = 2;
constexpr qint64 kIDsPerDeletion = 100;
// The index shares its zone with the parts. Part names contain a hyphen, so none of them can
// collide with this name.
const QString kIndexName = QStringLiteral("index");

CompanionScheduleError scheduleError(CompanionScheduleError::Code code) { return CompanionScheduleError(code); }

// Library, zone and media part names are built from this spelling; a different one would no longer
// find the records already stored.
QString lowerUuid(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toLower(); }

// Named by the digest of the text, so staging the same text again lands on the same records. With
// digest ab12, part 3 is ab12-3.
CloudRecordID textPartID(const CloudZoneID& zone, const QString& digest, qint64 n)
{
    return CloudRecordID{digest + QLatin1Char('-') + QString::number(n), zone};
}

// Named by the change's id and not by the bytes, so two changes that carry the same file keep
// separate parts and deleting one leaves the other complete.
CloudRecordID mediaPartID(const CloudZoneID& zone, const QUuid& change, qint64 n)
{
    return CloudRecordID{QStringLiteral("media-") + lowerUuid(change) + QLatin1Char('-') + QString::number(n), zone};
}

// The bytes of a record's content field; a record without them is damaged.
std::optional<QByteArray> content(const CloudRecord& record)
{
    return record.bytes(CloudScheduleStore::contentField);
}

// Only an absent content field is reported as changed here; bytes that are present go to the
// document's own parser, which decides what it accepts.
template <typename Document> Document decodeDocument(const CloudRecord& record)
{
    const std::optional<QByteArray> bytes = content(record);
    if (!bytes)
        throw scheduleError(CompanionScheduleError::Code::changed);
    return Document::fromJson(*bytes);
}

// Unlike decodeDocument, this reads a missing content field as an empty list, so staging can carry
// on and write a fresh index.
QList<CompanionTextVersion> decodeTextIndex(const CloudRecord& record)
{
    const std::optional<QByteArray> bytes = content(record);
    if (!bytes)
        return {};
    return json::decodeCompanionJson<QList<CompanionTextVersion>>(*bytes);
}

// A stale change tag can be reported for the whole request or, inside a partial failure, under the
// record's own id. Both count as a conflict; a partial error filed under a different record does
// not.
bool isConflict(const CloudError& error, const CloudRecordID& id)
{
    if (error.code() == CloudErrorCode::serverRecordChanged)
        return true;
    const auto it = error.partialErrors.constFind(id);
    return it != error.partialErrors.cend() && it->code() == CloudErrorCode::serverRecordChanged;
}

// An empty check means the transfer cannot be cancelled. It has to be tested first, because
// calling an empty std::function throws std::bad_function_call.
void throwIfCancelled(const CloudScheduleStore::CancellationCheck& cancelled)
{
    if (cancelled && cancelled())
        throw CloudError(CloudErrorCode::operationCancelled);
}

// Saves one record with the change-tag guard. True when it was written, false on a conflict
// (the server holds a newer copy); any other failure is thrown.
QCoro::Task<bool> saveIfUnchanged(CloudDatabase& database, CloudRecord record)
{
    // A save can fail by a thrown request error or by an error in the record's own result. Both
    // end up here, so the conflict test is made in one place.
    std::optional<CloudError> failure;
    try {
        QList<CloudRecord> saving{record};
        const CloudModifyResults results =
            co_await database.modify(saving, QList<CloudRecordID>(), CloudSavePolicy::ifServerRecordUnchanged, true);
        const auto entry = results.saveResults.constFind(record.recordID);
        // A missing answer does not prove that the record was written, so it is not taken for
        // success.
        if (entry == results.saveResults.cend())
            throw scheduleError(CompanionScheduleError::Code::changed);
        if (const CloudError* error = std::get_if<CloudError>(&*entry))
            failure = *error;
        else
            co_return true;
    } catch (const CloudError& error) {
        failure = error;
    }
    if (!isConflict(*failure, record.recordID))
        throw *failure;
    co_return false;
}

// The part numbers first..first+size-1, cut at `count`. Groups are made one at a time: a part
// count read from a record may be absurd, and a read stops at the first part that is missing.
QList<qint64> group(qint64 first, qint64 count, qint64 size)
{
    // Counting from first keeps the last group short: with count 5 and size 2 the groups are 0 and
    // 1, then 2 and 3, then 4 alone. A count of zero gives an empty list.
    QList<qint64> out;
    for (qint64 n = first; n < count && n - first < size; ++n)
        out.append(n);
    return out;
}

// Hands each fetched part's bytes to `take`, in order. A part that is not there (no answer, or
// an unknown item) or holds no bytes throws `missing()`; any other failure is passed on.
template <typename Missing, typename Take>
void takeParts(const QMap<CloudRecordID, CloudRecordResult>& results, const QList<CloudRecordID>& ids, Missing missing,
               Take take)
{
    // The walk follows ids and not the map, because the map is sorted by its keys and the bytes
    // must be joined in part order.
    for (const CloudRecordID& id : ids) {
        const auto entry = results.constFind(id);
        if (entry == results.cend())
            throw missing();
        if (const CloudError* error = std::get_if<CloudError>(&*entry)) {
            if (error->code() == CloudErrorCode::unknownItem)
                throw missing();
            throw *error;
        }
        const std::optional<QByteArray> bytes = content(std::get<CloudRecord>(*entry));
        if (!bytes || bytes->isEmpty())
            throw missing();
        take(*bytes);
    }
}

CloudRecord partRecord(const CloudRecordID& id, const QByteArray& bytes)
{
    CloudRecord record(CloudScheduleStore::recordType, id);
    record.fields.insert(CloudScheduleStore::contentField, bytes);
    return record;
}

} // namespace

// The name is the same for every workspace, so a second workspace on the same account finds the
// first one's record, and update refuses it with anotherMac.
const CloudRecordID CloudScheduleStore::recordID{QStringLiteral("quillmere-schedule-v1"), CloudZoneID::defaultZone()};

bool CloudScheduleStore::hasEntitlement()
{
    return !QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).isEmpty();
}

// The clock is used twice, for the database and for the delegated constructor, so it is copied
// here and not moved.
CloudScheduleStore::CloudScheduleStore(std::shared_ptr<const WallClock> clock)
    : CloudScheduleStore(std::make_shared<FolderCloudDatabase>(FolderCloudDatabase::defaultFolder(containerID), clock), clock)
{
}

// With the fallback m_clock is never null, which update, writeLibrary and clearLibrary rely on
// when they stamp a document.
CloudScheduleStore::CloudScheduleStore(std::shared_ptr<CloudDatabase> container, std::shared_ptr<const WallClock> clock)
    : m_container(std::move(container))
    , m_clock(clock ? std::move(clock) : systemWallClock())
{
}

CloudRecordID CloudScheduleStore::libraryID(const QUuid& workspaceID)
{
    return CloudRecordID{QStringLiteral("quillmere-library-") + lowerUuid(workspaceID), CloudZoneID::defaultZone()};
}

CloudZoneID CloudScheduleStore::textZone(const QUuid& workspaceID)
{
    return CloudZoneID{QStringLiteral("quillmere-text-") + lowerUuid(workspaceID)};
}

// --- account ----------------------------------------------------------------------------

// GCC 12 never frees the frame of a coroutine that co_awaits inside an if, switch or while
// condition, so every awaited result here is taken into a local first.
QCoro::Task<void> CloudScheduleStore::checkAccount()
{
    const CloudAccountStatus status = co_await m_container->accountStatus();
    switch (status) {
    case CloudAccountStatus::available:
        co_return;
    case CloudAccountStatus::temporarilyUnavailable:
        throw scheduleError(CompanionScheduleError::Code::cloudTemporarilyUnavailable);
    // A status not named above, including one added later, counts as unavailable, so no operation
    // goes ahead on an unknown account state.
    default:
        throw scheduleError(CompanionScheduleError::Code::cloudUnavailable);
    }
}

// The key is the SHA-256 of the user record's name in hex, 64 characters long. Callers hold on to
// this key and hand it back, and expectAccount compares it with a freshly computed one.
QCoro::Task<QString> CloudScheduleStore::accountKey()
{
    co_await checkAccount();
    const CloudRecordID user = co_await m_container->userRecordID();
    co_return QString::fromLatin1(
        QCryptographicHash::hash(user.recordName.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Asks the database anew each time and caches nothing, since the user may switch accounts while an
// operation is waiting. It is therefore called both before and after the slow steps.
QCoro::Task<void> CloudScheduleStore::expectAccount(QString account)
{
    const QString current = co_await accountKey();
    if (current != account)
        throw scheduleError(CompanionScheduleError::Code::accountChanged);
}

// Turns an unknown item into an empty result, so callers can tell "not there yet" from a real
// failure. Other errors, a missing zone among them, are passed on.
QCoro::Task<std::optional<CloudRecord>> CloudScheduleStore::fetch(CloudRecordID id)
{
    std::optional<CloudRecord> record;
    try {
        record = co_await m_container->fetch(id);
    } catch (const CloudError& error) {
        if (error.code() != CloudErrorCode::unknownItem)
            throw;
    }
    co_return record;
}

// --- schedule record --------------------------------------------------------------------

QCoro::Task<std::optional<CompanionSchedule>> CloudScheduleStore::load(QString confirmedAccount)
{
    co_await expectAccount(confirmedAccount);
    const std::optional<CloudRecord> record = co_await fetch(recordID);
    std::optional<CompanionSchedule> schedule;
    if (record)
        schedule = decodeDocument<CompanionSchedule>(*record);
    // The account may have changed while the fetch was under way. Without this second check, a
    // document of another account could be returned as the confirmed one's.
    co_await expectAccount(confirmedAccount);
    co_return schedule;
}

// The body runs once per attempt, each time on a freshly fetched document, so it must be
// repeatable and must not count on being called just once. An exception it throws ends the update
// before anything is saved.
QCoro::Task<CompanionSchedule> CloudScheduleStore::update(QUuid workspaceID, bool createIfMissing,
                                                          QString expectedAccount,
                                                          std::function<void(CompanionSchedule&)> body)
{
    co_await expectAccount(expectedAccount);
    for (int retries = 0;; ++retries) {
        const std::optional<CloudRecord> fetched = co_await fetch(recordID);
        co_await expectAccount(expectedAccount);

        CloudRecord record;
        CompanionSchedule schedule;
        if (fetched) {
            record = *fetched;
            schedule = decodeDocument<CompanionSchedule>(record);
            // The existing document belongs to another workspace; stopping before the body runs
            // keeps this one from overwriting it.
            if (schedule.workspaceID != workspaceID)
                throw scheduleError(CompanionScheduleError::Code::anotherMac);
        } else {
            if (!createIfMissing)
                throw scheduleError(CompanionScheduleError::Code::missing);
            record = CloudRecord(recordType, recordID);
            schedule = CompanionSchedule(workspaceID, true, m_clock->now(), {}, std::nullopt);
        }

        const CompanionSchedule before = schedule;
        body(schedule);
        // An unchanged document that came from the server needs no write. A record without a
        // change tag has never been saved, so it is written even if the body left the new document
        // as it was.
        if (record.changeTag && schedule == before)
            co_return schedule;

        const QByteArray bytes = schedule.toJson();
        // The limit itself is already too large: the encoded size must stay below it.
        if (bytes.size() >= CompanionSchedule::byteLimit)
            throw scheduleError(CompanionScheduleError::Code::oversized);
        record.fields.insert(contentField, bytes);

        const bool saved = co_await saveIfUnchanged(*m_container, record);
        if (saved) {
            // The record is already written at this point. An account switch during the save still
            // makes the call fail, so the caller does not book the result under the wrong account.
            co_await expectAccount(expectedAccount);
            co_return schedule;
        }
        // The count starts at zero, so with conflictRetries at 3 there are four attempts in all,
        // and the fourth conflict is reported.
        if (retries == conflictRetries)
            throw scheduleError(CompanionScheduleError::Code::changed);
    }
}

// --- library record ---------------------------------------------------------------------

QCoro::Task<void> CloudScheduleStore::verifyLibraryWorkspace(QUuid workspaceID, QString account)
{
    const std::optional<CompanionSchedule> schedule = co_await load(account);
    if (!schedule || !schedule->sharing || schedule->workspaceID != workspaceID)
        throw CompanionLibraryError(CompanionLibraryError::Code::disabled);
}

QCoro::Task<std::optional<CompanionLibrary>> CloudScheduleStore::loadLibrary(QUuid workspaceID, QString account)
{
    co_await verifyLibraryWorkspace(workspaceID, account);
    const std::optional<CloudRecord> record = co_await fetch(libraryID(workspaceID));
    std::optional<CompanionLibrary> library;
    if (record)
        library = decodeDocument<CompanionLibrary>(*record);
    // Covers the time spent on the library fetch, which the account check inside
    // verifyLibraryWorkspace came too early for.
    co_await expectAccount(account);
    co_return library;
}

QCoro::Task<CompanionLibrary> CloudScheduleStore::updateLibrary(QUuid workspaceID, QString account, bool create,
                                                                std::function<void(CompanionLibrary&)> body)
{
    co_await verifyLibraryWorkspace(workspaceID, account);
    co_return co_await writeLibrary(workspaceID, account, create, std::move(body));
}

// The shared write loop, without the sharing check. updateLibrary makes that check first;
// clearLibrary skips it, so a library can still be cleared after sharing was turned off or the
// schedule record is gone. As in update, the body may run several times.
QCoro::Task<CompanionLibrary> CloudScheduleStore::writeLibrary(QUuid workspaceID, QString account, bool create,
                                                               std::function<void(CompanionLibrary&)> body)
{
    for (int retries = 0;; ++retries) {
        co_await expectAccount(account);
        const std::optional<CloudRecord> fetched = co_await fetch(libraryID(workspaceID));

        CloudRecord record;
        CompanionLibrary library;
        if (fetched) {
            record = *fetched;
            library = decodeDocument<CompanionLibrary>(record);
        } else {
            // With create false a missing record is reported as disabled, and clearLibrary reads
            // that as nothing left to clear.
            if (!create)
                throw CompanionLibraryError(CompanionLibraryError::Code::disabled);
            record = CloudRecord(recordType, libraryID(workspaceID));
            library = CompanionLibrary(workspaceID, m_clock->now());
        }
        // The record's name already contains the workspace id, so a document naming another one
        // does not belong here and is left untouched.
        if (library.workspaceID != workspaceID)
            throw scheduleError(CompanionScheduleError::Code::changed);

        CompanionLibrary changed = library;
        body(changed);
        // The comparison is with the fetched copy, which is why the body works on a second one.
        if (record.changeTag && changed == library)
            co_return changed;

        const QByteArray bytes = changed.toJson();
        // With libraryByteLimit at 800000, a document of 799999 bytes is saved and one of 800000
        // is refused.
        if (bytes.size() >= libraryByteLimit)
            throw scheduleError(CompanionScheduleError::Code::oversized);
        record.fields.insert(contentField, bytes);
        // Encoding and the body come after the first check, so the account is confirmed once more
        // right before the write.
        co_await expectAccount(account);

        const bool saved = co_await saveIfUnchanged(*m_container, record);
        if (saved) {
            co_await expectAccount(account);
            co_return changed;
        }
        if (retries == conflictRetries)
            throw scheduleError(CompanionScheduleError::Code::changed);
    }
}

QCoro::Task<void> CloudScheduleStore::clearLibrary(QUuid workspaceID, QString account)
{
    // Named before the co_await: GCC 12 destroys a capturing lambda temporary inside a co_await
    // expression before the awaited call has copied it.
    const auto clear = [clock = m_clock](CompanionLibrary& library) {
        // A library that is already off stays as it is, so writeLibrary sees no difference and
        // saves nothing; clearing twice does not stamp it anew.
        if (library.enabled)
            library.clear(clock->now());
    };
    try {
        co_await writeLibrary(workspaceID, account, false, clear);
    } catch (const CompanionLibraryError& error) {
        // Disabled only means that there is no library record. The zone may still hold parts, so
        // the work goes on to delete it.
        if (error.code() != CompanionLibraryError::Code::disabled)
            throw;
    }
    co_await expectAccount(account);
    try {
        // Removes the index and all text and media parts in one step, whether the index lists them
        // or not. A zone that is already gone is the wanted end state, so that error is swallowed
        // below.
        co_await m_container->deleteZone(textZone(workspaceID));
    } catch (const CloudError& error) {
        if (error.code() != CloudErrorCode::zoneNotFound && error.code() != CloudErrorCode::unknownItem)
            throw;
    }
}

// --- text and media parts ---------------------------------------------------------------

QCoro::Task<std::optional<CloudRecord>> CloudScheduleStore::fetchTextIndex(CloudZoneID zone)
{
    std::optional<CloudRecord> index;
    try {
        // A braced temporary inside co_await is miscompiled by GCC 12; keep it in a local.
        const CloudRecordID id{kIndexName, zone};
        index = co_await fetch(id);
    } catch (const CloudError& error) {
        // The fetch helper already turns a missing record into an empty result; this does the same
        // for a missing zone. Callers cannot tell the two apart, so those that need the zone save
        // it in either case.
        if (error.code() != CloudErrorCode::zoneNotFound)
            throw;
    }
    co_return index;
}

QCoro::Task<void> CloudScheduleStore::saveParts(QList<CloudRecord> parts)
{
    // The parts are built locally and carry no change tag, so the guarded policy would not suit
    // parts being staged a second time.
    const CloudModifyResults results = co_await m_container->modify(parts, QList<CloudRecordID>(), CloudSavePolicy::changedKeys, true);
    for (const CloudRecord& part : parts) {
        const auto entry = results.saveResults.constFind(part.recordID);
        if (entry == results.saveResults.cend())
            throw scheduleError(CompanionScheduleError::Code::changed);
        if (const CloudError* error = std::get_if<CloudError>(&*entry))
            throw *error;
    }
}

QCoro::Task<void> CloudScheduleStore::stageLibraryText(QByteArray blob, CompanionTextVersion version,
                                                       QUuid workspaceID, QString account,
                                                       CancellationCheck cancelled)
{
    // A version that does not name these very bytes would stage parts no reader can check.
    if (CompanionTextVersion(blob) != version)
        throw CompanionLibraryError(CompanionLibraryError::Code::invalid);
    co_await verifyLibraryWorkspace(workspaceID, account);

    const CloudZoneID zone = textZone(workspaceID);
    std::optional<CloudRecord> index = co_await fetchTextIndex(zone);
    QList<CompanionTextVersion> versions;
    if (index) {
        versions = decodeTextIndex(*index);
    } else {
        co_await m_container->saveZone(zone);
        index = CloudRecord(recordType, CloudRecordID{kIndexName, zone});
    }
    // The index names the version before its first part is uploaded. If staging is cancelled or
    // fails halfway, pruneLibraryText can still find the parts that did arrive.
    if (!versions.contains(version)) {
        versions.append(version);
        index->fields.insert(contentField, json::encodeCompanionJson(versions));
        co_await m_container->save(*index);
    }
    // An empty version stays listed in the index but has no parts to send.
    if (version.partCount < 1)
        co_return;

    for (qint64 first = 0; first < version.partCount; first += kPartsPerTransfer) {
        throwIfCancelled(cancelled);
        // Repeated for each group, so a long upload stops soon after the account is switched.
        co_await expectAccount(account);
        QList<CloudRecord> parts;
        for (qint64 n : group(first, version.partCount, kPartsPerTransfer))
            parts.append(partRecord(textPartID(zone, version.digest, n),
                                    blob.mid(n * CompanionTextVersion::partSize, CompanionTextVersion::partSize)));
        co_await saveParts(parts);
    }
}

QCoro::Task<QByteArray> CloudScheduleStore::loadLibraryText(CompanionTextVersion version, QUuid workspaceID,
                                                            QString account, CancellationCheck cancelled)
{
    co_await verifyLibraryWorkspace(workspaceID, account);
    // A version without parts cannot be read back and is reported as changed, before any part is
    // requested.
    if (version.partCount < 1)
        throw scheduleError(CompanionScheduleError::Code::changed);

    const CloudZoneID zone = textZone(workspaceID);
    QByteArray blob;
    for (qint64 first = 0; first < version.partCount; first += kPartsPerTransfer) {
        throwIfCancelled(cancelled);
        QList<CloudRecordID> ids;
        for (qint64 n : group(first, version.partCount, kPartsPerTransfer))
            ids.append(textPartID(zone, version.digest, n));
        const QMap<CloudRecordID, CloudRecordResult> results = co_await m_container->fetch(ids);
        // A gap in the parts ends the whole read as changed, so text with a hole in it is never
        // returned.
        takeParts(
            results, ids, [] { return scheduleError(CompanionScheduleError::Code::changed); },
            [&](const QByteArray& bytes) { blob.append(bytes); });
    }
    co_await expectAccount(account);
    co_return blob;
}

// Deletes the parts of the listed versions other than the one to keep; with no version to keep,
// all listed ones go. Media parts are not in the index and stay where they are.
QCoro::Task<void> CloudScheduleStore::pruneLibraryText(std::optional<CompanionTextVersion> keeping,
                                                       QUuid workspaceID, QString account)
{
    co_await verifyLibraryWorkspace(workspaceID, account);
    const CloudZoneID zone = textZone(workspaceID);
    std::optional<CloudRecord> index = co_await fetchTextIndex(zone);
    if (!index)
        co_return;
    const QList<CompanionTextVersion> versions = decodeTextIndex(*index);
    QList<CompanionTextVersion> stale;
    for (const CompanionTextVersion& version : versions) {
        if (!keeping || version != *keeping)
            stale.append(version);
    }
    // When the index lists nothing but the kept version, neither parts nor index are touched.
    if (stale.isEmpty())
        co_return;

    for (const CompanionTextVersion& version : stale) {
        // A version of 250 parts is deleted in requests of 100, 100 and 50.
        for (qint64 first = 0; first < version.partCount; first += kIDsPerDeletion) {
            co_await expectAccount(account);
            QList<CloudRecordID> ids;
            for (qint64 n : group(first, version.partCount, kIDsPerDeletion))
                ids.append(textPartID(zone, version.digest, n));
            const CloudModifyResults results =
                co_await m_container->modify(QList<CloudRecord>(), ids, CloudSavePolicy::ifServerRecordUnchanged, false);
            for (const CloudRecordID& id : ids) {
                const auto entry = results.deleteResults.constFind(id);
                if (entry == results.deleteResults.cend())
                    throw scheduleError(CompanionScheduleError::Code::changed);
                // A part already gone is what pruning wants anyway.
                if (*entry && (*entry)->code() != CloudErrorCode::unknownItem)
                    throw **entry;
            }
        }
    }

    // The index is rewritten only after every deletion went through. If pruning stops earlier, the
    // stale versions are still listed, and the next run can repeat the work because parts already
    // gone are accepted.
    QList<CompanionTextVersion> remaining;
    if (keeping)
        remaining.append(*keeping);
    index->fields.insert(contentField, json::encodeCompanionJson(remaining));
    co_await expectAccount(account);
    co_await m_container->save(*index);
}

QCoro::Task<void> CloudScheduleStore::stageLibraryMedia(QByteArray data, CompanionLibrary::Change change,
                                                        QUuid workspaceID, QString account,
                                                        CancellationCheck cancelled)
{
    // Checked before any request is made: the change must be valid, carry a media draft, and that
    // draft must match these very bytes.
    if (!change.valid() || !change.mediaDraft || !change.mediaDraft->matches(data))
        throw CompanionLibraryError(CompanionLibraryError::Code::invalid);
    co_await verifyLibraryWorkspace(workspaceID, account);

    const CloudZoneID zone = textZone(workspaceID);
    const std::optional<CloudRecord> index = co_await fetchTextIndex(zone);
    // The index serves only as a sign that the zone exists. Media is not entered in it, so when
    // media is staged before any text, the zone is saved again each time.
    if (!index)
        co_await m_container->saveZone(zone);
    // The reference stays good across the awaits because change is a by-value parameter and lives
    // in the coroutine's frame.
    const CompanionMediaDraft& draft = *change.mediaDraft;
    if (draft.version.partCount < 1)
        co_return;

    for (qint64 first = 0; first < draft.version.partCount; first += kPartsPerTransfer) {
        throwIfCancelled(cancelled);
        co_await expectAccount(account);
        QList<CloudRecord> parts;
        for (qint64 n : group(first, draft.version.partCount, kPartsPerTransfer))
            parts.append(partRecord(mediaPartID(zone, change.id, n),
                                    data.mid(n * CompanionTextVersion::partSize, CompanionTextVersion::partSize)));
        // Parts sent before a cancellation or failure stay in the zone. Staging the same change
        // again writes them under the same names.
        co_await saveParts(parts);
    }
}

QCoro::Task<QByteArray> CloudScheduleStore::loadLibraryMedia(CompanionLibrary::Change change, QUuid workspaceID,
                                                             QString account, CancellationCheck cancelled)
{
    if (!change.valid() || !change.mediaDraft)
        throw CompanionLibraryError(CompanionLibraryError::Code::invalid);
    co_await verifyLibraryWorkspace(workspaceID, account);

    const CompanionMediaDraft& draft = *change.mediaDraft;
    const CloudZoneID zone = textZone(workspaceID);
    QByteArray data;
    // With no parts the loop is skipped, and the final match decides whether empty data fits the
    // draft.
    for (qint64 first = 0; first < draft.version.partCount; first += kPartsPerTransfer) {
        throwIfCancelled(cancelled);
        QList<CloudRecordID> ids;
        for (qint64 n : group(first, draft.version.partCount, kPartsPerTransfer))
            ids.append(mediaPartID(zone, change.id, n));
        const QMap<CloudRecordID, CloudRecordResult> results = co_await m_container->fetch(ids);
        auto invalid = [] { return CompanionLibraryError(CompanionLibraryError::Code::invalid); };
        // Each part is checked as it comes, before the next part's answer is looked at.
        takeParts(results, ids, invalid, [&](const QByteArray& bytes) {
            // The size is tested before appending, so a record with too much in it cannot make the
            // buffer grow past the announced length. With byteCount 10 and 8 bytes held, a part of
            // 3 is refused.
            if (bytes.size() > CompanionTextVersion::partSize || data.size() + bytes.size() > draft.byteCount)
                throw invalid();
            data.append(bytes);
        });
    }
    co_await expectAccount(account);
    // Sizes alone do not show that the content is right, so the joined bytes must match the draft
    // before they are handed out.
    if (!draft.matches(data))
        throw CompanionLibraryError(CompanionLibraryError::Code::invalid);
    co_return data;
}

QCoro::Task<void> CloudScheduleStore::deleteLibraryMedia(CompanionLibrary::Change change, QUuid workspaceID,
                                                         QString account)
{
    // A change without media has nothing stored under its id, so this returns quietly where
    // loading would throw.
    if (!change.valid() || !change.mediaDraft)
        co_return;
    co_await verifyLibraryWorkspace(workspaceID, account);
    const CloudZoneID zone = textZone(workspaceID);
    QList<CloudRecordID> ids;
    // Rebuilds the names from the change's id and part count, just as staging did, so the caller
    // must pass the change with the same media draft.
    for (qint64 n = 0; n < change.mediaDraft->version.partCount; ++n)
        ids.append(mediaPartID(zone, change.id, n));
    co_await m_container->modify(QList<CloudRecord>(), ids, CloudSavePolicy::ifServerRecordUnchanged, false);
}

} // namespace quillmere
