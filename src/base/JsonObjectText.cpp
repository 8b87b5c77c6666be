#include "base/JsonObjectText.h"

#include "base/Json.h"

namespace quillmere::json {

namespace {

QString keyText(QAnyStringView key) { return key.toString(); }

} // namespace

ObjectText::ObjectText() : m_text("{}") {}

ObjectText::ObjectText(const QJsonObject& object) : m_text(write(object)) {}

ObjectText::ObjectText(std::initializer_list<std::pair<QString, QJsonValue>> members)
{
    QJsonObject object;
    for (const auto& [key, value] : members)
        object.insert(key, value);
    m_text = write(object);
}

ObjectText::ObjectText(QByteArray text) : m_text(std::move(text)) {}

std::optional<ObjectText> ObjectText::fromJson(const QByteArray& text)
{
    const std::optional<QJsonObject> object = parseObject(text);
    if (!object)
        return std::nullopt;
    QByteArray compact = write(*object);
    return ObjectText(compact == text ? text : std::move(compact));
}

QJsonValue ObjectText::value(QAnyStringView key) const { return toObject().value(keyText(key)); }

bool ObjectText::contains(QAnyStringView key) const { return toObject().contains(keyText(key)); }

qsizetype ObjectText::size() const { return toObject().size(); }

bool ObjectText::isEmpty() const { return m_text.size() <= 2; }

QStringList ObjectText::keys() const { return toObject().keys(); }

void ObjectText::insert(QAnyStringView key, const QJsonValue& value)
{
    QJsonObject object = toObject();
    if (value.isUndefined())
        object.remove(keyText(key));
    else
        object.insert(keyText(key), value);
    m_text = write(object);
}

void ObjectText::remove(QAnyStringView key) { insert(key, QJsonValue(QJsonValue::Undefined)); }

QJsonValue ObjectText::take(QAnyStringView key)
{
    QJsonValue taken = value(key);
    remove(key);
    return taken;
}

QJsonObject ObjectText::toObject() const { return parseObject(m_text).value_or(QJsonObject()); }

bool operator==(const ObjectText& a, const ObjectText& b)
{
    return a.m_text == b.m_text || a.toObject() == b.toObject();
}

} // namespace quillmere::json
