// The research tools: platform research for an agent (planned and assessed by the writing back
// end, stored as the project's feed record of the platform), a last-30-days brief searched for an
// agent (the sources, the ranking and the synthesis of the program's own research, stored as the
// project's brief), and storing a brief an agent assembled with its own research tools. Each write runs inside one agent transaction, so
// the brief's newer-run check and its write cannot interleave with a brief stored by the window or
// another agent.
#include "agents/AgentToolRegistry.h"

#include "research/ResearchAccess.h"
#include "platform/http/HttpClient.h"
#include "providers/ContentStudio.h"
#include "research/BriefRun.h"
#include "research/RecentResearch.h"
#include "research/ResearchDiscovery.h"
#include "workspace/Workspace.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <memory>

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

// The brief's sources: all six without `platforms`; otherwise an array of their raw values, each
// matched exactly.
QList<research::RecentResearchSource> briefSources(const AgentCall& call)
{
    if (!call.arguments.contains(QStringLiteral("platforms")))
        return {research::allRecentResearchSources.begin(), research::allRecentResearchSources.end()};
    const QJsonValue value = call.arguments.value(QStringLiteral("platforms"));
    const QJsonArray names = value.toArray();
    const bool texts = value.isArray() && !names.isEmpty()
        && std::all_of(names.begin(), names.end(), [](const QJsonValue& name) { return name.isString(); });
    if (!texts)
        refuse("Choose at least one research platform.");
    QList<research::RecentResearchSource> sources;
    QSet<QString> distinct;
    for (const QJsonValue& name : names) {
        distinct.insert(name.toString());
        if (const std::optional<research::RecentResearchSource> source = fromRaw<research::RecentResearchSource>(name.toString());
            source && !sources.contains(*source))
            sources.append(*source);
    }
    if (sources.size() != distinct.size())
        refuse("Choose news, hackernews, github, x, reddit, or youtube.");
    return sources;
}

// A brief searched and stored for the agent, with synthesis; the answer is the record's fields as
// stored.
QCoro::Task<QJsonObject> researchLastThirtyDays(AgentCall& call)
{
    const QList<research::RecentResearchSource> sources = briefSources(call);
    const QString topic = call.argument(QStringLiteral("topic"));
    const QString project = call.project();
    std::unique_ptr<HttpClient> ownClient;
    const research::ResearchAccess access(callClient(call, ownClient), call.keyring(), call.setup.wallClock);
    const ContentStudio studio = agentStudio(call);
    const WorkspaceRecord brief = co_await research::recent_research::run(
        studio, access.briefRun(), topic, project, sources, true, false, call.workspace.now());
    co_return brief.fields.toObject();
}

// Platform research for the platform named (read trimmed, matched exactly); the answer is the feed
// record's fields as stored.
QCoro::Task<QJsonObject> researchTopics(AgentCall& call)
{
    const std::optional<research::ResearchPlatform> platform =
        fromRaw<research::ResearchPlatform>(call.text(QStringLiteral("platform")));
    if (!platform)
        refuse("Choose X, news, Instagram, or LinkedIn.");
    const QString project = call.project();
    std::unique_ptr<HttpClient> ownClient;
    const research::ResearchAccess access(callClient(call, ownClient), call.keyring(), call.setup.wallClock);
    const WorkspaceRecord record = co_await research::research_discovery::discover(
        access.discovery(agentStudio(call)), *platform, project, call.workspace.now(), false);
    co_return record.fields.toObject();
}

} // namespace

QList<AgentToolEntry> researchTools()
{
    return {
        {.name = QStringLiteral("research_topics"),
         .summary = QStringLiteral("Fetch public sources through the configured research services and use the selected writing connection to find original angles."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("platform"), QStringLiteral("string")}},
         .required = {QStringLiteral("platform")},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolRunAsync(researchTopics)},
        {.name = QStringLiteral("research_last_30_days"),
         .summary = QStringLiteral("Search recent news and community discussions on a topic and save a dated, cited brief. Optionally select platforms: news, hackernews, github, x, reddit, youtube. Coverage depends on the configured research services."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("topic"), QStringLiteral("string")}, {QStringLiteral("platforms"), QStringLiteral("strings")}},
         .required = {QStringLiteral("topic")},
         .hints = {.readOnly = false, .openWorld = true},
         .handler = AgentToolRunAsync(researchLastThirtyDays)},
        {.name = QStringLiteral("save_research_brief"),
         .summary = QStringLiteral("Save a cited Last 30 Days brief assembled with external research tools. Pass primary-source links, original publication dates and only observed engagement. Cite IDs from sources in each finding. Saves locally and refreshes the brief for this topic without calling a model or publishing."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("topic"), QStringLiteral("string")}, {QStringLiteral("sources"), QStringLiteral("research sources")}, {QStringLiteral("findings"), QStringLiteral("research findings")}, {QStringLiteral("angles"), QStringLiteral("research angles")}},
         .required = {QStringLiteral("topic"), QStringLiteral("sources"), QStringLiteral("findings")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(saveResearchBrief)},
    };
}

} // namespace quillmere::agents
