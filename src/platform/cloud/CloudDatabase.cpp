/*
 * Reads a record's field as bytes without converting it, and builds the store's errors so that
 * each one carries a sentence to show. The code goes to the Error base as a number and stays here
 * in its typed form for callers to branch on.
 */
#include "platform/cloud/CloudDatabase.h"

namespace quillmere {

std::optional<QByteArray> CloudRecord::bytes(const QString& field) const
{
    const auto it = fields.constFind(field);
    // QVariant would turn text into bytes on request, so the stored type is compared first: a
    // field holding the string "abc" gives nothing, not three bytes.
    if (it == fields.cend() || it->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return it->toByteArray();
}

CloudError::CloudError(CloudErrorCode code, QString message)
    : Error(message.isEmpty() ? defaultMessage(code) : std::move(message), static_cast<int>(code))
    , m_code(code)
{
}

QString CloudError::defaultMessage(CloudErrorCode code)
{
    switch (code) {
    case CloudErrorCode::internalError:
        return QStringLiteral("The companion store could not complete the request.");
    case CloudErrorCode::partialFailure:
        return QStringLiteral("Some records of the companion store could not be saved.");
    case CloudErrorCode::networkUnavailable:
        return QStringLiteral("The companion store is not reachable right now.");
    case CloudErrorCode::notAuthenticated:
        return QStringLiteral("Sign in to the companion store and try again.");
    case CloudErrorCode::permissionFailure:
        return QStringLiteral("The companion store is not private to this user, so Quillmere will not use it.");
    case CloudErrorCode::unknownItem:
        return QStringLiteral("The record is not in the companion store.");
    case CloudErrorCode::serverRecordChanged:
        return QStringLiteral("The record changed in the companion store.");
    case CloudErrorCode::operationCancelled:
        return QStringLiteral("The companion store request was cancelled.");
    case CloudErrorCode::batchRequestFailed:
        return QStringLiteral("Another record of the same request could not be saved.");
    case CloudErrorCode::zoneNotFound:
        return QStringLiteral("The record zone is not in the companion store.");
    }
    // Reached only by a value outside the enumeration; leaving out a default label lets the
    // compiler warn when a new code has no sentence.
    return QStringLiteral("The companion store could not complete the request.");
}

} // namespace quillmere
