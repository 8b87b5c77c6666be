// The tools listed before their engines are in this build and with no check of their own before
// it: the research runs, which search outside services and ask the writing model. A call of any
// of them is told the tool is not available in this build.
#include "agents/AgentToolRegistry.h"

namespace quillmere::agents {

QList<AgentToolEntry> unbuiltTools()
{
    return {
        {.name = QStringLiteral("research_topics"),
         .summary = QStringLiteral("Fetch public sources through the configured research services and use the selected writing connection to find original angles."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("platform"), QStringLiteral("string")}},
         .required = {QStringLiteral("platform")},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolNotBuiltYet{}},
    };
}

} // namespace quillmere::agents
