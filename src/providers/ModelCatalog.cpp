/*
 * Turns the JSON of the compiled-in resource into a ProviderCatalog, all or nothing. load() reads
 * the bytes and hands them to decode(), which takes the table of defaults first and then passes
 * each provider's list through models(). The catalog is built in a local value and returned only
 * at the end, so the first part of a wrong type yields no catalog rather than a half-filled one.
 */
#include "providers/ModelCatalog.h"

#include "base/Json.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace quillmere {

namespace {

constexpr auto resourcePath = ":/models.json";

std::optional<QList<ProviderCatalog::Model>> models(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<ProviderCatalog::Model> list;
    for (const QJsonValue& entry : value.toArray()) {
        const QJsonObject model = entry.toObject();
        const QJsonValue id = model.value(QLatin1String("id"));
        const QJsonValue name = model.value(QLatin1String("name"));
        // toObject() turns an entry of another type into an empty object, so the lookups above
        // cannot fail before this check. One bad entry rejects the whole list, while an empty
        // array is a valid empty list.
        if (!entry.isObject() || !id.isString() || !name.isString())
            return std::nullopt;
        list.append({id.toString(), name.toString()});
    }
    return list;
}

} // namespace

std::optional<ProviderCatalog> ProviderCatalog::decode(const QByteArray& json)
{
    const std::optional<QJsonObject> root = json::parseObject(json);
    if (!root)
        return std::nullopt;
    const QJsonValue defaults = root->value(QLatin1String("defaults"));
    if (!defaults.isObject())
        return std::nullopt;
    ProviderCatalog catalog;
    const QJsonObject table = defaults.toObject();
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        catalog.defaults.insert(it.key(), it.value().toString());
    }
    const std::pair<const char*, QList<Model>*> lists[] = {
        {"anthropic", &catalog.anthropic}, {"openai", &catalog.openai},           {"gemini", &catalog.gemini},
        {"openaiImage", &catalog.openaiImage}, {"geminiImage", &catalog.geminiImage},
    };
    // A missing key reads as an undefined value, which models() refuses as not an array: a
    // document without "geminiImage" is rejected even when the other lists are good.
    for (const auto& [key, list] : lists) {
        std::optional<QList<Model>> decoded = models(root->value(QLatin1String(key)));
        if (!decoded)
            return std::nullopt;
        *list = std::move(*decoded);
    }
    return catalog;
}

std::optional<ProviderCatalog> ProviderCatalog::load()
{
    QFile file(QString::fromLatin1(resourcePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decode(file.readAll());
}

} // namespace quillmere
