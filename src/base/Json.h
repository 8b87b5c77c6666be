#pragma once
// The one place that parses and writes JSON text.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::json {

// Parses any JSON value, bare values included (QJsonDocument alone takes only objects and
// arrays). Returns nothing for malformed text or trailing garbage.
std::optional<QJsonValue> parseValue(const QByteArray& text);
std::optional<QJsonObject> parseObject(const QByteArray& text);
std::optional<QJsonArray> parseArray(const QByteArray& text);

// Compact JSON text of any value.
QByteArray write(const QJsonValue& value);
QByteArray write(const QJsonObject& object);
QByteArray write(const QJsonArray& array);

// The texts of an array that holds only text; nothing for any other value.
std::optional<QStringList> strings(const QJsonValue& value);
// An object whose members are all text; nothing for any other value.
std::optional<QJsonObject> textObject(const QJsonValue& value);

} // namespace quillmere::json
