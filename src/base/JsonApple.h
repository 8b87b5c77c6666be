#pragma once
// The JSON coding of the companion documents, byte for byte what the phone's platform coder
// writes with its default settings: compact, keys in the order the type writes them, "/" as
// "\/", dates as seconds since 2001-01-01 UTC, UUIDs in upper case, byte data as Base64,
// absent optional fields left out. Reading treats the bytes as outside input: size, nesting
// and UTF-8 are checked before anything is parsed, and any missing, mistyped or unknown
// required value fails the whole read.

#include "base/Error.h"
#include "base/RawValues.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <concepts>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace quillmere::json {

// A failure of the companion coding; the message is one sentence.
class JsonError : public Error {
public:
    using Error::Error;
};

// A companion document that cannot be read.
class JsonReadError : public JsonError {
public:
    using JsonError::JsonError;
};

// A value the coder cannot write (a non-finite number, an invalid date).
class JsonWriteError : public JsonError {
public:
    using JsonError::JsonError;
};

// 2001-01-01T00:00:00Z, the epoch of every date in the companion documents.
QDateTime referenceDate();

// A number the way the platform coder writes a double: the shortest text that reads back as
// the same double, without a trailing ".0" ("786297600", "786297600.5", "1e-05", "1e+20").
QByteArray appleNumber(double value);

// Standard Base64 as the platform decoder takes it: alphabet, padding and length all strict.
std::optional<QByteArray> decodeStrictBase64(QStringView text);

class AppleWriter {
public:
    // Canonical form is for comparing values, never for storing them: text is written in
    // Unicode normalisation form C, so canonically equivalent strings give the same bytes, and
    // nothing throws.
    enum class Form { Stored, Canonical };
    explicit AppleWriter(Form form = Form::Stored)
        : m_form(form)
    {
    }

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QStringView name);

    void null();
    void boolean(bool value);
    void integer(qint64 value);
    void number(double value);
    void string(QStringView value);
    void date(const QDateTime& value);
    void uuid(const QUuid& value);
    void data(const QByteArray& value);

    const QByteArray& bytes() const { return m_out; }
    QByteArray take() { return std::move(m_out); }

private:
    void beforeValue();

    Form m_form;
    QByteArray m_out;
    std::vector<bool> m_first; // one entry per open container: no element written yet
    bool m_afterKey = false;
};

struct ReadLimits {
    qsizetype maxBytes = 1024 * 1024;
    int maxDepth = 32;
};

// One value of a parsed document together with where it sits, for the error sentence.
class JsonNode {
public:
    JsonNode(QJsonValue value, QString path);

    const QJsonValue& value() const { return m_value; }
    const QString& path() const { return m_path; }
    bool isNull() const { return m_value.isNull() || m_value.isUndefined(); }

    QString string() const;
    bool boolean() const;
    qint64 integer() const;
    double number() const;
    QDateTime date() const;
    QUuid uuid() const;
    QByteArray data() const;

    // Object access: a required key must hold a non-null value; an optional key may be
    // missing or null.
    JsonNode at(const QString& key) const;
    std::optional<JsonNode> find(const QString& key) const;
    std::vector<JsonNode> elements() const;
    std::vector<std::pair<QString, JsonNode>> members() const;

    template <typename T> T as() const;
    template <typename T> T required(const QString& key) const { return at(key).template as<T>(); }
    template <typename T> std::optional<T> optional(const QString& key) const
    {
        const std::optional<JsonNode> node = find(key);
        if (!node)
            return std::nullopt;
        return node->template as<T>();
    }

    [[noreturn]] void fail(const QString& what) const;

private:
    void expectObject() const;

    QJsonValue m_value;
    QString m_path;
};

// Parses outside bytes after checking their size, nesting and UTF-8; throws JsonReadError.
JsonNode parseApple(const QByteArray& bytes, const ReadLimits& limits = {});

// How one C++ type is written and read. Types of our own provide `void encode(AppleWriter&)
// const` and `static T decode(const JsonNode&)`; enumerations specialise this template.
template <typename T> struct AppleCoding {
    static void encode(AppleWriter& w, const T& value) { value.encode(w); }
    static T decode(const JsonNode& node) { return T::decode(node); }
};

template <> struct AppleCoding<QString> {
    static void encode(AppleWriter& w, const QString& v) { w.string(v); }
    static QString decode(const JsonNode& n) { return n.string(); }
};
template <> struct AppleCoding<bool> {
    static void encode(AppleWriter& w, bool v) { w.boolean(v); }
    static bool decode(const JsonNode& n) { return n.boolean(); }
};
template <> struct AppleCoding<qint64> {
    static void encode(AppleWriter& w, qint64 v) { w.integer(v); }
    static qint64 decode(const JsonNode& n) { return n.integer(); }
};
template <> struct AppleCoding<int> {
    static void encode(AppleWriter& w, int v) { w.integer(v); }
    static int decode(const JsonNode& n)
    {
        const qint64 v = n.integer();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            n.fail(QStringLiteral("holds a number out of range"));
        return int(v);
    }
};
template <> struct AppleCoding<double> {
    static void encode(AppleWriter& w, double v) { w.number(v); }
    static double decode(const JsonNode& n) { return n.number(); }
};
template <> struct AppleCoding<QDateTime> {
    static void encode(AppleWriter& w, const QDateTime& v) { w.date(v); }
    static QDateTime decode(const JsonNode& n) { return n.date(); }
};
template <> struct AppleCoding<QUuid> {
    static void encode(AppleWriter& w, const QUuid& v) { w.uuid(v); }
    static QUuid decode(const JsonNode& n) { return n.uuid(); }
};
template <> struct AppleCoding<QByteArray> {
    static void encode(AppleWriter& w, const QByteArray& v) { w.data(v); }
    static QByteArray decode(const JsonNode& n) { return n.data(); }
};

// A URL is its absolute text; text that does not parse as a URL fails the read.
template <> struct AppleCoding<QUrl> {
    static void encode(AppleWriter& w, const QUrl& v) { w.string(v.toString(QUrl::FullyEncoded)); }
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
template <typename T> struct AppleCoding<std::optional<T>> {
    static void encode(AppleWriter& w, const std::optional<T>& v)
    {
        if (v)
            AppleCoding<T>::encode(w, *v);
        else
            w.null();
    }
    static std::optional<T> decode(const JsonNode& n)
    {
        if (n.isNull())
            return std::nullopt;
        return AppleCoding<T>::decode(n);
    }
};

template <typename T> struct AppleCoding<QList<T>> {
    static void encode(AppleWriter& w, const QList<T>& list)
    {
        w.beginArray();
        for (const T& element : list)
            AppleCoding<T>::encode(w, element);
        w.endArray();
    }
    static QList<T> decode(const JsonNode& n)
    {
        QList<T> out;
        const std::vector<JsonNode> elements = n.elements();
        out.reserve(qsizetype(elements.size()));
        for (const JsonNode& element : elements)
            out.append(AppleCoding<T>::decode(element));
        return out;
    }
};

// Maps are written in key order so that the same map always gives the same bytes.
template <typename T> struct AppleCoding<QMap<QString, T>> {
    static void encode(AppleWriter& w, const QMap<QString, T>& map)
    {
        w.beginObject();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            w.key(it.key());
            AppleCoding<T>::encode(w, it.value());
        }
        w.endObject();
    }
    static QMap<QString, T> decode(const JsonNode& n)
    {
        QMap<QString, T> out;
        for (const auto& [key, member] : n.members())
            out.insert(key, AppleCoding<T>::decode(member));
        return out;
    }
};

template <typename T> T JsonNode::as() const { return AppleCoding<T>::decode(*this); }

// Writes `key: value`.
template <typename T> void field(AppleWriter& w, QStringView key, const T& value)
{
    w.key(key);
    AppleCoding<T>::encode(w, value);
}

// Writes `key: value` only when the value is present, as the platform coder does.
template <typename T> void optionalField(AppleWriter& w, QStringView key, const std::optional<T>& value)
{
    if (!value)
        return;
    w.key(key);
    AppleCoding<T>::encode(w, *value);
}

// Encodes one value as a whole document.
template <typename T> QByteArray encodeApple(const T& value)
{
    AppleWriter w;
    AppleCoding<T>::encode(w, value);
    return w.take();
}

// Field-by-field equality where text compares by canonical equivalence: the canonical encodings
// of the two values are equal. Every field a type writes takes part, optional ones included.
template <typename T> bool canonicalEqual(const T& a, const T& b)
{
    AppleWriter left(AppleWriter::Form::Canonical);
    AppleWriter right(AppleWriter::Form::Canonical);
    AppleCoding<T>::encode(left, a);
    AppleCoding<T>::encode(right, b);
    return left.bytes() == right.bytes();
}

// Reads one whole document; throws JsonReadError.
template <typename T> T decodeApple(const QByteArray& bytes, const ReadLimits& limits = {})
{
    return AppleCoding<T>::decode(parseApple(bytes, limits));
}

// For an enumeration with raw string values (a RawValueTable).
template <HasRawValues E> struct AppleEnumCoding {
    static void encode(AppleWriter& w, E value) { w.string(rawValue(value)); }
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
