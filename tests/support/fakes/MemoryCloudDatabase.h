#pragma once
// A record database held in memory, for tests: it keeps every rule of the real one and lets a
// test see each request, change the account, and play another writer at any moment.

#include "platform/cloud/LocalCloudDatabase.h"

#include <QSet>

#include <functional>

namespace quillmere {

class MemoryCloudDatabase final : public LocalCloudDatabase {
public:
    MemoryCloudDatabase();

    CloudAccountStatus status = CloudAccountStatus::available;
    QString userRecordName = QStringLiteral("_user-one");

    // Runs before each request, after it is logged; may change the database (another writer,
    // an account switch) or throw a CloudError to fail the whole request.
    std::function<void(const CloudRequest&)> beforeRequest;
    // May reshape a modify request's per-record results (drop an entry, say).
    std::function<void(CloudModifyResults&)> afterModify;
    // May reshape the per-record results of a fetch of several records (fail one, say).
    std::function<void(QMap<CloudRecordID, CloudRecordResult>&)> afterFetch;

    // Every request so far, in order.
    QList<CloudRequest> requests;
    int count(const QString& operation) const;

    // Direct access, as another writer would have it; put() gives the record a new change tag.
    std::optional<CloudRecord> record(const CloudRecordID& id) const;
    CloudRecord put(CloudRecord record);
    void remove(const CloudRecordID& id);
    bool zoneExists(const CloudZoneID& zone) const { return m_zones.contains(zone.zoneName); }
    QList<CloudRecordID> recordIDs() const { return m_records.keys(); }

protected:
    CloudAccountStatus storedAccountStatus() override { return status; }
    QString storedUserRecordName() override { return userRecordName; }
    bool hasZone(const CloudZoneID& zone) override { return zoneExists(zone); }
    void addZone(const CloudZoneID& zone) override { m_zones.insert(zone.zoneName); }
    void removeZone(const CloudZoneID& zone) override;
    std::optional<CloudRecord> read(const CloudRecordID& id) override { return record(id); }
    void commit(const QList<CloudRecord>& writes, const QList<CloudRecordID>& removals) override;
    void willRun(const CloudRequest& request) override;
    void didModify(CloudModifyResults& results) override;
    void didFetch(QMap<CloudRecordID, CloudRecordResult>& results) override;

private:
    QSet<QString> m_zones;
    QMap<CloudRecordID, CloudRecord> m_records;
};

} // namespace quillmere
