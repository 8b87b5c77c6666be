#pragma once
// The companion store of the running app on Linux: the record database kept in a private
// local folder (0700, files 0600). The account is the folder itself: it is always signed in
// and its user record name is made once, at random, on first use. Writes of one request go
// through a journal, so a request is applied whole even when the process dies half-way.

#include "platform/cloud/LocalCloudDatabase.h"

namespace quillmere {

class FolderCloudDatabase final : public LocalCloudDatabase {
public:
    // Change tags start with the time on `clock` (none: the computer's clock).
    explicit FolderCloudDatabase(QString folder, std::shared_ptr<const WallClock> clock = nullptr);
    ~FolderCloudDatabase() override;
    FolderCloudDatabase(const FolderCloudDatabase&) = delete;
    FolderCloudDatabase& operator=(const FolderCloudDatabase&) = delete;

    // Where the app keeps the store of a container: beside the default workspace, in the
    // user's data folder.
    static QString defaultFolder(const QString& containerID);

    const QString& folder() const { return m_root; }

protected:
    void lock() override;
    void unlock() override;
    CloudAccountStatus storedAccountStatus() override { return CloudAccountStatus::available; }
    QString storedUserRecordName() override;
    bool hasZone(const CloudZoneID& zone) override;
    void addZone(const CloudZoneID& zone) override;
    void removeZone(const CloudZoneID& zone) override;
    std::optional<CloudRecord> read(const CloudRecordID& id) override;
    void commit(const QList<CloudRecord>& writes, const QList<CloudRecordID>& removals) override;

private:
    QString zonePath(const CloudZoneID& zone) const;
    QString recordPath(const CloudRecordID& id) const;
    void recoverJournal();

    QString m_root;
    int m_lockFd = -1;
};

} // namespace quillmere
