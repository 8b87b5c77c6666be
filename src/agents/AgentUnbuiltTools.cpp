// The tool families listed before their engines are in this build and with no check of their own
// before it: the research tools. A call of any of them
// is told the tool is not available in this build.
#include "agents/AgentToolRegistry.h"

namespace quillmere::agents {

QList<AgentToolEntry> researchTools()
{
    return {
        {.name = QStringLiteral("research_topics"),
         .summary = QStringLiteral("Fetch public sources through the configured research services and use the selected writing connection to find original angles."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("platform"), QStringLiteral("string")}},
         .required = {QStringLiteral("platform")},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolNotBuiltYet{}},
        {.name = QStringLiteral("research_last_30_days"),
         .summary = QStringLiteral("Search recent news and community discussions on a topic and save a dated, cited brief. Optionally select platforms: news, hackernews, github, x, reddit, youtube. Coverage depends on the configured research services."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("topic"), QStringLiteral("string")}, {QStringLiteral("platforms"), QStringLiteral("strings")}},
         .required = {QStringLiteral("topic")},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolNotBuiltYet{}},
        {.name = QStringLiteral("save_research_brief"),
         .summary = QStringLiteral("Save a cited Last 30 Days brief assembled with external research tools. Pass primary-source links, original publication dates and only observed engagement. Cite IDs from sources in each finding. Saves locally and refreshes the brief for this topic without calling a model or publishing."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("topic"), QStringLiteral("string")}, {QStringLiteral("sources"), QStringLiteral("research sources")}, {QStringLiteral("findings"), QStringLiteral("research findings")}, {QStringLiteral("angles"), QStringLiteral("research angles")}},
         .required = {QStringLiteral("topic"), QStringLiteral("sources"), QStringLiteral("findings")},
         .hints = {.readOnly = false},
         .handler = AgentToolNotBuiltYet{}},
    };
}

} // namespace quillmere::agents
