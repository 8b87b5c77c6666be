// The tool families listed before their engines are in this build and with no check of their own
// before it: the media tool attach_video, the schedule and the research tools. A call of any of them
// is told the tool is not available in this build.
#include "agents/AgentToolRegistry.h"

namespace quillmere::agents {

QList<AgentToolEntry> mediaTools()
{
    return {
        {.name = QStringLiteral("attach_video"),
         .summary = QStringLiteral("Copy a local MP4, MOV, or WebM into the workspace and attach it to an editable X, LinkedIn, Instagram, or TikTok draft. X, LinkedIn, and Instagram take MP4. Use the absolute local path. Optional tiktok_cover_time sets a TikTok draft's cover frame in seconds. Optional thumbnail_path attaches a PNG, JPEG, or WebP as the LinkedIn video thumbnail or Instagram Reel cover. Saves without scheduling or publishing. Returns publishWarning when the platform would refuse the video at publishing time, for example a video longer than X's 2 minute 20 second limit."),
         .fields = {{QStringLiteral("draft_id"), QStringLiteral("string")}, {QStringLiteral("file_path"), QStringLiteral("string")}, {QStringLiteral("expected_updated_at"), QStringLiteral("string")}, {QStringLiteral("tiktok_cover_time"), QStringLiteral("number")}, {QStringLiteral("thumbnail_path"), QStringLiteral("string")}},
         .required = {QStringLiteral("draft_id"), QStringLiteral("file_path")},
         .hints = {.readOnly = false},
         .handler = AgentToolNotBuiltYet{}},
    };
}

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
