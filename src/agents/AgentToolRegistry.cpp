/*
 * Builds the table of tools an agent can call and turns its entries into the JSON objects that
 * describe them. On first use the constructor gathers the entries of the tool families, sorts them
 * by a fixed list of names and indexes them by name. After that the registry is only read: visible
 * filters by server mode, and carriedOutBy may swap one tool for another depending on the
 * arguments sent. The pointers and references handed out point into the registry's own list, so
 * that list must stay as the constructor left it. The schema functions at the end hold no state
 * and work from an entry's keywords and answer shape alone.
 */
#include "agents/AgentToolRegistry.h"

#include <QJsonArray>

#include <algorithm>

namespace quillmere::agents {
namespace {

QJsonObject typed(const QString& type) { return {{QStringLiteral("type"), type}}; }

QJsonObject stringArray() { return {{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), typed(QStringLiteral("string"))}}; }

// The schema is closed: additionalProperties is false, so an argument that is not declared fails
// it. Each name in required must therefore also be in properties, or no object could satisfy the
// schema.
QJsonObject objectSchema(const QJsonObject& properties, const QStringList& required)
{
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"), properties},
            {QStringLiteral("required"), QJsonArray::fromStringList(required)},
            {QStringLiteral("additionalProperties"), false}};
}

// What a tool's structuredContent holds: an object always, with the members its answer shape fixes.
QJsonObject outputSchema(AgentToolAnswer answer)
{
    const QJsonObject object = typed(QStringLiteral("object"));
    const QJsonObject text = typed(QStringLiteral("string"));
    const QJsonObject objects{{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), object}};
    // Unlike objectSchema, this leaves additionalProperties out, so an answer may carry members
    // beyond the fixed ones and still match its schema.
    auto withMembers = [](const QJsonObject& properties, const QStringList& required) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                           {QStringLiteral("properties"), properties},
                           {QStringLiteral("required"), QJsonArray::fromStringList(required)}};
    };
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new answer shape. A value without a case of its own gets the plain object schema below.
    switch (answer) {
    case AgentToolAnswer::items:
        return withMembers({{QStringLiteral("items"), objects}}, {QStringLiteral("items")});
    case AgentToolAnswer::savedCredential:
        return withMembers({{QStringLiteral("provider"), text}, {QStringLiteral("saved"), typed(QStringLiteral("boolean"))}},
                           {QStringLiteral("provider"), QStringLiteral("saved")});
    case AgentToolAnswer::content:
        return withMembers({{QStringLiteral("kind"), text}, {QStringLiteral("item"), object}},
                           {QStringLiteral("kind"), QStringLiteral("item")});
    case AgentToolAnswer::plan:
        return withMembers({{QStringLiteral("content_id"), text}, {QStringLiteral("markdown"), text},
                            {QStringLiteral("updated_at"), text}},
                           {QStringLiteral("content_id"), QStringLiteral("markdown"), QStringLiteral("updated_at")});
    case AgentToolAnswer::revisions:
        return withMembers({{QStringLiteral("content_id"), text}, {QStringLiteral("revisions"), objects}},
                           {QStringLiteral("content_id"), QStringLiteral("revisions")});
    case AgentToolAnswer::object:
        break;
    }
    return object;
}

} // namespace

// Each mode reads its own flag and none implies another. An entry with full false and write true,
// such as get_writing_request, is offered to a writing run but not by the full server.
bool AgentToolEntry::offeredIn(AgentServerMode mode) const
{
    switch (mode) {
    case AgentServerMode::write:
        return modes.write;
    case AgentServerMode::chat:
        return modes.chat;
    case AgentServerMode::full:
        break;
    }
    return modes.full;
}

AgentToolRegistry::AgentToolRegistry()
{
    // The order agents see the tools in, whatever family each comes from.
    static const QStringList order{
        QStringLiteral("set_provider_key"), QStringLiteral("set_r2_credentials"), QStringLiteral("list_vault_notes"),
        QStringLiteral("preview_vault_notes"), QStringLiteral("suggest_vault_ideas"), QStringLiteral("post_now"),
        QStringLiteral("publish_now"), QStringLiteral("list_projects"), QStringLiteral("save_draft"),
        QStringLiteral("write_post"), QStringLiteral("write_reply"), QStringLiteral("rewrite_with_notes"),
        QStringLiteral("make_image"), QStringLiteral("attach_image"), QStringLiteral("attach_video"),
        QStringLiteral("refresh_ideas"), QStringLiteral("pick_idea"), QStringLiteral("list_linkedin_destinations"),
        QStringLiteral("suggest_personal_profile"), QStringLiteral("submit_context"), QStringLiteral("list_drafts"),
        QStringLiteral("get_draft"), QStringLiteral("get_content"), QStringLiteral("list_revisions"),
        QStringLiteral("get_revision"), QStringLiteral("restore_revision"), QStringLiteral("get_plan"),
        QStringLiteral("save_plan"), QStringLiteral("save_x_thread"), QStringLiteral("edit_draft"),
        QStringLiteral("list_ideas"), QStringLiteral("get_idea"), QStringLiteral("save_idea"),
        QStringLiteral("edit_idea"), QStringLiteral("skip_idea"), QStringLiteral("list_schedule"),
        QStringLiteral("schedule_post"), QStringLiteral("unschedule_post"), QStringLiteral("list_scripts"),
        QStringLiteral("get_script"), QStringLiteral("save_script"), QStringLiteral("list_articles"),
        QStringLiteral("publish_article"), QStringLiteral("get_article"), QStringLiteral("save_article"),
        QStringLiteral("list_newsletters"), QStringLiteral("get_newsletter"), QStringLiteral("save_newsletter"),
        QStringLiteral("research_topics"), QStringLiteral("research_last_30_days"),
        QStringLiteral("save_research_brief"), QStringLiteral("list_research"), QStringLiteral("get_personal_profile"),
        QStringLiteral("list_pending_suggestions"), QStringLiteral("update_project_appearance"),
        QStringLiteral("get_writing_request"),
    };
    QList<AgentToolEntry> contributed;
    contributed << credentialTools() << vaultTools() << publishingTools() << readingTools() << draftTools()
                << writingTools() << imageTools() << mediaTools() << ideaTools() << scheduleTools() << researchTools();
    // An entry missing from the order goes last rather than nowhere, where the tests see it.
    auto place = [](const AgentToolEntry& entry) {
        // The position in the list is the sort key: list_vault_notes gets 2 and write_post gets 9.
        // The list holds 56 names, so an unlisted entry gets 56, one past the last.
        const qsizetype index = order.indexOf(entry.name);
        return index < 0 ? order.size() : index;
    };
    // Unlisted entries all share one key, and the stable sort keeps them in the order their
    // families contributed them.
    std::stable_sort(contributed.begin(), contributed.end(),
                     [&](const AgentToolEntry& a, const AgentToolEntry& b) { return place(a) < place(b); });
    // The list must be sorted and in its final place before the loop below takes addresses.
    // Sorting, adding or removing entries later would leave m_byName pointing at the wrong entry
    // or at freed memory.
    m_entries = std::move(contributed);
    for (const AgentToolEntry& entry : std::as_const(m_entries)) {
        // When two entries share a name, the first in sorted order is the one find returns. The
        // second stays in m_entries, so visible can still list it.
        if (!m_byName.contains(entry.name))
            m_byName.insert(entry.name, &entry);
    }
}

const AgentToolRegistry& AgentToolRegistry::instance()
{
    // A function-local static is built once, even if several threads make the first call together,
    // and lives until the program exits. Entry pointers taken from it can be kept that long.
    static const AgentToolRegistry registry;
    return registry;
}

QList<const AgentToolEntry*> AgentToolRegistry::visible(AgentServerMode mode) const
{
    QList<const AgentToolEntry*> offered;
    for (const AgentToolEntry& entry : m_entries) {
        if (entry.offeredIn(mode))
            offered << &entry;
    }
    return offered;
}

// The result may be the tool passed in, so the caller must keep that entry alive while using the
// reference.
const AgentToolEntry& AgentToolRegistry::carriedOutBy(const AgentToolEntry& tool, const QJsonObject& arguments) const
{
    // Presence alone decides, so a null or empty value redirects too. A write_post call with a
    // content argument goes to save_draft, while one with only idea stays with write_post.
    if (!tool.redirect || !arguments.contains(tool.redirect->argument))
        return tool;
    // Only one step is taken: a redirect on the target itself is not followed. If the target's
    // name is not registered, the original tool carries out the call.
    const AgentToolEntry* target = find(tool.redirect->tool);
    return target ? *target : tool;
}

QJsonObject researchSchema(const QString& keyword)
{
    const QJsonObject text = typed(QStringLiteral("string"));
    QJsonObject items;
    // Findings and angles share this limit of 6; only sources raise it, to 24.
    int maxItems = 6;
    if (keyword == QLatin1String("research sources")) {
        maxItems = 24;
        QJsonObject published = text;
        published.insert(QStringLiteral("description"),
                         QStringLiteral("ISO 8601 publication timestamp or YYYY-MM-DD. Use the original source date."));
        // The four counts are left out of the required list, so a source without them is valid,
        // but a negative count is not.
        const QJsonObject count{{QStringLiteral("type"), QStringLiteral("integer")}, {QStringLiteral("minimum"), 0}};
        items = objectSchema({{QStringLiteral("id"), text}, {QStringLiteral("url"), text}, {QStringLiteral("title"), text},
                              {QStringLiteral("platform"), text}, {QStringLiteral("published_at"), published},
                              {QStringLiteral("text"), text}, {QStringLiteral("author"), text},
                              {QStringLiteral("likes"), count}, {QStringLiteral("replies"), count},
                              {QStringLiteral("reposts"), count}, {QStringLiteral("views"), count}},
                             {QStringLiteral("id"), QStringLiteral("url"), QStringLiteral("title"),
                              QStringLiteral("platform"), QStringLiteral("published_at")});
    } else if (keyword == QLatin1String("research findings")) {
        QJsonObject sourceIDs = stringArray();
        // A finding must cite at least one source: an empty source_ids list fails the schema.
        sourceIDs.insert(QStringLiteral("minItems"), 1);
        items = objectSchema({{QStringLiteral("title"), text}, {QStringLiteral("text"), text},
                              {QStringLiteral("source_ids"), sourceIDs}},
                             {QStringLiteral("title"), QStringLiteral("text"), QStringLiteral("source_ids")});
    } else {
        items = objectSchema({{QStringLiteral("source_id"), text}, {QStringLiteral("angle"), text}},
                             {QStringLiteral("source_id"), QStringLiteral("angle")});
    }
    return {{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("maxItems"), maxItems},
            {QStringLiteral("items"), items}};
}

QJsonObject argumentSchema(const QString& keyword)
{
    if (keyword == QLatin1String("strings"))
        return stringArray();
    if (keyword == QLatin1String("notes")) {
        const QJsonObject text = typed(QStringLiteral("string"));
        return {{QStringLiteral("type"), QStringLiteral("array")},
                {QStringLiteral("items"), objectSchema({{QStringLiteral("id"), text}, {QStringLiteral("hash"), text}},
                                                       {QStringLiteral("id"), QStringLiteral("hash")})}};
    }
    // The trailing space is part of the test. Any word after it reaches researchSchema, where one
    // that is neither sources nor findings gives the angles schema.
    if (keyword.startsWith(QLatin1String("research ")))
        return researchSchema(keyword);
    // Any other keyword becomes the JSON Schema type unchanged, so "boolean" gives {type:
    // boolean}. It is not checked here, so a field's keyword must be a real type name or one
    // handled above.
    return typed(keyword);
}

QJsonObject toolDescription(const AgentToolEntry& tool)
{
    QJsonObject properties;
    // If a tool declares the same argument name twice, the later keyword replaces the earlier one.
    for (const auto& [name, keyword] : tool.fields)
        properties.insert(name, argumentSchema(keyword));
    // Only what an agent needs to make a call goes out; the entry's modes, redirect and handler
    // stay inside the server.
    return {{QStringLiteral("name"), tool.name},
            {QStringLiteral("description"), tool.summary},
            {QStringLiteral("inputSchema"), objectSchema(properties, tool.required)},
            {QStringLiteral("outputSchema"), outputSchema(tool.answer)},
            {QStringLiteral("annotations"),
             QJsonObject{{QStringLiteral("readOnlyHint"), tool.hints.readOnly},
                         {QStringLiteral("destructiveHint"), tool.hints.destructive},
                         {QStringLiteral("openWorldHint"), tool.hints.openWorld}}}};
}

} // namespace quillmere::agents
