#pragma once
// The agent server's tool catalogue: every tool an agent may call, with the arguments it declares,
// the text the agent reads and the flags that decide how a call is carried out (in a write
// transaction, over the network, replacing stored secrets). It also turns a tool into the object
// `tools/list` shows, and says which tools each server mode offers.

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace quillmere::agents {

struct AgentTool {
    QString name;
    QString summary;
    // Argument name and type keyword ("string", "strings", "notes", "research sources", ...), in
    // the order the schema lists them.
    QList<QPair<QString, QString>> fields;
    QStringList required;
    bool writes = false;
    bool usesNetwork = false;
    bool replacesCredentials = false;
    // Offered by the project chat server.
    bool chat = false;
};

// The server's three modes: the whole catalogue, the project chat's read tools, or the one tool of
// a writing run.
enum class AgentServerMode { full, chat, write };

// The 55 tools, in the order agents see them.
const QList<AgentTool>& agentTools();
// The one tool of write mode, outside the catalogue.
const AgentTool& writingRequestTool();
// The tools a mode offers, in catalogue order.
QList<AgentTool> visibleTools(AgentServerMode mode);

// The object `tools/list` gives for a tool: name, description, input and output schema, hints.
QJsonObject toolDescription(const AgentTool& tool);
// The JSON Schema of one argument type keyword.
QJsonObject argumentSchema(const QString& keyword);
// The array schema of a research brief's sources, findings or angles (any other word).
QJsonObject researchSchema(const QString& keyword);

} // namespace quillmere::agents
