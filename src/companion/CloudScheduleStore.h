#pragma once
// The companion store: the schedule record, the library record and the text zone with its
// text and media parts, in the private record database both devices use. Every operation
// starts from what the database holds; writes are guarded by change tags.

#include "base/WallClock.h"
#include "platform/cloud/CloudDatabase.h"
#include "model/CompanionLibrary.h"
#include "model/CompanionSchedule.h"
#include "model/CompanionTextVersion.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// What companion sync needs of the store; CloudScheduleStore is its implementation.
class CompanionScheduleAccess {
public:
    virtual ~CompanionScheduleAccess() = default;
    virtual QCoro::Task<QString> accountKey() = 0;
    virtual QCoro::Task<std::optional<CompanionSchedule>> load(QString confirmedAccount) = 0;
    virtual QCoro::Task<CompanionSchedule> update(QUuid workspaceID, bool createIfMissing, QString expectedAccount,
                                                  std::function<void(CompanionSchedule&)> body) = 0;
};

class CloudScheduleStore final : public CompanionScheduleAccess {
public:
    static inline const QString containerID = QStringLiteral("iCloud.com.dunmarrow.quillmere");
    static inline const QString recordType = QStringLiteral("QuillmereSchedule");
    // The one field every record keeps its whole content in, as bytes.
    static inline const QString contentField = QStringLiteral("schedule");
    static const CloudRecordID recordID;
    // Library records must encode to fewer bytes than this.
    static constexpr qsizetype libraryByteLimit = 800000;
    // A conflict is retried this many times before the write gives up.
    static constexpr int conflictRetries = 3;

    // Whether this process can use the store at all: on Linux, whether there is a data folder
    // for the folder-backed store.
    static bool hasEntitlement();

    // The store of the app: the folder-backed database of `containerID`. New documents are stamped
    // by `clock` (none: the computer's clock).
    explicit CloudScheduleStore(std::shared_ptr<const WallClock> clock = nullptr);
    explicit CloudScheduleStore(std::shared_ptr<CloudDatabase> container, std::shared_ptr<const WallClock> clock = nullptr);

    const std::shared_ptr<CloudDatabase>& container() const { return m_container; }

    // Returns true once the task should stop; checked before each group of parts.
    using CancellationCheck = std::function<bool()>;

    // --- account and schedule record
    QCoro::Task<QString> accountKey() override;
    QCoro::Task<std::optional<CompanionSchedule>> load(QString confirmedAccount) override;
    QCoro::Task<CompanionSchedule> update(QUuid workspaceID, bool createIfMissing, QString expectedAccount,
                                          std::function<void(CompanionSchedule&)> body) override;

    // --- library record
    QCoro::Task<std::optional<CompanionLibrary>> loadLibrary(QUuid workspaceID, QString account);
    QCoro::Task<CompanionLibrary> updateLibrary(QUuid workspaceID, QString account, bool create,
                                                std::function<void(CompanionLibrary&)> body);
    QCoro::Task<void> clearLibrary(QUuid workspaceID, QString account);

    // --- text and media parts
    QCoro::Task<void> stageLibraryText(QByteArray blob, CompanionTextVersion version, QUuid workspaceID,
                                       QString account, CancellationCheck cancelled = {});
    QCoro::Task<QByteArray> loadLibraryText(CompanionTextVersion version, QUuid workspaceID, QString account,
                                            CancellationCheck cancelled = {});
    QCoro::Task<void> pruneLibraryText(std::optional<CompanionTextVersion> keeping, QUuid workspaceID,
                                       QString account);
    QCoro::Task<void> stageLibraryMedia(QByteArray data, CompanionLibrary::Change change, QUuid workspaceID,
                                        QString account, CancellationCheck cancelled = {});
    QCoro::Task<QByteArray> loadLibraryMedia(CompanionLibrary::Change change, QUuid workspaceID, QString account,
                                             CancellationCheck cancelled = {});
    QCoro::Task<void> deleteLibraryMedia(CompanionLibrary::Change change, QUuid workspaceID, QString account);

    // Record names, for companion sync and tests.
    static CloudRecordID libraryID(const QUuid& workspaceID);
    static CloudZoneID textZone(const QUuid& workspaceID);

private:
    QCoro::Task<void> checkAccount();
    QCoro::Task<void> expectAccount(QString account);
    QCoro::Task<std::optional<CloudRecord>> fetch(CloudRecordID id);
    QCoro::Task<void> verifyLibraryWorkspace(QUuid workspaceID, QString account);
    QCoro::Task<CompanionLibrary> writeLibrary(QUuid workspaceID, QString account, bool create,
                                               std::function<void(CompanionLibrary&)> body);
    QCoro::Task<std::optional<CloudRecord>> fetchTextIndex(CloudZoneID zone);
    // Saves one group of parts with the changed-keys policy; every part must come back saved.
    QCoro::Task<void> saveParts(QList<CloudRecord> parts);

    std::shared_ptr<CloudDatabase> m_container;
    std::shared_ptr<const WallClock> m_clock;
};

} // namespace quillmere
