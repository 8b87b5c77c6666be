/*
 * Backs the local cloud database with a set of zone names and a map of records, both changed in
 * place. Tests reach the same two containers through put() and remove(), so what they write there
 * passes neither the request log nor the hooks.
 */
#include "support/fakes/MemoryCloudDatabase.h"

namespace quillmere {

MemoryCloudDatabase::MemoryCloudDatabase() { m_zones.insert(CloudZoneID::defaultZoneName); }

int MemoryCloudDatabase::count(const QString& operation) const
{
    return int(std::count_if(requests.cbegin(), requests.cend(),
                             [&](const CloudRequest& request) { return request.operation == operation; }));
}

std::optional<CloudRecord> MemoryCloudDatabase::record(const CloudRecordID& id) const
{
    const auto it = m_records.constFind(id);
    if (it == m_records.cend())
        return std::nullopt;
    return *it;
}

// Overwrites any tag passed in and creates the zone if it is new; the returned copy carries the
// tag that was stored.
CloudRecord MemoryCloudDatabase::put(CloudRecord record)
{
    m_zones.insert(record.recordID.zoneID.zoneName);
    record.changeTag = newChangeTag();
    m_records.insert(record.recordID, record);
    return record;
}

void MemoryCloudDatabase::remove(const CloudRecordID& id) { m_records.remove(id); }

void MemoryCloudDatabase::removeZone(const CloudZoneID& zone)
{
    m_zones.remove(zone.zoneName);
    // erase() already returns the next entry, so the iterator is stepped only when nothing was
    // erased.
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it.key().zoneID == zone)
            it = m_records.erase(it);
        else
            ++it;
    }
}

void MemoryCloudDatabase::commit(const QList<CloudRecord>& writes, const QList<CloudRecordID>& removals)
{
    // Unlike put(), this keeps the change tag each record arrives with. An ID in both lists ends
    // up removed, since removals run last.
    for (const CloudRecord& record : writes)
        m_records.insert(record.recordID, record);
    for (const CloudRecordID& id : removals)
        m_records.remove(id);
}

void MemoryCloudDatabase::willRun(const CloudRequest& request)
{
    // Logged first, so a request that beforeRequest fails by throwing is still counted.
    requests.append(request);
    if (beforeRequest)
        beforeRequest(request);
}

void MemoryCloudDatabase::didModify(CloudModifyResults& results)
{
    if (afterModify)
        afterModify(results);
}

void MemoryCloudDatabase::didFetch(QMap<CloudRecordID, CloudRecordResult>& results)
{
    if (afterFetch)
        afterFetch(results);
}

} // namespace quillmere
