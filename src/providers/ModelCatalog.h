#pragma once
// The models the program offers per cloud provider and the default of each model setting. It is
// the resource ":/models.json" compiled into the program, read again on every use; a catalog that
// is missing or malformed in any part counts as no catalog at all (empty defaults, empty lists).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillmere {

struct ProviderCatalog {
    // One model: the id sent to the provider, and the label shown to the writer.
    struct Model {
        QString id;
        QString name;
        bool operator==(const Model&) const = default;
    };

    // Default values of workspace settings, by settings key ("provider", "openaiModel", ...).
    QMap<QString, QString> defaults;
    QList<Model> anthropic;
    QList<Model> openai;
    QList<Model> gemini;
    QList<Model> openaiImage;
    QList<Model> geminiImage;

    // All six keys of the stated types, or nothing; other keys are ignored.
    static std::optional<ProviderCatalog> decode(const QByteArray& json);
    // The catalog compiled into the program.
    static std::optional<ProviderCatalog> load();

    // The default for a settings key; empty when the catalog has none.
    QString defaultValue(const QString& key) const { return defaults.value(key); }
};

} // namespace quillmere
