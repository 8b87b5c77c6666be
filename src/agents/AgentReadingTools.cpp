// The tools that only read the workspace: projects, drafts, ideas, long-form pieces, revisions,
// plans, research, the profile and pending suggestions.
#include "agents/AgentToolCall.h"

#include "accounts/ManagedSocialAccount.h"
#include "model/ContentRevision.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QJsonArray>

#include <algorithm>

namespace quillmere::agents {
namespace {

const QStringList writingKinds{RecordKind::draft, RecordKind::newsletter, RecordKind::script, RecordKind::article};
const QStringList plannedKinds{RecordKind::draft, RecordKind::idea, RecordKind::newsletter, RecordKind::script,
                               RecordKind::article};

QString reference(const WorkspaceRecord& record) { return record.referenceID().value_or(record.id()); }

QJsonObject listProjects(AgentCall& call) { return call.list(call.workspace.projects(), true); }

QJsonObject listDrafts(AgentCall& call)
{
    const QString platform = call.argument(QStringLiteral("platform"));
    const QJsonValue limitValue = call.arguments.value(QStringLiteral("limit"));
    qint64 limit = 20;
    if (limitValue.isDouble() && limitValue.toDouble() == double(limitValue.toInteger()))
        limit = std::clamp<qint64>(limitValue.toInteger(), 1, 100);
    QList<WorkspaceRecord> drafts;
    for (const WorkspaceRecord& draft : call.itemsOrAll(RecordKind::draft)) {
        if (drafts.size() >= limit)
            break;
        if (platform.isEmpty() || draft[RecordField::platform] == platform)
            drafts << draft;
    }
    return call.list(drafts, false);
}

QJsonObject getDraft(AgentCall& call)
{
    QJsonObject result = call.view(call.record(RecordKind::draft, QStringLiteral("draft_id")));
    if (!call.inChat())
        result.insert(QStringLiteral("agentPostingEnabled"),
                      lookup::isOn(call.workspace.settings(), QStringLiteral("mcpAllowPosting")));
    return result;
}

QJsonObject getContent(AgentCall& call)
{
    const WorkspaceRecord item = call.content(QStringLiteral("id"), writingKinds,
                                              QStringLiteral("No post or newsletter has that ID."), true);
    return {{QStringLiteral("kind"), item.kind == RecordKind::draft ? QStringLiteral("post") : item.kind},
            {QStringLiteral("item"), call.view(item)}};
}

WorkspaceRecord revisedItem(AgentCall& call)
{
    return call.content(QStringLiteral("content_id"), writingKinds, QStringLiteral("No post or newsletter has that ID."));
}

QJsonObject listRevisions(AgentCall& call)
{
    const WorkspaceRecord item = revisedItem(call);
    QJsonArray revisions;
    for (const ContentRevision& revision : call.workspace.revisionHistory(item))
        revisions.append(QJsonObject{{QStringLiteral("id"), revision.id},
                                     {QStringLiteral("title"), revision.title},
                                     {QStringLiteral("saved_at"), revision.savedAt.value_or(QString())},
                                     {QStringLiteral("source"), revision.source}});
    return {{QStringLiteral("content_id"), reference(item)}, {QStringLiteral("revisions"), revisions}};
}

QJsonObject getRevision(AgentCall& call)
{
    const WorkspaceRecord item = revisedItem(call);
    const QString wanted = call.argument(QStringLiteral("revision_id"));
    for (const ContentRevision& revision : call.workspace.revisionHistory(item)) {
        if (revision.id == wanted)
            return revision.toJson();
    }
    throw WorkspaceError(QStringLiteral("No saved version has that ID."));
}

QJsonObject getPlan(AgentCall& call)
{
    const WorkspaceRecord item = call.content(QStringLiteral("content_id"), plannedKinds,
                                              QStringLiteral("No available writing has that ID."));
    return {{QStringLiteral("content_id"), reference(item)},
            {QStringLiteral("markdown"), item[RecordField::planMarkdown]},
            {QStringLiteral("updated_at"), item[RecordField::updatedAt]}};
}

QJsonObject listIdeas(AgentCall& call)
{
    QString status = call.argument(QStringLiteral("status"));
    if (status.isEmpty())
        status = rawValue(IdeaStage::draft);
    QList<WorkspaceRecord> ideas;
    if (fromRaw<IdeaStage>(status) == IdeaStage::skipped) {
        const QString project = call.project();
        for (const WorkspaceRecord& record : call.workspace.trashedRecords()) {
            if (record.kind == RecordKind::idea && record.projectID() == project)
                ideas << record;
        }
    } else {
        for (const WorkspaceRecord& idea : call.items({RecordKind::idea})) {
            if (status == QLatin1String("all") || idea[RecordField::status] == status)
                ideas << idea;
        }
    }
    return call.list(ideas, false);
}

QJsonObject getIdea(AgentCall& call)
{
    const WorkspaceRecord idea = call.record(RecordKind::idea, QStringLiteral("idea_id"));
    if (call.inChat() && idea.projectID() != *call.setup.chatProjectID)
        throw WorkspaceError(QStringLiteral("No idea has that ID in the open project."));
    return call.view(idea);
}

QJsonObject listLongForm(AgentCall& call, const QString& kind)
{
    const QString platform = call.argument(QStringLiteral("platform"));
    QList<WorkspaceRecord> pieces;
    for (const WorkspaceRecord& piece : call.itemsOrAll(kind)) {
        if (platform.isEmpty() || piece[RecordField::platform] == platform)
            pieces << piece;
    }
    return call.list(pieces, false);
}

QJsonObject listResearch(AgentCall& call)
{
    const QString researchID = call.argument(QStringLiteral("research_id"));
    const QString platform = call.argument(QStringLiteral("platform"));
    QList<WorkspaceRecord> found;
    for (const WorkspaceRecord& record : call.items({RecordKind::source, RecordKind::discovery})) {
        if ((researchID.isEmpty() || record.id() == researchID)
            && (platform.isEmpty() || record[RecordField::platform] == platform))
            found << record;
    }
    return call.list(found, true);
}

QCoro::Task<QJsonObject> listLinkedInDestinations(AgentCall& call)
{
    const std::optional<ManagedSocialAccount> account =
        co_await social_account_keychain::savedAccount(call.keyring(), QStringLiteral("linkedin"));
    QJsonArray destinations;
    if (account) {
        destinations.append(LinkedInDestination{QStringLiteral("personal"), QStringLiteral("urn:li:person:") + account->id,
                                                account->id, account->name}
                                .fields());
        if (linkedin_pages::available(*account)) {
            for (const LinkedInDestination& page : account->linkedInPages.value_or(QList<LinkedInDestination>()))
                destinations.append(page.fields());
        }
    }
    co_return QJsonObject{{QStringLiteral("connected"), !destinations.isEmpty()}, {QStringLiteral("destinations"), destinations}};
}

QJsonObject getPersonalProfile(AgentCall& call)
{
    return call.workspace.settings().value(QStringLiteral("personalProfile")).toObject();
}

QJsonObject listPendingSuggestions(AgentCall& call)
{
    QList<WorkspaceRecord> pending;
    for (const WorkspaceRecord& record : call.workspace.records()) {
        if (record.kind == RecordKind::personalInbox && record.suggestionStatus() == SuggestionStatus::pending)
            pending << record;
    }
    return call.list(pending, true);
}

} // namespace

void addReadingTools(AgentToolTable& table)
{
    auto add = [&](const char* name, std::function<QJsonObject(AgentCall&)> run) {
        table.insert(QString::fromLatin1(name), {std::move(run), {}});
    };
    add("list_projects", listProjects);
    add("list_drafts", listDrafts);
    add("get_draft", getDraft);
    add("get_content", getContent);
    add("list_revisions", listRevisions);
    add("get_revision", getRevision);
    add("get_plan", getPlan);
    add("list_ideas", listIdeas);
    add("get_idea", getIdea);
    add("list_scripts", [](AgentCall& call) { return listLongForm(call, RecordKind::script); });
    add("get_script", [](AgentCall& call) { return call.view(call.record(RecordKind::script, QStringLiteral("script_id"))); });
    add("list_articles", [](AgentCall& call) { return listLongForm(call, RecordKind::article); });
    add("get_article", [](AgentCall& call) { return call.view(call.record(RecordKind::article, QStringLiteral("article_id"))); });
    add("list_newsletters", [](AgentCall& call) { return call.list(call.itemsOrAll(RecordKind::newsletter), false); });
    add("get_newsletter",
        [](AgentCall& call) { return call.view(call.record(RecordKind::newsletter, QStringLiteral("newsletter_id"))); });
    add("list_research", listResearch);
    table.insert(QStringLiteral("list_linkedin_destinations"), {{}, listLinkedInDestinations});
    add("get_personal_profile", getPersonalProfile);
    add("list_pending_suggestions", listPendingSuggestions);
}

} // namespace quillmere::agents
