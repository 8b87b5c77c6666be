#pragma once
// The private record database the companion store keeps its records in: records with change
// tags in zones, fetched one or several at a time and written by modify requests with a save
// policy and an atomic flag. Linux has no cloud account service, so the running app keeps the
// database in a local folder (FolderCloudDatabase); tests use the in-memory one in tests/support/fakes.

#include "base/Error.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <exception>
#include <optional>
#include <variant>

namespace quillmere {

enum class CloudAccountStatus { couldNotDetermine, available, restricted, noAccount, temporarilyUnavailable };

// The error codes of the record service, numbered as the platform numbers them.
enum class CloudErrorCode {
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    notAuthenticated = 9,
    // The store refused to be used: a folder or file that is not private to this user.
    permissionFailure = 10,
    unknownItem = 11,
    serverRecordChanged = 14,
    operationCancelled = 20,
    batchRequestFailed = 22,
    zoneNotFound = 26,
};

struct CloudZoneID {
    static inline const QString defaultZoneName = QStringLiteral("_defaultZone");
    static inline const QString currentUser = QStringLiteral("__defaultOwner__");

    QString zoneName = defaultZoneName;
    QString ownerName = currentUser;

    static CloudZoneID defaultZone() { return {}; }
    bool isDefault() const { return zoneName == defaultZoneName; }
    bool operator==(const CloudZoneID&) const = default;
    bool operator<(const CloudZoneID& other) const
    {
        return zoneName != other.zoneName ? zoneName < other.zoneName : ownerName < other.ownerName;
    }
};

struct CloudRecordID {
    QString recordName;
    CloudZoneID zoneID;

    bool operator==(const CloudRecordID&) const = default;
    bool operator<(const CloudRecordID& other) const
    {
        return zoneID == other.zoneID ? recordName < other.recordName : zoneID < other.zoneID;
    }
};

struct CloudRecord {
    CloudRecordID recordID;
    QString recordType;
    // Set on records that came from the database; a record made here has none.
    std::optional<QString> changeTag;
    // Field values: QByteArray for bytes, QString, qint64 or double.
    QMap<QString, QVariant> fields;

    CloudRecord() = default;
    CloudRecord(QString recordType, CloudRecordID recordID)
        : recordID(std::move(recordID))
        , recordType(std::move(recordType))
    {
    }
    // The field's bytes, or nothing when it is missing or holds another kind of value.
    std::optional<QByteArray> bytes(const QString& field) const;
};

class CloudError : public Error {
public:
    explicit CloudError(CloudErrorCode code, QString message = {});

    CloudErrorCode code() const { return m_code; }
    QString errorDescription() const { return message(); }

    // Per-record errors of a partial failure.
    QMap<CloudRecordID, CloudError> partialErrors;

    static QString defaultMessage(CloudErrorCode code);

private:
    CloudErrorCode m_code;
};

using CloudRecordResult = std::variant<CloudRecord, CloudError>;

struct CloudModifyResults {
    QMap<CloudRecordID, CloudRecordResult> saveResults;
    // No value: the record was deleted.
    QMap<CloudRecordID, std::optional<CloudError>> deleteResults;
};

enum class CloudSavePolicy {
    // Saves only while the server's change tag equals the record's (a new record must not exist).
    ifServerRecordUnchanged,
    // Overwrites the fields sent, whatever the server holds.
    changedKeys,
    // Overwrites the whole record, whatever the server holds.
    allKeys,
};

class CloudDatabase {
public:
    virtual ~CloudDatabase() = default;

    virtual QCoro::Task<CloudAccountStatus> accountStatus() = 0;
    // The record id of the signed-in user; its record name identifies the account.
    virtual QCoro::Task<CloudRecordID> userRecordID() = 0;
    // Throws CloudError: unknownItem when there is no such record, zoneNotFound without its zone.
    virtual QCoro::Task<CloudRecord> fetch(CloudRecordID id) = 0;
    // One entry per id found or failed.
    virtual QCoro::Task<QMap<CloudRecordID, CloudRecordResult>> fetch(QList<CloudRecordID> ids) = 0;
    // Per-record results; throws CloudError only for a failure of the whole request. With
    // `atomically`, one failing record fails them all.
    virtual QCoro::Task<CloudModifyResults> modify(QList<CloudRecord> saving, QList<CloudRecordID> deleting,
                                                   CloudSavePolicy policy, bool atomically) = 0;
    // A single-record save: refused with serverRecordChanged when the server holds a newer copy.
    virtual QCoro::Task<CloudRecord> save(CloudRecord record) = 0;
    // Saving a zone that exists changes nothing.
    virtual QCoro::Task<void> saveZone(CloudZoneID zone) = 0;
    // Throws zoneNotFound when there is no such zone.
    virtual QCoro::Task<void> deleteZone(CloudZoneID zone) = 0;
};

} // namespace quillmere
