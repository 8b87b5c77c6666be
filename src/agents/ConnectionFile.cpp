#include "agents/ConnectionFile.h"

#include "base/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

namespace quillmere::agents::connection_file {

namespace {

const QString serverName = QStringLiteral("quillmere");
const QString serversKey = QStringLiteral("mcpServers");

} // namespace

QJsonObject entry(const QString& command)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("stdio")},
                       {QStringLiteral("command"), command},
                       {QStringLiteral("args"), QJsonArray{QStringLiteral("--mcp")}}};
}

Outcome save(const QString& folder, const QString& command, const std::function<bool()>& confirmReplace)
{
    const QString target = QDir(folder).filePath(QStringLiteral(".mcp.json"));
    QJsonObject root;
    if (QFileInfo::exists(target)) {
        QFile file(target);
        if (!file.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Couldn’t read %1 (%2).").arg(QDir::toNativeSeparators(target), file.errorString()));
        const QByteArray bytes = file.readAll();
        QJsonParseError parsed{};
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
        if (parsed.error != QJsonParseError::NoError)
            throw Error(QStringLiteral("The existing .mcp.json is not valid JSON (%1 at character %2).")
                            .arg(parsed.errorString())
                            .arg(parsed.offset));
        if (!document.isObject())
            throw Error(QStringLiteral("The existing .mcp.json is not a valid configuration."));
        root = document.object();
    }
    QJsonObject servers;
    if (root.contains(serversKey)) {
        const QJsonValue existing = root.value(serversKey);
        if (!existing.isObject())
            throw Error(QStringLiteral("The existing mcpServers entry is not a valid object."));
        servers = existing.toObject();
    }
    const QJsonObject ours = entry(command);
    if (servers.contains(serverName)) {
        // QJsonObject compares members regardless of their order.
        if (servers.value(serverName) == QJsonValue(ours))
            return Outcome::alreadyConnected;
        if (!confirmReplace || !confirmReplace())
            return Outcome::cancelled;
    }
    servers.insert(serverName, ours);
    root.insert(serversKey, servers);

    // QJsonObject keeps its keys sorted, so every level is written in ascending key order.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Couldn’t write %1 (%2).").arg(QDir::toNativeSeparators(target), file.errorString()));
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit())
        throw Error(QStringLiteral("Couldn’t write %1 (%2).").arg(QDir::toNativeSeparators(target), file.errorString()));
    return Outcome::saved;
}

QString notice(Outcome outcome)
{
    switch (outcome) {
    case Outcome::saved:
        return QStringLiteral("Project connection saved");
    case Outcome::alreadyConnected:
        return QStringLiteral("Project already connects to native Quillmere");
    case Outcome::cancelled:
        return {};
    }
    return {};
}

} // namespace quillmere::agents::connection_file
