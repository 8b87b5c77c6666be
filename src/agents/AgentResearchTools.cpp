// The research tools that stay local: storing a last-30-days brief an agent assembled with its own
// research tools. It runs inside one agent transaction, so the brief's newer-run check and its
// write cannot interleave with a brief stored by the window or another agent.
#include "agents/AgentToolRegistry.h"

#include "research/RecentResearch.h"
#include "workspace/Workspace.h"

namespace quillmere::agents {
namespace {

// The brief is checked and stored as the project's brief on its topic; the answer is the record's
// fields as stored.
QJsonObject saveResearchBrief(AgentCall& call)
{
    const QString project = call.project();
    return research::recent_research::importBrief(call.arguments, project, call.workspace, call.workspace.now())
        .fields.toObject();
}

} // namespace

QList<AgentToolEntry> researchTools()
{
    return {
        {.name = QStringLiteral("save_research_brief"),
         .summary = QStringLiteral("Save a cited Last 30 Days brief assembled with external research tools. Pass primary-source links, original publication dates and only observed engagement. Cite IDs from sources in each finding. Saves locally and refreshes the brief for this topic without calling a model or publishing."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("topic"), QStringLiteral("string")}, {QStringLiteral("sources"), QStringLiteral("research sources")}, {QStringLiteral("findings"), QStringLiteral("research findings")}, {QStringLiteral("angles"), QStringLiteral("research angles")}},
         .required = {QStringLiteral("topic"), QStringLiteral("sources"), QStringLiteral("findings")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(saveResearchBrief)},
    };
}

} // namespace quillmere::agents
