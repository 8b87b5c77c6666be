/*
 * Turns bytes into Qt JSON values and back, reporting failure as an empty optional. A parse result
 * is accepted only when Qt reports no error and the top level has the wanted kind. Writing a
 * single value hands objects and arrays to the overloads for those kinds, and the two text-only
 * checks work on values that are already parsed.
 */
#include "base/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quillmere::json {

std::optional<QJsonValue> parseValue(const QByteArray& text)
{
    QJsonParseError error;
    // Wrapping in brackets lets the document parser take a bare value as well.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    const QJsonArray wrapped = doc.array();
    // Empty text becomes "[]" with no element and "1,2" becomes "[1,2]" with two, so exactly one
    // element shows that the text held one value.
    if (wrapped.size() != 1)
        return std::nullopt;
    return wrapped.first();
}

std::optional<QJsonObject> parseObject(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonArray> parseArray(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array();
}

QByteArray write(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray write(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QStringList> strings(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue& entry : array) {
        // One entry of another kind rejects the whole list; an empty array gives an empty list,
        // not nothing.
        if (!entry.isString())
            return std::nullopt;
        list << entry.toString();
    }
    return list;
}

std::optional<QJsonObject> textObject(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
    }
    return object;
}

QByteArray write(const QJsonValue& value)
{
    if (value.isObject())
        return write(value.toObject());
    if (value.isArray())
        return write(value.toArray());
    if (value.isUndefined())
        return "null";
    // A bare value is written as a one-element array whose brackets are then cut off: 5 becomes
    // "[5]", and mid(1, 1) leaves "5".
    QByteArray wrapped = write(QJsonArray{value});
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace quillmere::json
