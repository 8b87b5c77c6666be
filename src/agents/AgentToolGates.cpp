// The checks that stand before the publishing tools (post_now, publish_now, publish_article) and
// the vault tools (list_vault_notes, preview_vault_notes): an agent learns that immediate posting
// or vault access is off, or that its copy is stale, in the tool's own order and words. Publishing
// and the vault reader come with their own engines; until then a call that passes every check is
// told the tool is not available in this build.
#include "agents/AgentToolCall.h"

#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

namespace quillmere::agents {
namespace {

const QString notYet = QStringLiteral("This tool is not available in this build yet.");

bool postingOn(const AgentCall& call) { return lookup::isOn(call.workspace.settings(), QStringLiteral("mcpAllowPosting")); }

QJsonObject postNow(AgentCall& call)
{
    const WorkspaceRecord draft = call.record(RecordKind::draft, QStringLiteral("draft_id"));
    if (!postingOn(call))
        throw WorkspaceError(QStringLiteral("Immediate agent posting is off. Open %1 in Quillmere and choose Post now… to "
                                            "review it, or enable Let agents publish X and LinkedIn posts immediately "
                                            "under Settings → AI agents.")
                                 .arg(draft.referenceID().value_or(draft.id())));
    const QJsonValue expected = call.arguments.value(QStringLiteral("expected_updated_at"));
    if (expected.isString() && expected.toString() != draft[RecordField::updatedAt])
        refuse("This draft changed after you read it. Read and review the current draft before publishing.");
    throw WorkspaceError(notYet);
}

QJsonObject publishNow(AgentCall& call)
{
    call.project();
    if (!postingOn(call))
        refuse("Immediate agent posting is off. Enable Let agents publish X and LinkedIn posts immediately under "
               "Settings → AI agents.");
    throw WorkspaceError(notYet);
}

QJsonObject publishArticle(AgentCall& call)
{
    const WorkspaceRecord article = call.record(RecordKind::article, QStringLiteral("article_id"));
    if (call.argument(QStringLiteral("expected_updated_at")) != article[RecordField::updatedAt] || !postingOn(call))
        refuse("Read the current article and enable immediate agent posting before publishing.");
    throw WorkspaceError(notYet);
}

// The connected vault, for an agent: a stored folder and the writer's permission, else one sentence
// whether or not a vault is set.
QJsonObject vaultTool(AgentCall& call)
{
    const QJsonValue vault = call.workspace.settings().value(QStringLiteral("obsidianVault"));
    if (!vault.isObject() || !vault.toObject().value(QStringLiteral("path")).isString()
        || vault.toObject().value(QStringLiteral("allowAgents")) != QJsonValue(true))
        refuse("Allow agent access to the connected vault in Settings.");
    throw WorkspaceError(notYet);
}

} // namespace

void addToolGates(AgentToolTable& table)
{
    table.insert(QStringLiteral("list_vault_notes"), {vaultTool, {}});
    table.insert(QStringLiteral("preview_vault_notes"), {vaultTool, {}});
    table.insert(QStringLiteral("post_now"), {postNow, {}});
    table.insert(QStringLiteral("publish_now"), {publishNow, {}});
    table.insert(QStringLiteral("publish_article"), {publishArticle, {}});
}

} // namespace quillmere::agents
