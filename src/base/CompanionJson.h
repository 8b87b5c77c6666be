#pragma once
// The JSON coding of the companion documents' types, byte for byte what the phone's platform coder
// writes with its default settings: each type writes its keys in its own order and leaves absent
// optional fields out; reading fails the whole document on any missing, mistyped or unknown
// required value. The bytes themselves are written by CompanionJsonWriter and read by
// parseCompanionJson.

#include "base/CompanionJsonReader.h"
#include "base/CompanionJsonWriter.h"
#include "base/RawValues.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <concepts>
#include <limits>
#include <optional>

namespace quillmere::json {

// How one C++ type is written and read. Types of our own provide `void encode(CompanionJsonWriter&)
// const` and `static T decode(const JsonNode&)`; enumerations specialise this template.
template <typename T> struct CompanionJsonCoding {
    static void encode(CompanionJsonWriter& w, const T& value) { value.encode(w); }
    static T decode(const JsonNode& node) { return T::decode(node); }
};

template <> struct CompanionJsonCoding<QString> {
    static void encode(CompanionJsonWriter& w, const QString& v) { w.string(v); }
    static QString decode(const JsonNode& n) { return n.string(); }
};
template <> struct CompanionJsonCoding<bool> {
    static void encode(CompanionJsonWriter& w, bool v) { w.boolean(v); }
    static bool decode(const JsonNode& n) { return n.boolean(); }
};
template <> struct CompanionJsonCoding<qint64> {
    static void encode(CompanionJsonWriter& w, qint64 v) { w.integer(v); }
    static qint64 decode(const JsonNode& n) { return n.integer(); }
};
template <> struct CompanionJsonCoding<int> {
    static void encode(CompanionJsonWriter& w, int v) { w.integer(v); }
    static int decode(const JsonNode& n)
    {
        const qint64 v = n.integer();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            n.fail(QStringLiteral("holds a number out of range"));
        return int(v);
    }
};
template <> struct CompanionJsonCoding<double> {
    static void encode(CompanionJsonWriter& w, double v) { w.number(v); }
    static double decode(const JsonNode& n) { return n.number(); }
};
template <> struct CompanionJsonCoding<QDateTime> {
    static void encode(CompanionJsonWriter& w, const QDateTime& v) { w.date(v); }
    static QDateTime decode(const JsonNode& n) { return n.date(); }
};
template <> struct CompanionJsonCoding<QUuid> {
    static void encode(CompanionJsonWriter& w, const QUuid& v) { w.uuid(v); }
    static QUuid decode(const JsonNode& n) { return n.uuid(); }
};
template <> struct CompanionJsonCoding<QByteArray> {
    static void encode(CompanionJsonWriter& w, const QByteArray& v) { w.data(v); }
    static QByteArray decode(const JsonNode& n) { return n.data(); }
};

// A URL is its absolute text; text that does not parse as a URL fails the read.
template <> struct CompanionJsonCoding<QUrl> {
    static void encode(CompanionJsonWriter& w, const QUrl& v) { w.string(v.toString(QUrl::FullyEncoded)); }
    static QUrl decode(const JsonNode& n)
    {
        const QString text = n.string();
        QUrl url(text, QUrl::StrictMode);
        if (text.isEmpty() || !url.isValid())
            n.fail(QStringLiteral("holds no URL"));
        return url;
    }
};

// Inside a list an absent value is written as null (a list of optional strings).
template <typename T> struct CompanionJsonCoding<std::optional<T>> {
    static void encode(CompanionJsonWriter& w, const std::optional<T>& v)
    {
        if (v)
            CompanionJsonCoding<T>::encode(w, *v);
        else
            w.null();
    }
    static std::optional<T> decode(const JsonNode& n)
    {
        if (n.isNull())
            return std::nullopt;
        return CompanionJsonCoding<T>::decode(n);
    }
};

template <typename T> struct CompanionJsonCoding<QList<T>> {
    static void encode(CompanionJsonWriter& w, const QList<T>& list)
    {
        w.beginArray();
        for (const T& element : list)
            CompanionJsonCoding<T>::encode(w, element);
        w.endArray();
    }
    static QList<T> decode(const JsonNode& n)
    {
        QList<T> out;
        const std::vector<JsonNode> elements = n.elements();
        out.reserve(qsizetype(elements.size()));
        for (const JsonNode& element : elements)
            out.append(CompanionJsonCoding<T>::decode(element));
        return out;
    }
};

// Maps are written in key order so that the same map always gives the same bytes.
template <typename T> struct CompanionJsonCoding<QMap<QString, T>> {
    static void encode(CompanionJsonWriter& w, const QMap<QString, T>& map)
    {
        w.beginObject();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            w.key(it.key());
            CompanionJsonCoding<T>::encode(w, it.value());
        }
        w.endObject();
    }
    static QMap<QString, T> decode(const JsonNode& n)
    {
        QMap<QString, T> out;
        for (const auto& [key, member] : n.members())
            out.insert(key, CompanionJsonCoding<T>::decode(member));
        return out;
    }
};

template <typename T> T JsonNode::as() const { return CompanionJsonCoding<T>::decode(*this); }

// Writes `key: value`.
template <typename T> void field(CompanionJsonWriter& w, QStringView key, const T& value)
{
    w.key(key);
    CompanionJsonCoding<T>::encode(w, value);
}

// Writes `key: value` only when the value is present, as the platform coder does.
template <typename T> void optionalField(CompanionJsonWriter& w, QStringView key, const std::optional<T>& value)
{
    if (!value)
        return;
    w.key(key);
    CompanionJsonCoding<T>::encode(w, *value);
}

// Encodes one value as a whole document.
template <typename T> QByteArray encodeCompanionJson(const T& value)
{
    CompanionJsonWriter w;
    CompanionJsonCoding<T>::encode(w, value);
    return w.take();
}

// Field-by-field equality where text compares by canonical equivalence: the canonical encodings
// of the two values are equal. Every field a type writes takes part, optional ones included.
template <typename T> bool canonicalEqual(const T& a, const T& b)
{
    CompanionJsonWriter left(CompanionJsonWriter::Form::Canonical);
    CompanionJsonWriter right(CompanionJsonWriter::Form::Canonical);
    CompanionJsonCoding<T>::encode(left, a);
    CompanionJsonCoding<T>::encode(right, b);
    return left.bytes() == right.bytes();
}

// Reads one whole document; throws JsonReadError.
template <typename T> T decodeCompanionJson(const QByteArray& bytes, const ReadLimits& limits = {})
{
    return CompanionJsonCoding<T>::decode(parseCompanionJson(bytes, limits));
}

// For an enumeration with raw string values (a RawValueTable).
template <HasRawValues E> struct CompanionJsonEnumCoding {
    static void encode(CompanionJsonWriter& w, E value) { w.string(rawValue(value)); }
    static E decode(const JsonNode& n)
    {
        const QString raw = n.string();
        const std::optional<E> value = fromRaw<E>(raw);
        if (!value)
            n.fail(QStringLiteral("holds the unknown value \u201C%1\u201D").arg(raw.left(100)));
        return *value;
    }
};

} // namespace quillmere::json
