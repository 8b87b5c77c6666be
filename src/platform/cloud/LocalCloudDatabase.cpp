/*
 * Runs the requests of a record database, with its save policies, change tags, zones and account
 * check, over storage calls that a subclass supplies. A request holds the storage lock through a
 * Locked object for its whole body and is shown to willRun; apart from the account status query,
 * it then needs an available account before it goes on. Both ways of saving records go through
 * modifyLocked, which judges them against the storage first and commits at most once, at the end.
 * No coroutine here awaits anything, so a request goes from lock to unlock without suspending.
 */
#include "platform/cloud/LocalCloudDatabase.h"

#include <QRandomGenerator>

namespace quillmere {

// Ties the storage lock to a scope, so a CloudError thrown in the middle of a request still
// unlocks. If lock() itself throws, the object was never built and unlock() is not called, so a
// failing lock() must leave nothing held.
class LocalCloudDatabase::Locked {
public:
    explicit Locked(LocalCloudDatabase& database)
        : m_database(database)
    {
        m_database.lock();
    }
    ~Locked() { m_database.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    LocalCloudDatabase& m_database;
};

namespace {

CloudRequest request(const QString& operation, QList<CloudRecordID> records = {})
{
    CloudRequest made;
    made.operation = operation;
    made.records = std::move(records);
    return made;
}

} // namespace

LocalCloudDatabase::LocalCloudDatabase(std::shared_ptr<const WallClock> clock)
    : m_clock(clock ? std::move(clock) : systemWallClock())
{
}

QString LocalCloudDatabase::newChangeTag() const
{
    // Time first so that tags advance; the random half keeps two saves in one instant apart.
    quint32 random[2];
    QRandomGenerator::system()->fillRange(random);
    // Milliseconds in base 36, a dash, then 16 hex digits. At 1000 ms with random values 1 and 2
    // the tag is rs-0000000100000002; the zero padding keeps the random half at a fixed width.
    return QStringLiteral("%1-%2%3")
        .arg(m_clock->now().toMSecsSinceEpoch(), 0, 36)
        .arg(random[0], 8, 16, QLatin1Char('0'))
        .arg(random[1], 8, 16, QLatin1Char('0'));
}

// Requests call this after willRun, so a change the hook makes to the account status already
// counts.
void LocalCloudDatabase::requireAccount()
{
    if (storedAccountStatus() != CloudAccountStatus::available)
        throw CloudError(CloudErrorCode::notAuthenticated);
}

QCoro::Task<CloudAccountStatus> LocalCloudDatabase::accountStatus()
{
    // There is no requireAccount here, because an unavailable account is an answer to this request
    // and not an error.
    Locked locked(*this);
    willRun(request(QStringLiteral("accountStatus")));
    co_return storedAccountStatus();
}

QCoro::Task<CloudRecordID> LocalCloudDatabase::userRecordID()
{
    Locked locked(*this);
    willRun(request(QStringLiteral("userRecordID")));
    requireAccount();
    co_return CloudRecordID{storedUserRecordName(), CloudZoneID::defaultZone()};
}

QCoro::Task<CloudRecord> LocalCloudDatabase::fetch(CloudRecordID id)
{
    Locked locked(*this);
    willRun(request(QStringLiteral("fetch"), {id}));
    requireAccount();
    // The zone is tested before the record, so that a missing zone and a missing record give
    // different errors.
    if (!hasZone(id.zoneID))
        throw CloudError(CloudErrorCode::zoneNotFound);
    std::optional<CloudRecord> record = read(id);
    if (!record)
        throw CloudError(CloudErrorCode::unknownItem);
    co_return *record;
}

// An id that cannot be read puts its error in the map and leaves the other ids alone; a missing
// account still throws for the whole request. An id listed twice ends up as one entry.
QCoro::Task<QMap<CloudRecordID, CloudRecordResult>> LocalCloudDatabase::fetch(QList<CloudRecordID> ids)
{
    Locked locked(*this);
    willRun(request(QStringLiteral("fetch"), ids));
    requireAccount();
    QMap<CloudRecordID, CloudRecordResult> results;
    for (const CloudRecordID& id : ids) {
        if (!hasZone(id.zoneID)) {
            results.insert(id, CloudError(CloudErrorCode::zoneNotFound));
        } else if (std::optional<CloudRecord> record = read(id)) {
            results.insert(id, *record);
        } else {
            results.insert(id, CloudError(CloudErrorCode::unknownItem));
        }
    }
    didFetch(results);
    co_return results;
}

// Sorts the accepted saves and deletes into writes and removals, then hands both to one commit.
// The caller must already hold the lock, because the checks are only valid if the storage stays
// the same between the reads and that commit.
CloudModifyResults LocalCloudDatabase::modifyLocked(const QList<CloudRecord>& saving,
                                                    const QList<CloudRecordID>& deleting, CloudSavePolicy policy,
                                                    bool atomically)
{
    requireAccount();
    CloudModifyResults results;
    QList<CloudRecord> writes;
    QList<CloudRecordID> removals;
    bool failed = false;

    for (const CloudRecord& record : saving) {
        const CloudRecordID& id = record.recordID;
        std::optional<CloudError> error;
        std::optional<CloudRecord> server;
        if (!hasZone(id.zoneID))
            error = CloudError(CloudErrorCode::zoneNotFound);
        else
            server = read(id);
        CloudRecord stored = record;
        if (!error) {
            switch (policy) {
            // A record without a tag counts as new: it is saved when nothing is stored and gets
            // serverRecordChanged when a tagged record is there. A tag with nothing stored under
            // the id gives unknownItem, so the save does not bring a removed record back.
            case CloudSavePolicy::ifServerRecordUnchanged:
                if (server && record.changeTag != server->changeTag)
                    error = CloudError(CloudErrorCode::serverRecordChanged);
                else if (!server && record.changeTag)
                    error = CloudError(CloudErrorCode::unknownItem);
                break;
            case CloudSavePolicy::changedKeys:
                // The stored fields are the base and the caller's go on top: {a:1, b:2} saved with
                // {b:3, c:4} gives {a:1, b:3, c:4}. A field the caller leaves out survives. With
                // nothing stored, the record is saved as given.
                if (server) {
                    stored.fields = server->fields;
                    for (auto it = record.fields.cbegin(); it != record.fields.cend(); ++it)
                        stored.fields.insert(it.key(), it.value());
                }
                break;
            // No tag is compared, so the caller's record replaces the stored one, including fields
            // it does not mention.
            case CloudSavePolicy::allKeys:
                break;
            }
        }
        if (error) {
            failed = true;
            results.saveResults.insert(id, *error);
            continue;
        }
        // The caller gets this same copy back, so its next save can carry the tag that will be
        // compared.
        stored.changeTag = newChangeTag();
        results.saveResults.insert(id, stored);
        writes.append(stored);
    }
    for (const CloudRecordID& id : deleting) {
        if (!hasZone(id.zoneID)) {
            failed = true;
            results.deleteResults.insert(id, CloudError(CloudErrorCode::zoneNotFound));
        } else if (!read(id)) {
            failed = true;
            results.deleteResults.insert(id, CloudError(CloudErrorCode::unknownItem));
        } else {
            // An empty optional marks a delete that went through; the atomic branch below looks
            // for exactly that.
            results.deleteResults.insert(id, std::nullopt);
            removals.append(id);
        }
    }

    // Failed entries keep their own error: of two saves where one has a stale tag, that one
    // reports serverRecordChanged and the other batchRequestFailed. Without atomically, the
    // accepted ones are still committed.
    if (atomically && failed) {
        // Nothing is written; the records that would have gone through say why.
        for (auto it = results.saveResults.begin(); it != results.saveResults.end(); ++it) {
            if (std::holds_alternative<CloudRecord>(it.value()))
                it.value() = CloudError(CloudErrorCode::batchRequestFailed);
        }
        for (auto it = results.deleteResults.begin(); it != results.deleteResults.end(); ++it) {
            if (!it.value())
                it.value() = CloudError(CloudErrorCode::batchRequestFailed);
        }
        return results;
    }
    if (!writes.isEmpty() || !removals.isEmpty())
        commit(writes, removals);
    return results;
}

QCoro::Task<CloudModifyResults> LocalCloudDatabase::modify(QList<CloudRecord> saving, QList<CloudRecordID> deleting,
                                                           CloudSavePolicy policy, bool atomically)
{
    Locked locked(*this);
    CloudRequest modifying = request(QStringLiteral("modify"));
    for (const CloudRecord& record : saving)
        modifying.records.append(record.recordID);
    modifying.deleted = deleting;
    modifying.policy = policy;
    modifying.atomically = atomically;
    willRun(modifying);
    CloudModifyResults results = modifyLocked(saving, deleting, policy, atomically);
    // The commit is already done, so reshaping the results does not undo it.
    didModify(results);
    co_return results;
}

QCoro::Task<CloudRecord> LocalCloudDatabase::save(CloudRecord record)
{
    Locked locked(*this);
    willRun(request(QStringLiteral("save"), {record.recordID}));
    // In a batch of one the record's own error survives, since the atomic branch replaces only
    // successes. didModify is not called on this path.
    CloudModifyResults results = modifyLocked({record}, {}, CloudSavePolicy::ifServerRecordUnchanged, true);
    CloudRecordResult result = results.saveResults.value(record.recordID, CloudError(CloudErrorCode::internalError));
    if (const CloudError* error = std::get_if<CloudError>(&result))
        throw *error;
    co_return std::get<CloudRecord>(result);
}

QCoro::Task<void> LocalCloudDatabase::saveZone(CloudZoneID zone)
{
    Locked locked(*this);
    CloudRequest saving = request(QStringLiteral("saveZone"));
    saving.zone = zone;
    willRun(saving);
    requireAccount();
    // Saving a zone that already exists succeeds and changes nothing.
    if (!hasZone(zone))
        addZone(zone);
    co_return;
}

QCoro::Task<void> LocalCloudDatabase::deleteZone(CloudZoneID zone)
{
    Locked locked(*this);
    CloudRequest deleting = request(QStringLiteral("deleteZone"));
    deleting.zone = zone;
    willRun(deleting);
    requireAccount();
    // Refused before hasZone is asked, so the answer does not depend on the storage.
    if (zone.isDefault())
        throw CloudError(CloudErrorCode::internalError, QStringLiteral("The default zone of the companion store cannot be deleted."));
    if (!hasZone(zone))
        throw CloudError(CloudErrorCode::zoneNotFound);
    removeZone(zone);
    co_return;
}

} // namespace quillmere
