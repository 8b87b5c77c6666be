#pragma once
// Reads a companion document as outside input: size, nesting and UTF-8 are checked before anything
// is parsed, and any missing, mistyped or unknown required value fails the whole read with one
// sentence that names where.

#include "base/CompanionJsonValues.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace quillmere::json {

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
JsonNode parseCompanionJson(const QByteArray& bytes, const ReadLimits& limits = {});

} // namespace quillmere::json
