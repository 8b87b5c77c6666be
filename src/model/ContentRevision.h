#pragma once
// One saved state of a piece of writing, as kept in the revision store and exchanged with the phone.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere {

struct ContentRevision {
    QString id;
    std::optional<QString> savedAt;
    QString title;
    QString text;
    std::optional<QString> format;
    std::optional<QString> subtitle;
    QString source;

    // Whether the snapshot is within the limits that allow storing or sending it.
    bool valid() const;
    // `savedAt` read as a moment; nothing when absent or malformed.
    std::optional<QDateTime> date() const;

    // JSON form: keys equal to the field names, optional fields only when present.
    QJsonObject toJson() const;
    // The same as compact text, the bytes json::write gives for toJson().
    QByteArray toJsonText() const;
    // Nothing when a required field is missing or any field has the wrong type.
    static std::optional<ContentRevision> fromJson(const QJsonValue& value);

    // Field by field, texts by canonical equivalence (a precomposed "é" equals "e" and a
    // combining accent), as the phone compares them.
    bool operator==(const ContentRevision& other) const;
};

} // namespace quillmere
