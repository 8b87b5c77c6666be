#pragma once
// A JSON object kept as its compact text. Records hold their fields this way: a list of fifty
// thousand records costs the bytes of their text, not a parsed tree each, and a field is read
// from the text only when someone asks for it. Reads and writes behave as a QJsonObject's.

#include <QAnyStringView>
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <utility>

namespace quillmere::json {

class ObjectText {
public:
    // The empty object.
    ObjectText();
    // The object's compact text, as json::write gives it.
    ObjectText(const QJsonObject& object); // NOLINT: implicit, as a QJsonObject stands for it
    ObjectText(std::initializer_list<std::pair<QString, QJsonValue>> members);

    // Takes JSON text of an object as it stands (text that is not compact, repeats a key or
    // orders keys otherwise than json::write is rewritten once). Nothing unless the text is one
    // valid JSON object.
    static std::optional<ObjectText> fromJson(const QByteArray& text);

    // The value under the key; undefined when missing.
    QJsonValue value(QAnyStringView key) const;
    QJsonValue operator[](QAnyStringView key) const { return value(key); }
    bool contains(QAnyStringView key) const;
    qsizetype size() const;
    bool isEmpty() const;
    // The keys in the object's order.
    QStringList keys() const;

    // As QJsonObject::insert: an undefined value removes the key.
    void insert(QAnyStringView key, const QJsonValue& value);
    void remove(QAnyStringView key);
    QJsonValue take(QAnyStringView key);

    QJsonObject toObject() const;
    operator QJsonObject() const { return toObject(); } // NOLINT: reads as the object it holds
    // The compact text: the bytes json::write gives for toObject() once built or changed here;
    // text read with fromJson stays as it was read.
    const QByteArray& toJson() const { return m_text; }

    // Equal when they hold equal objects, whatever their texts.
    friend bool operator==(const ObjectText& a, const ObjectText& b);

private:
    explicit ObjectText(QByteArray text);

    QByteArray m_text;
};

} // namespace quillmere::json
