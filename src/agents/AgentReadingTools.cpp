// The tools that only read the workspace: projects, drafts, ideas, long-form pieces, revisions,
// plans, research, the profile and pending suggestions.
#include "agents/AgentToolRegistry.h"

#include "accounts/ManagedSocialAccount.h"
#include "model/ContentRevision.h"
#include "platform/secrets/SecretStore.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QJsonArray>

#include <algorithm>

namespace quillmere::agents {
namespace {

// Ideas are missing from the first list on purpose of use: get_content and the two revision tools
// look an ID up among these four kinds, while get_plan also takes an idea because an idea can
// carry a plan. A kind added to one list does not reach the tools that use the other.
const QStringList writingKinds{RecordKind::draft, RecordKind::newsletter, RecordKind::script, RecordKind::article};
const QStringList plannedKinds{RecordKind::draft, RecordKind::idea, RecordKind::newsletter, RecordKind::script,
                               RecordKind::article};

// The ID echoed back to the agent is the copyable one when the record has it, and the record's own
// id otherwise. An agent that asked by UUID may therefore get a different, equally usable ID in
// the answer.
QString reference(const WorkspaceRecord& record) { return record.referenceID().value_or(record.id()); }

QJsonObject listProjects(AgentCall& call) { return call.list(call.workspace.projects(), true); }

// Drafts are gathered by one of two routes that apply the same limit and platform filter: a visit
// over the summaries that reads single drafts by id, or a walk over the full draft list when the
// visit reports false. A project_id is resolved through call.project() only when one was given;
// without it the visit is not narrowed to a project.
QJsonObject listDrafts(AgentCall& call)
{
    const QString platform = call.argument(QStringLiteral("platform"));
    const QJsonValue limitValue = call.arguments.value(QStringLiteral("limit"));
    // Only a whole JSON number replaces the default, and it is clamped to 1 through 100. So 250
    // becomes 100 and 0 or -5 becomes 1, while 7.5, the text "10" and a missing value all leave
    // 20.
    qint64 limit = 20;
    if (limitValue.isDouble() && limitValue.toDouble() == double(limitValue.toInteger()))
        limit = std::clamp<qint64>(limitValue.toInteger(), 1, 100);
    QList<WorkspaceRecord> drafts;
    // The listing is chosen from the summaries, and only the drafts it lists are read.
    const std::optional<QString> project = call.argument(QStringLiteral("project_id")).isEmpty()
        ? std::nullopt
        : std::optional<QString>(call.project());
    // An unknown platform name leaves this empty. The filter below then skips each summary, so a
    // misspelt platform gives an empty list and not an unfiltered one.
    const std::optional<SocialPlatform> wanted = fromRaw<SocialPlatform>(platform);
    const bool fromSummaries =
        call.workspace.visitSummaries(RecordKind::draft, project, [&](const RecordSummary& summary) {
            // Returning true moves on to the next summary without reading the draft, which keeps
            // trashed, unlisted and other-platform drafts cheap to pass over and outside the
            // limit.
            if (summary.trashed || !summary.listed || (!platform.isEmpty() && (!wanted || summary.platform != wanted)))
                return true;
            // A summary whose stored record cannot be found adds nothing and does not count
            // towards the limit.
            if (std::optional<WorkspaceRecord> draft = call.workspace.storedRecord(summary.id))
                drafts << std::move(*draft);
            // False ends the visit as soon as the list is full: with a limit of 20, the twentieth
            // draft added is the last one read.
            return drafts.size() < limit;
        });
    // The flag decides here, not the size of the list. A completed visit that matched nothing is a
    // valid empty answer and must not start the slower walk below.
    if (fromSummaries)
        return call.list(drafts, false);
    // In this route the platform is compared as text with the stored field, and the limit is
    // tested before a draft is added, so the result never grows past it.
    for (const WorkspaceRecord& draft : call.itemsOrAll(RecordKind::draft)) {
        if (drafts.size() >= limit)
            break;
        if (platform.isEmpty() || draft[RecordField::platform] == platform)
            drafts << draft;
    }
    return call.list(drafts, false);
}

// Outside a chat the view also carries the current value of the mcpAllowPosting setting, so an
// agent can tell beforehand whether immediate posting is allowed. The flag goes into the answer
// only, not into the draft.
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
    // The trailing true sets this lookup apart from revisedItem, which passes the same kinds and
    // message without it; the tool's summary promises that items in Trash are found as well.
    const WorkspaceRecord item = call.content(QStringLiteral("id"), writingKinds,
                                              QStringLiteral("No post or newsletter has that ID."), true);
    // Agents know a draft as a post, so that one kind is renamed in the answer. A newsletter,
    // script or article keeps its stored kind name.
    return {{QStringLiteral("kind"), item.kind == RecordKind::draft ? QStringLiteral("post") : item.kind},
            {QStringLiteral("item"), call.view(item)}};
}

// Both revision tools find their item here, so they accept the same content_id values and refuse
// an unknown one with the same message.
WorkspaceRecord revisedItem(AgentCall& call)
{
    return call.content(QStringLiteral("content_id"), writingKinds, QStringLiteral("No post or newsletter has that ID."));
}

// Gives only what is needed to pick a version. The text of a version is left out, and the agent
// fetches it by passing the listed id to get_revision. The order is the one revisionHistory
// returns; nothing is sorted here.
QJsonObject listRevisions(AgentCall& call)
{
    const WorkspaceRecord item = revisedItem(call);
    QJsonArray revisions;
    // A revision without a saved time still gets the saved_at key, with an empty string, so each
    // entry has the same four keys.
    for (const ContentRevision& revision : call.workspace.revisionHistory(item))
        revisions.append(QJsonObject{{QStringLiteral("id"), revision.id},
                                     {QStringLiteral("title"), revision.title},
                                     {QStringLiteral("saved_at"), revision.savedAt.value_or(QString())},
                                     {QStringLiteral("source"), revision.source}});
    return {{QStringLiteral("content_id"), reference(item)}, {QStringLiteral("revisions"), revisions}};
}

// The search stays inside the history of the item named by content_id. A revision id that belongs
// to another piece is therefore refused, even though it exists.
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

// Returns the plan as stored, without going through the record view, so the shortening that lists
// apply to long plans cannot touch it. The rest of the record is left out.
QJsonObject getPlan(AgentCall& call)
{
    const WorkspaceRecord item = call.content(QStringLiteral("content_id"), plannedKinds,
                                              QStringLiteral("No available writing has that ID."));
    return {{QStringLiteral("content_id"), reference(item)},
            {QStringLiteral("markdown"), item[RecordField::planMarkdown]},
            {QStringLiteral("updated_at"), item[RecordField::updatedAt]}};
}

// The status picks the source as well as the filter. The skipped stage is answered from Trash,
// "all" takes each idea call.items returns, and another value must equal the stored status
// exactly. "all" does not take the Trash route.
QJsonObject listIdeas(AgentCall& call)
{
    QString status = call.argument(QStringLiteral("status"));
    // The default is put in as the stage's raw text, so it passes through the same comparison as a
    // status the agent typed.
    if (status.isEmpty())
        status = rawValue(IdeaStage::draft);
    QList<WorkspaceRecord> ideas;
    // Neither Trash route compares the stored status: being an idea of this project in Trash is
    // what makes it count as skipped here.
    if (fromRaw<IdeaStage>(status) == IdeaStage::skipped) {
        const QString project = call.project();
        // Before the lists are read, the project's ideas in Trash are found by their summaries and
        // read by their ids, newest row first as Trash lists them.
        const bool fromSummaries = !call.workspace.recordsRead()
            && call.workspace.visitSummaries(RecordKind::idea, project, [&](const RecordSummary& summary) {
                   // The reverse of the test in listDrafts: here a summary must be trashed to go
                   // on.
                   if (!summary.listed || !summary.trashed)
                       return true;
                   // The summary only nominates a candidate. The stored record is checked again
                   // for Trash and project before it is listed, so the record has the last word if
                   // the two disagree.
                   if (std::optional<WorkspaceRecord> stored = call.workspace.storedRecord(summary.id);
                       stored && Workspace::isInTrash(*stored) && stored->projectID() == project)
                       ideas << std::move(*stored);
                   // There is no limit on ideas, so the visit continues after a match too.
                   return true;
               });
        // This is reached when the visit reports false, and also without a visit when the records
        // were already read, because the && above stops at its first half.
        if (!fromSummaries) {
            for (const WorkspaceRecord& record : call.workspace.trashedRecords()) {
                if (record.kind == RecordKind::idea && record.projectID() == project)
                    ideas << record;
            }
        }
    } else {
        for (const WorkspaceRecord& idea : call.items({RecordKind::idea})) {
            if (status == QLatin1String("all") || idea[RecordField::status] == status)
                ideas << idea;
        }
    }
    return call.list(ideas, false);
}

// In a chat, an idea that exists but belongs to another project is refused with a message about
// the open project. Outside a chat no project is compared.
QJsonObject getIdea(AgentCall& call)
{
    const WorkspaceRecord idea = call.record(RecordKind::idea, QStringLiteral("idea_id"));
    // chatProjectID is dereferenced only after inChat() holds, so a change to inChat() must keep
    // the rule that a chat has a project ID.
    if (call.inChat() && idea.projectID() != *call.setup.chatProjectID)
        throw WorkspaceError(QStringLiteral("No idea has that ID in the open project."));
    return call.view(idea);
}

// Serves scripts and articles, with the kind as the only difference. Of the two tools only
// list_articles declares a platform field; an empty platform lets each piece through. Unlike
// listDrafts, it sets no limit.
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

// The two filters combine: a record must pass both, and an empty one lets everything through.
// There is no separate get tool for research in this table, so one brief is read by giving
// research_id, which is compared with the record's id and not with a copyable ID.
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

// A coroutine, because the saved account comes from the keyring. The call is held by reference
// across the co_await, so the caller must keep it alive until the task finishes. Without a saved
// account the answer is an empty list, not an error.
QCoro::Task<QJsonObject> listLinkedInDestinations(AgentCall& call)
{
    const std::optional<ManagedSocialAccount> account =
        co_await social_account_keychain::savedAccount(call.keyring(), QStringLiteral("linkedin"));
    QJsonArray destinations;
    if (account) {
        // The member's own profile comes first, its URN built from the account id: id abc123 gives
        // urn:li:person:abc123. schedule_post compares the URN an agent sends back for equality,
        // so its form has to stay the same in both tools.
        destinations.append(LinkedInDestination{QStringLiteral("personal"), QStringLiteral("urn:li:person:") + account->id,
                                                account->id, account->name}
                                .fields());
        // Company pages are added only when they are available for this account, and an account
        // with no page list adds none.
        if (linkedin_pages::available(*account)) {
            for (const LinkedInDestination& page : account->linkedInPages.value_or(QList<LinkedInDestination>()))
                destinations.append(page.fields());
        }
    }
    // The profile is added whenever an account was found, so a list with entries and a saved
    // account mean the same thing here.
    co_return QJsonObject{{QStringLiteral("connected"), !destinations.isEmpty()}, {QStringLiteral("destinations"), destinations}};
}

// A missing profile, or a stored value that is not an object, comes back as an empty object,
// because toObject() falls back to that.
QJsonObject getPersonalProfile(AgentCall& call)
{
    return call.workspace.settings().value(QStringLiteral("personalProfile")).toObject();
}

QJsonObject listPendingSuggestions(AgentCall& call)
{
    QList<WorkspaceRecord> pending;
    // The pick names only the kind and leaves both state lists empty, so the pending state has to
    // be tested in the loop. The kind is tested again too, so the result does not depend on the
    // helper returning that kind alone.
    for (const WorkspaceRecord& record : pickedOrListedRecords(
             call.workspace, {{.kind = RecordKind::personalInbox, .scheduleStates = {}, .longFormStates = {}}})) {
        if (record.kind == RecordKind::personalInbox && record.suggestionStatus() == SuggestionStatus::pending)
            pending << record;
    }
    return call.list(pending, true);
}

} // namespace

// Builds the table that ties each tool name to its handler. The field names must match the strings
// the handlers pass to call.argument, call.record or call.content; renaming one side alone would
// make the handler miss the argument. Entries that leave out modes, answer or required keep the
// defaults of AgentToolEntry.
QList<AgentToolEntry> readingTools()
{
    // Designated initializers must follow the order in which AgentToolEntry declares its members,
    // so a new one cannot be put just anywhere. Plain functions are wrapped in AgentToolRun and
    // the one coroutine in AgentToolRunAsync.
    return {
        {.name = QStringLiteral("list_projects"),
         .summary = QStringLiteral("List projects with their voice, audience and research focus."),
         .answer = AgentToolAnswer::items,
         .handler = AgentToolRun(listProjects)},
        {.name = QStringLiteral("list_linkedin_destinations"),
         .summary = QStringLiteral("List the saved LinkedIn profile and company-page destinations."),
         .handler = AgentToolRunAsync(listLinkedInDestinations)},
        {.name = QStringLiteral("list_drafts"),
         .summary = QStringLiteral("List recent drafts in a project."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("platform"), QStringLiteral("string")}, {QStringLiteral("limit"), QStringLiteral("integer")}},
         .modes = {.chat = true},
         .answer = AgentToolAnswer::items,
         .handler = AgentToolRun(listDrafts)},
        {.name = QStringLiteral("get_draft"),
         .summary = QStringLiteral("Read a saved post by its UUID or copyable ID (e.g. PRO-001), including whether Quillmere allows immediate agent posting."),
         .fields = {{QStringLiteral("draft_id"), QStringLiteral("string")}},
         .required = {QStringLiteral("draft_id")},
         .modes = {.chat = true},
         .handler = AgentToolRun(getDraft)},
        {.name = QStringLiteral("get_content"),
         .summary = QStringLiteral("Read a post or newsletter in full by its Quillmere ID (e.g. PRO-001) or UUID. Returns the item kind and content, including items in Trash."),
         .fields = {{QStringLiteral("id"), QStringLiteral("string")}},
         .required = {QStringLiteral("id")},
         .modes = {.chat = true},
         .answer = AgentToolAnswer::content,
         .handler = AgentToolRun(getContent)},
        {.name = QStringLiteral("list_revisions"),
         .summary = QStringLiteral("List saved versions of a post or newsletter, newest first. Read before restoring."),
         .fields = {{QStringLiteral("content_id"), QStringLiteral("string")}},
         .required = {QStringLiteral("content_id")},
         .answer = AgentToolAnswer::revisions,
         .handler = AgentToolRun(listRevisions)},
        {.name = QStringLiteral("get_revision"),
         .summary = QStringLiteral("Read one complete saved version of a post or newsletter."),
         .fields = {{QStringLiteral("content_id"), QStringLiteral("string")}, {QStringLiteral("revision_id"), QStringLiteral("string")}},
         .required = {QStringLiteral("content_id"), QStringLiteral("revision_id")},
         .handler = AgentToolRun(getRevision)},
        {.name = QStringLiteral("get_plan"),
         .summary = QStringLiteral("Read the complete Markdown Plan for a post, idea or newsletter by copyable ID or UUID."),
         .fields = {{QStringLiteral("content_id"), QStringLiteral("string")}},
         .required = {QStringLiteral("content_id")},
         .modes = {.chat = true},
         .answer = AgentToolAnswer::plan,
         .handler = AgentToolRun(getPlan)},
        {.name = QStringLiteral("list_ideas"),
         .summary = QStringLiteral("Read saved ideas in a project."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("status"), QStringLiteral("string")}},
         .modes = {.chat = true},
         .answer = AgentToolAnswer::items,
         .handler = AgentToolRun(listIdeas)},
        {.name = QStringLiteral("get_idea"),
         .summary = QStringLiteral("Read a saved idea in full by ID."),
         .fields = {{QStringLiteral("idea_id"), QStringLiteral("string")}},
         .required = {QStringLiteral("idea_id")},
         .modes = {.chat = true},
         .handler = AgentToolRun(getIdea)},
        {.name = QStringLiteral("list_scripts"),
         .summary = QStringLiteral("List writing-only YouTube scripts. These cannot be published or scheduled."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}},
         .modes = {.chat = true},
         .answer = AgentToolAnswer::items,
         .handler = AgentToolRun([](AgentCall& call) { return listLongForm(call, RecordKind::script); })},
        {.name = QStringLiteral("get_script"),
         .summary = QStringLiteral("Read a full YouTube script by UUID or copyable ID."),
         .fields = {{QStringLiteral("script_id"), QStringLiteral("string")}},
         .required = {QStringLiteral("script_id")},
         .modes = {.chat = true},
         .handler = AgentToolRun([](AgentCall& call) { return call.view(call.record(RecordKind::script, QStringLiteral("script_id"))); })},
        {.name = QStringLiteral("list_articles"),
         .summary = QStringLiteral("List X articles and their publishing state."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("platform"), QStringLiteral("string")}},
         .modes = {.chat = true},
         .answer = AgentToolAnswer::items,
         .handler = AgentToolRun([](AgentCall& call) { return listLongForm(call, RecordKind::article); })},
        {.name = QStringLiteral("get_article"),
         .summary = QStringLiteral("Read a full X article by UUID or copyable ID."),
         .fields = {{QStringLiteral("article_id"), QStringLiteral("string")}},
         .required = {QStringLiteral("article_id")},
         .modes = {.chat = true},
         .handler = AgentToolRun([](AgentCall& call) { return call.view(call.record(RecordKind::article, QStringLiteral("article_id"))); })},
        {.name = QStringLiteral("list_newsletters"),
         .summary = QStringLiteral("List local newsletters and their revisions."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}},
         .modes = {.chat = true},
         .answer = AgentToolAnswer::items,
         .handler = AgentToolRun([](AgentCall& call) { return call.list(call.itemsOrAll(RecordKind::newsletter), false); })},
        {.name = QStringLiteral("get_newsletter"),
         .summary = QStringLiteral("Read a newsletter in full by UUID or copyable ID, including its Markdown body and revision."),
         .fields = {{QStringLiteral("newsletter_id"), QStringLiteral("string")}},
         .required = {QStringLiteral("newsletter_id")},
         .modes = {.chat = true},
         .handler = AgentToolRun([](AgentCall& call) { return call.view(call.record(RecordKind::newsletter, QStringLiteral("newsletter_id"))); })},
        {.name = QStringLiteral("list_research"),
         .summary = QStringLiteral("Read saved research and references for a project. Filter by research_id to read one brief or platform last30days to list recent briefs."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("research_id"), QStringLiteral("string")}, {QStringLiteral("platform"), QStringLiteral("string")}},
         .answer = AgentToolAnswer::items,
         .handler = AgentToolRun(listResearch)},
        {.name = QStringLiteral("get_personal_profile"),
         .summary = QStringLiteral("Read the author's approved writing style and interests."),
         .handler = AgentToolRun(getPersonalProfile)},
        {.name = QStringLiteral("list_pending_suggestions"),
         .summary = QStringLiteral("Read context and profile suggestions waiting for approval."),
         .answer = AgentToolAnswer::items,
         .handler = AgentToolRun(listPendingSuggestions)},
    };
}

} // namespace quillmere::agents
