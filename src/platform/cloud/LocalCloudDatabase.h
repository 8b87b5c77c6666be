#pragma once
// The record database's rules (change tags, save policies, atomic requests, zones, the
// account) over a storage that subclasses provide: a folder for the app, memory for tests.

#include "base/WallClock.h"
#include "platform/cloud/CloudDatabase.h"

#include <QString>

#include <memory>

namespace quillmere {

// One request as the database received it, for whoever watches the database.
struct CloudRequest {
    QString operation; // "accountStatus", "userRecordID", "fetch", "modify", "save", "saveZone", "deleteZone"
    QList<CloudRecordID> records; // fetched or saved
    QList<CloudRecordID> deleted;
    CloudSavePolicy policy = CloudSavePolicy::ifServerRecordUnchanged;
    bool atomically = false;
    std::optional<CloudZoneID> zone;
};

class LocalCloudDatabase : public CloudDatabase {
public:
    QCoro::Task<CloudAccountStatus> accountStatus() override;
    QCoro::Task<CloudRecordID> userRecordID() override;
    QCoro::Task<CloudRecord> fetch(CloudRecordID id) override;
    QCoro::Task<QMap<CloudRecordID, CloudRecordResult>> fetch(QList<CloudRecordID> ids) override;
    QCoro::Task<CloudModifyResults> modify(QList<CloudRecord> saving, QList<CloudRecordID> deleting,
                                           CloudSavePolicy policy, bool atomically) override;
    QCoro::Task<CloudRecord> save(CloudRecord record) override;
    QCoro::Task<void> saveZone(CloudZoneID zone) override;
    QCoro::Task<void> deleteZone(CloudZoneID zone) override;

protected:
    // Change tags start with the time on `clock` (none: the computer's clock).
    explicit LocalCloudDatabase(std::shared_ptr<const WallClock> clock = nullptr);

    // Storage. Every call happens between lock() and unlock(); a failure throws CloudError.
    virtual void lock() {}
    virtual void unlock() {}
    virtual CloudAccountStatus storedAccountStatus() = 0;
    virtual QString storedUserRecordName() = 0;
    virtual bool hasZone(const CloudZoneID& zone) = 0;
    virtual void addZone(const CloudZoneID& zone) = 0;
    // Removes the zone with every record in it.
    virtual void removeZone(const CloudZoneID& zone) = 0;
    virtual std::optional<CloudRecord> read(const CloudRecordID& id) = 0;
    // Stores the records (tags already set) and removes the ids, all or nothing.
    virtual void commit(const QList<CloudRecord>& writes, const QList<CloudRecordID>& removals) = 0;

    // Sees each request before it runs; may change the storage or throw a CloudError.
    virtual void willRun(const CloudRequest&) {}
    // May reshape the per-record results of a modify request before they are returned.
    virtual void didModify(CloudModifyResults&) {}
    // The same for a fetch of several records.
    virtual void didFetch(QMap<CloudRecordID, CloudRecordResult>&) {}

    // A change tag no earlier save has had.
    QString newChangeTag() const;

private:
    std::shared_ptr<const WallClock> m_clock;
    class Locked;
    void requireAccount();
    CloudModifyResults modifyLocked(const QList<CloudRecord>& saving, const QList<CloudRecordID>& deleting,
                                    CloudSavePolicy policy, bool atomically);
};

} // namespace quillmere
