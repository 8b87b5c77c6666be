#pragma once
// One tool call of the agent server as its handler sees it: the workspace, the arguments and the
// server's mode, with the shared rules every handler reads arguments and finds records by (text
// arguments, the project choice, a project's items, look-ups by id or content reference, list
// answers). Handlers are plain functions that each tool family names in its registry entries
// (AgentToolRegistry.h), so a tool is added by writing one function and one entry.

#include "agents/AgentRecordView.h"
#include "base/WallClock.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"
#include "writing/Compose.h"
#include "providers/ContentStudio.h"
#include "providers/ProviderKey.h"
#include "publishing/PublisherFactory.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillmere {
class HttpClient;
class Preferences;
class SecretStore;
class SecretStoreError;
class Workspace;
} // namespace quillmere

namespace quillmere::publishing {
class PublishingQueue;
}

namespace quillmere::agents {

// What the server was started with, shared by every call.
struct AgentServerSetup {
    // The project of the project chat server (--mcp-chat).
    std::optional<QString> chatProjectID{};
    // The writing request file of a writing run (--mcp-write).
    std::optional<QString> writingRequestFile{};
    // The process environment captured at start: the only place credential tools take secrets from.
    QHash<QString, QString> credentialEnvironment{};
    // The keyring credential tools store into; none means no keyring answers.
    SecretStore* secrets = nullptr;
    // The writing back end of the writing and image tools; none means the one the workspace
    // settings choose, at each call.
    std::optional<WritingModel> writingModel{};
    // The client for X post look-ups and cloud writing; none means one built from the process's
    // endpoints for a look-up, and no cloud writing.
    HttpClient* http = nullptr;
    // The machine's preferences (the chat agent); none means no writing through the settings' choice.
    const Preferences* preferences = nullptr;
    // The clock of the workspace the server opens itself; none means the computer's clock.
    std::shared_ptr<const WallClock> wallClock{};
    // The server's publishing lanes (one publish per account, spacing, a rate limit's wait), which
    // also honour those the workspace keeps for other processes; none publishes at once (tests).
    publishing::PublishingQueue* publishingQueue = nullptr;
    // The companion claim of the server's publishers; none makes no claim (tests).
    publishing::PublisherFactory::CompanionClaims companionClaims{};
};

struct AgentCall {
    Workspace& workspace;
    const AgentServerSetup& setup;
    QString name;
    QJsonObject arguments;

    bool inChat() const { return setup.chatProjectID.has_value(); }
    // The keyring; throws one sentence when none answers.
    SecretStore& keyring() const;

    // The argument when it is a JSON string, else the empty text; untrimmed.
    QString argument(const QString& key) const;
    // The argument as above, trimmed: empty means not given.
    QString text(const QString& key) const { return argument(key).trimmed(); }
    // The argument when it is a JSON Boolean, else `fallback`.
    bool flag(const QString& key, bool fallback) const;
    // The project of the `project_id` argument (projectID's rule and sentence).
    QString project() const;
    // The live records of these kinds in the project of `project_id`, newest first.
    QList<WorkspaceRecord> items(const QStringList& kinds) const;
    // Live records of the kind: the project's when `project_id` is given, else every project's.
    QList<WorkspaceRecord> itemsOrAll(const QString& kind) const;
    // {items: [view of each record]}.
    QJsonObject list(const QList<WorkspaceRecord>& records, bool full) const;
    QJsonObject view(const WorkspaceRecord& record) const;
    // The first live record of the kind whose id is the trimmed argument, or whose content
    // reference is it in upper case. Throws "No <kind> has that ID.".
    WorkspaceRecord record(const QString& kind, const QString& key) const;
    // The record of these kinds (any kind when none are given) matching the argument, read by its
    // key as stored now (a live one before one in the trash), live ones only unless `withTrash`,
    // and in chat mode only the chat project's. Throws `missing`.
    WorkspaceRecord content(const QString& key, const QStringList& kinds, const QString& missing,
                            bool withTrash = false) const;
};

// The content studio of one writing or image call: marked as an agent's, so every save needs agent
// access, over the server's writing back end when it has one.
ContentStudio agentStudio(const AgentCall& call);
// The server's HTTP client, or else one built from the process's endpoints and kept in `own`.
HttpClient& callClient(const AgentCall& call, std::unique_ptr<HttpClient>& own);

// save_draft's body, shared with the tools that post supplied text: checks the arguments, returns
// the draft an earlier call with the same request key made, or stores a new one. `imageHash`, the
// SHA-256 of an image the caller attaches next, belongs to the copy a request key stands for;
// `requestKeyLimit` is the longest key in UTF-16 units (a caller that derives keys allows for its
// suffix). Call it inside a transaction, so the key's look-up and the save are one.
WorkspaceRecord saveSuppliedDraft(const AgentCall& call, const QString& projectID,
                                  const std::optional<QString>& imageHash = std::nullopt,
                                  qsizetype requestKeyLimit = 128);

// The first record of the kind in the project whose `field` holds the request key, live records
// first, then Trash; `live` says where it was found.
std::optional<WorkspaceRecord> requestedEarlier(const Workspace& workspace, const QString& kind, const QString& project,
                                                const QString& field, const QString& key, bool& live);

// Throws the one sentence of a refusal.
[[noreturn]] inline void refuse(const char* sentence) { throw WorkspaceError(QString::fromUtf8(sentence)); }

// The sentence of a keyring that does not answer, and the failure that says it (providers/ProviderKey.h).
using providers::keyringFailed;
using providers::noKeyringSentence;

// Shared by the creation tools: the lower-case hexadecimal SHA-256 of the copy's compact JSON with
// sorted keys, written as the platform writer does ("/" escaped).
QString copyDigest(const QJsonObject& copy);
// Request keys and agent texts: at most `limit` UTF-16 units and no NUL character.
bool fitsAgentText(const QString& text, qsizetype limit);

} // namespace quillmere::agents
