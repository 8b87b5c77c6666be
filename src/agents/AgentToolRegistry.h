#pragma once
// The agent server's tool registry: one entry per tool an agent may call, holding everything about
// it: the arguments it declares and the text the agent reads, its hints, the server modes that
// offer it, the shape of its answer, and its handler or the mark of a tool listed before its engine
// is in this build. Each tool family contributes its entries from its own file; the registry puts
// them in the order agents see them and finds one by name. It also turns an entry into the object
// `tools/list` shows.

#include "agents/AgentToolCall.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace quillmere::agents {

// The server's three modes: every tool of the full server, the project chat's read tools, or the
// one tool of a writing run.
enum class AgentServerMode { full, chat, write };

// What a call of the tool may do, as the agent is told. The server also goes by them: a tool that
// writes and stays local runs inside one agent transaction; one that reaches a model or the
// network waits, and so runs outside any.
struct AgentToolHints {
    // Changes nothing stored.
    bool readOnly = true;
    // May replace what is stored (a saved key) rather than add to it.
    bool destructive = false;
    // Reaches a model, a service or the network.
    bool openWorld = false;
};

// The server modes that offer the tool.
struct AgentToolModes {
    bool full = true;
    bool chat = false;
    bool write = false;
};

// The top level of the tool's structured answer, as its output schema declares it.
enum class AgentToolAnswer {
    // An object and nothing more said.
    object,
    // {items: [object]}.
    items,
    // {provider, saved}.
    savedCredential,
    // {kind, item}.
    content,
    // {content_id, markdown, updated_at}.
    plan,
    // {content_id, revisions: [object]}.
    revisions,
};

// A call that supplies `argument` is carried out by the tool named `tool` instead.
struct AgentToolRedirect {
    QString argument;
    QString tool;
};

// Work that never waits.
using AgentToolRun = std::function<QJsonObject(AgentCall&)>;
// Work that waits: the keyring, a model, the network.
using AgentToolRunAsync = std::function<QCoro::Task<QJsonObject>(AgentCall&)>;
// Exactly one of these; an entry left empty is a mistake the tests catch (a call of it is refused
// as an unknown tool).
using AgentToolHandler = std::variant<std::monostate, AgentToolRun, AgentToolRunAsync>;

struct AgentToolEntry {
    QString name{};
    QString summary{};
    // Argument name and type keyword ("string", "strings", "notes", "research sources", ...), in
    // the order the schema lists them.
    QList<QPair<QString, QString>> fields{};
    QStringList required{};
    AgentToolHints hints{};
    AgentToolModes modes{};
    AgentToolAnswer answer = AgentToolAnswer::object;
    std::optional<AgentToolRedirect> redirect{};
    AgentToolHandler handler{};
    // A local write that opens its own agent transaction once its slow part (reading a file) is done.
    bool opensItsOwnTransaction = false;

    bool offeredIn(AgentServerMode mode) const;
    bool runsInTransaction() const { return !hints.readOnly && !hints.openWorld && !opensItsOwnTransaction; }
};

class AgentToolRegistry {
public:
    // The registry of this build, assembled on first use.
    static const AgentToolRegistry& instance();

    // Every entry, in the order agents see them (the writing run's tool last).
    const QList<AgentToolEntry>& entries() const { return m_entries; }
    // The entry of that name, or none.
    const AgentToolEntry* find(const QString& name) const { return m_byName.value(name); }
    // The entries a mode offers, in order.
    QList<const AgentToolEntry*> visible(AgentServerMode mode) const;
    // The entry that carries out a call of `tool` with these arguments: its redirect's, when the
    // call supplies the redirect's argument, else `tool` itself.
    const AgentToolEntry& carriedOutBy(const AgentToolEntry& tool, const QJsonObject& arguments) const;

private:
    AgentToolRegistry();

    QList<AgentToolEntry> m_entries;
    QHash<QString, const AgentToolEntry*> m_byName;
};

// Each tool family's entries.
QList<AgentToolEntry> credentialTools();
QList<AgentToolEntry> vaultTools();
QList<AgentToolEntry> publishingTools();
QList<AgentToolEntry> readingTools();
QList<AgentToolEntry> draftTools();
QList<AgentToolEntry> writingTools();
QList<AgentToolEntry> imageTools();
QList<AgentToolEntry> mediaTools();
QList<AgentToolEntry> ideaTools();
QList<AgentToolEntry> scheduleTools();
QList<AgentToolEntry> researchTools();

// The object `tools/list` gives for a tool: name, description, input and output schema, hints.
QJsonObject toolDescription(const AgentToolEntry& tool);
// The JSON Schema of one argument type keyword.
QJsonObject argumentSchema(const QString& keyword);
// The array schema of a research brief's sources, findings or angles (any other word).
QJsonObject researchSchema(const QString& keyword);

} // namespace quillmere::agents
