/*
 * Identifies content by its SHA-256 digest and the number of parts its size needs, and moves that
 * pair to and from JSON. jsonInteger() is the strict integer reader that fromJson() relies on.
 */
#include "schedule_model/CompanionTextVersion.h"

#include <QCryptographicHash>

#include <cmath>

namespace quillmere {

CompanionTextVersion::CompanionTextVersion(const QByteArray& data)
    : digest(QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()))
    , partCount(partsFor(data.size()))
{
}

QJsonObject CompanionTextVersion::toJson() const
{
    return QJsonObject{{QStringLiteral("digest"), digest}, {QStringLiteral("partCount"), partCount}};
}

// Checks types only; neither the digest's form nor the count's range is tested.
std::optional<CompanionTextVersion> CompanionTextVersion::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue digest = object.value(QStringLiteral("digest"));
    const std::optional<qint64> count = jsonInteger(object.value(QStringLiteral("partCount")));
    if (!digest.isString() || !count)
        return std::nullopt;
    return CompanionTextVersion(digest.toString(), *count);
}

std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // An integer held as such is taken directly, because a double would round it: 9007199254740993
    // would become 9007199254740992.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    // Whole numbers held as doubles pass, so 3.0 gives 3 while 3.5 gives nothing.
    const double number = value.toDouble();
    // 2^63 itself is out of range; every double below it in magnitude converts exactly.
    if (!std::isfinite(number) || number != std::trunc(number) || number >= 9223372036854775808.0
        || number < -9223372036854775808.0)
        return std::nullopt;
    return qint64(number);
}

} // namespace quillmere
