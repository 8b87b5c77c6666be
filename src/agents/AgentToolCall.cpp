#include "agents/AgentToolCall.h"

#include "base/CompanionJson.h"
#include "platform/http/HttpClient.h"
#include "platform/http/ServiceEndpoints.h"
#include "platform/secrets/SecretStore.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/StoredText.h"
#include "workspace/Workspace.h"

#include <QCryptographicHash>
#include <QJsonArray>

namespace quillmere::agents {

SecretStore& AgentCall::keyring() const
{
    if (!setup.secrets)
        throw WorkspaceError(noKeyringSentence);
    return *setup.secrets;
}

QString AgentCall::argument(const QString& key) const
{
    const QJsonValue value = arguments.value(key);
    return value.isString() ? value.toString() : QString();
}

bool AgentCall::flag(const QString& key, bool fallback) const
{
    const QJsonValue value = arguments.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

QString AgentCall::project() const { return projectID(workspace, argument(QStringLiteral("project_id"))); }

QList<WorkspaceRecord> AgentCall::items(const QStringList& kinds) const
{
    return listedProjectRecords(workspace, kinds, project());
}

QList<WorkspaceRecord> AgentCall::itemsOrAll(const QString& kind) const
{
    if (!argument(QStringLiteral("project_id")).isEmpty())
        return items({kind});
    QList<WorkspaceRecord> found = pickedOrListedRecords(workspace, {{.kind = kind, .scheduleStates = {}, .longFormStates = {}}});
    found.removeIf([&kind](const WorkspaceRecord& record) { return record.kind != kind; });
    return found;
}

QJsonObject AgentCall::list(const QList<WorkspaceRecord>& records, bool full) const
{
    QJsonArray views;
    for (const WorkspaceRecord& record : records)
        views.append(recordView(workspace, record, full));
    return {{QStringLiteral("items"), views}};
}

QJsonObject AgentCall::view(const WorkspaceRecord& record) const { return recordView(workspace, record, true); }

namespace {

// WorkspaceRecord::matchesID with the argument trimmed and upper-cased once, not once per record.
struct IdentifierMatch {
    QString id;
    QString reference;

    explicit IdentifierMatch(const QString& text)
        : id(text.trimmed())
        , reference(id.toUpper())
    {
    }
    bool operator()(const WorkspaceRecord& record) const
    {
        if (record.id() == id)
            return true;
        const std::optional<QString> stored = record.referenceID();
        return stored && *stored == reference;
    }
};

} // namespace

WorkspaceRecord AgentCall::record(const QString& kind, const QString& key) const
{
    // Read by its key, as stored now: the id as given, else the record the content reference names.
    const IdentifierMatch matches(argument(key));
    for (const std::optional<QString>& id : {std::optional<QString>(matches.id), workspace.recordIDOfReference(matches.reference)}) {
        if (!id || id->isEmpty())
            continue;
        const std::optional<WorkspaceRecord> found = workspace.storedRecord(*id);
        if (found && found->kind == kind && !Workspace::isInTrash(*found) && matches(*found))
            return *found;
    }
    throw WorkspaceError(QStringLiteral("No %1 has that ID.").arg(kind));
}

WorkspaceRecord AgentCall::content(const QString& key, const QStringList& kinds, const QString& missing,
                                   bool withTrash) const
{
    // Read by its key, as stored now: the record with the id as given, or the one the content
    // reference names; one out of the trash before one in it.
    const IdentifierMatch matches(argument(key));
    std::optional<WorkspaceRecord> trashed;
    for (const std::optional<QString>& id : {std::optional<QString>(matches.id), workspace.recordIDOfReference(matches.reference)}) {
        if (!id || id->isEmpty())
            continue;
        std::optional<WorkspaceRecord> found = workspace.storedRecord(*id);
        if (!found || (!kinds.isEmpty() && !kinds.contains(found->kind)) || !matches(*found)
            || (inChat() && found->projectID() != *setup.chatProjectID))
            continue;
        if (!Workspace::isInTrash(*found))
            return std::move(*found);
        if (withTrash && !inChat() && !trashed)
            trashed = std::move(found);
    }
    if (trashed)
        return std::move(*trashed);
    throw WorkspaceError(missing);
}

std::optional<WorkspaceRecord> requestedEarlier(const Workspace& workspace, const QString& kind, const QString& project,
                                                const QString& field, const QString& key, bool& live)
{
    const auto holdsKey = [&](const WorkspaceRecord& record) {
        return record.kind == kind && record.projectID() == project && record[field] == key;
    };
    // Before the lists are read, the store finds the few records whose stored text holds the key,
    // inside the transaction with its own writes. A key that stored text may hold escaped is left
    // to the lists.
    if (storedAsWritten(key)) {
        try {
            // Looked for as the stored text holds a whole value, quotes and all, so that a short key
            // does not find every record that holds its letters.
            if (const std::optional<QList<WorkspaceRecord>> holding =
                    workspace.shownRecordsHolding(QLatin1Char('"') + key + QLatin1Char('"'))) {
                const WorkspaceRecord* trashed = nullptr;
                for (const WorkspaceRecord& shown : *holding) {
                    if (!holdsKey(shown))
                        continue;
                    if (!Workspace::isInTrash(shown)) {
                        live = true;
                        return shown;
                    }
                    if (!trashed)
                        trashed = &shown;
                }
                live = false;
                return trashed ? std::optional<WorkspaceRecord>(*trashed) : std::nullopt;
            }
        } catch (const std::exception&) {
        }
    }
    for (const auto* pool : {&workspace.records(), &workspace.trashedRecords()}) {
        for (const WorkspaceRecord& record : *pool) {
            if (holdsKey(record)) {
                live = pool == &workspace.records();
                return record;
            }
        }
    }
    return std::nullopt;
}

QString copyDigest(const QJsonObject& copy)
{
    json::CompanionJsonWriter writer;
    writer.beginObject();
    for (auto it = copy.begin(); it != copy.end(); ++it) {
        writer.key(it.key());
        writer.string(it.value().toString());
    }
    writer.endObject();
    return QString::fromLatin1(QCryptographicHash::hash(writer.bytes(), QCryptographicHash::Sha256).toHex());
}

bool fitsAgentText(const QString& text, qsizetype limit) { return text.size() <= limit && !text.contains(QChar(0)); }

HttpClient& callClient(const AgentCall& call, std::unique_ptr<HttpClient>& own)
{
    if (call.setup.http)
        return *call.setup.http;
    own = std::make_unique<HttpClient>(ServiceEndpoints::fromEnvironment());
    return *own;
}

} // namespace quillmere::agents
