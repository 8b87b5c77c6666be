/*
 * Turns a record into a recovery copy's JSON and back, both ways through the same two keys.
 */
#include "workspace/RecoveryRecord.h"

namespace quillmere {

namespace {

const QString kindKey = QStringLiteral("kind");
const QString fieldsKey = QStringLiteral("fields");

} // namespace

QJsonObject recoveryJson(const WorkspaceRecord& record)
{
    return {{kindKey, record.kind}, {fieldsKey, record.fields.toObject()}};
}

std::optional<WorkspaceRecord> recordFromRecoveryJson(const QJsonObject& json)
{
    const QJsonValue kind = json.value(kindKey);
    if (!kind.isString())
        return std::nullopt;
    // Missing or non-object fields become an empty object, so a kind alone is enough.
    return WorkspaceRecord(kind.toString(), json.value(fieldsKey).toObject());
}

} // namespace quillmere
