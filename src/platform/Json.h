#pragma once
// The one place that parses and writes JSON text.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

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

} // namespace quillmere::json
