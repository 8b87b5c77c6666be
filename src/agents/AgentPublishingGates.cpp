// The checks that stand before the publishing tools (post_now, publish_now, publish_article): an
// agent learns that immediate posting is off, or that its copy is stale, in the tool's own order
// and words. Publishing itself comes with the publishing engine; until then a call that passes
// every check is told the tool is not available in this build.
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

} // namespace

void addPublishingGates(AgentToolTable& table)
{
    table.insert(QStringLiteral("post_now"), {postNow, {}});
    table.insert(QStringLiteral("publish_now"), {publishNow, {}});
    table.insert(QStringLiteral("publish_article"), {publishArticle, {}});
}

} // namespace quillmere::agents
