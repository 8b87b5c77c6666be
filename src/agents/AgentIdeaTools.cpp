// The writing tools for everything but post drafts: ideas, scripts, articles and newsletters,
// suggestions for the writer's review, and a project's colour and icon. Each runs inside one agent
// transaction, so request-key look-ups and freshness checks cannot interleave with another writer.
#include "agents/AgentToolRegistry.h"

#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "settings/WorkspacePersonalInbox.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace quillmere::agents {
namespace {

// Handlers turn an agent's arguments into changes to workspace records: they check the input,
// build a new record or load a stored one, set fields on that copy in memory, save it and answer
// with a view of the result. A call to refuse ends the handler at once, so a refusal before the
// save leaves the store as it was. Ideas, scripts and articles can carry a request key with a
// digest of the copy, which lets a repeated creation find the first record. Profile and context
// suggestions go to the settings functions instead and answer with just an id and a status. The
// table at the end ties the handlers to tool names and argument types.
QJsonObject saveIdea(AgentCall& call)
{
    const QString project = call.project();
    const QString title = call.argument(QStringLiteral("title"));
    const QString text = call.argument(QStringLiteral("text"));
    // Trimming serves the emptiness test alone; the length test and the stored value use the text
    // as sent. A title of three spaces is refused, while " Plan " is kept with its spaces.
    if (title.trimmed().isEmpty() || text.trimmed().isEmpty() || !fitsAgentText(title, 140) || !fitsAgentText(text, 2000))
        refuse("Supply an idea title up to 140 characters and text up to 2,000 characters.");
    const QString requestKey = call.argument(QStringLiteral("request_key"));
    // The contains test tells a key sent as "" from one left out. Without it an empty key would
    // pass as omitted, and the agent would believe its retries were covered.
    if (!fitsAgentText(requestKey, 128) || (call.arguments.contains(QStringLiteral("request_key")) && requestKey.isEmpty()))
        refuse("Use a nonempty request_key up to 128 characters, or omit it.");

    WorkspaceRecord idea = WorkspaceRecord::newRecord(RecordKind::idea, project, call.workspace.now());
    idea.setText(RecordField::topic, title);
    idea.setText(RecordField::text, text);
    if (!requestKey.isEmpty()) {
        // The digest covers title and text but not the project, because the look-up below is
        // already given the project.
        const QString digest = copyDigest({{QStringLiteral("title"), title}, {QStringLiteral("text"), text}});
        bool live = false;
        // The look-up reports through live whether the idea it found is still out of Trash.
        if (const std::optional<WorkspaceRecord> earlier = requestedEarlier(
                call.workspace, RecordKind::idea, project, QStringLiteral("mcpIdeaRequestKey"), requestKey, live)) {
            // Trash is tested before the digest, so a retry that meets a trashed idea is told to
            // restore it even when its copy differs too.
            if (!live)
                refuse("The idea created with this request_key is in Trash. Restore it before editing.");
            // The digest is that of the creation copy, and editIdea leaves it alone. A late retry
            // with the original title and text therefore still matches after an edit and gets the
            // idea as it now stands.
            if ((*earlier)[QStringLiteral("mcpIdeaRequestDigest")] != digest)
                refuse("This request_key was used for different copy. Use edit_idea for that idea or a new request_key "
                       "for a new idea.");
            // Answers with the stored idea and drops the new record, which was never saved.
            return call.view(*earlier);
        }
        // Key and digest go in with the idea's own save, so a later look-up that finds the key
        // also has a digest to compare.
        idea.setText(QStringLiteral("mcpIdeaRequestKey"), requestKey);
        idea.setText(QStringLiteral("mcpIdeaRequestDigest"), digest);
    }
    return call.view(call.workspace.save(idea));
}

// Replaces the text of an open idea and leaves its title alone. The freshness check is not made
// here: the stamp the agent read is put on the record, and the save compares it with the stored
// one.
QJsonObject editIdea(AgentCall& call)
{
    WorkspaceRecord idea = call.record(RecordKind::idea, QStringLiteral("idea_id"));
    if (idea.ideaStage() != IdeaStage::draft)
        refuse("Only open ideas can be edited.");
    // An open idea holds what the writer's own edit allows, and no character the store cannot keep.
    const QString text = call.argument(QStringLiteral("text"));
    if (text.trimmed().isEmpty() || !fitsAgentText(text, 2000))
        refuse("Enter up to 2,000 characters for an open idea.");
    // A copy read before another edit carries the older stamp, which the store refuses as stale.
    const QJsonValue expected = call.arguments.value(QStringLiteral("expected_updated_at"));
    // Without a string here the record keeps the stamp it was just loaded with, so the edit goes
    // through whatever the agent last read.
    if (expected.isString())
        idea.setText(RecordField::updatedAt, expected.toString());
    idea.setText(RecordField::text, text);
    return call.view(call.workspace.save(idea));
}

// A skip is a move to Trash and its undo a restore; no stage is written. The same id serves both
// directions, so the idea's present place must agree with the undo flag before anything moves.
QJsonObject skipIdea(AgentCall& call)
{
    // Only the JSON value true asks for an undo. A missing flag, the text "true" or the number 1
    // all mean skip.
    const bool undo = call.arguments.value(QStringLiteral("undo")) == QJsonValue(true);
    const QString wanted = call.argument(QStringLiteral("idea_id"));
    // The idea in Trash to bring back, or the one out of it to skip, read by its id.
    const std::optional<WorkspaceRecord> idea = shownRecordWithID(call.workspace, wanted);
    // Being in Trash must equal undo: skipping an idea already in Trash (true against false) is
    // refused, and so is undoing one that is not there (false against true). The draft stage
    // matters for a skip only.
    if (!idea || idea->kind != RecordKind::idea || Workspace::isInTrash(*idea) != undo
        || (!undo && idea->ideaStage() != IdeaStage::draft))
        refuse("The idea is no longer in that state.");
    if (undo)
        call.workspace.restoreLibraryItem(*idea);
    else
        call.workspace.trashLibraryItem(*idea);
    // The copy read above predates the move, so the idea is read again to answer with its new
    // state.
    if (const std::optional<WorkspaceRecord> now = shownRecordWithID(call.workspace, idea->id());
        now && now->kind == RecordKind::idea)
        return call.view(*now);
    // Stands in place of a return, for the case where the second read finds no idea.
    refuse("Refresh the idea and try again.");
}

// Shared by save_script and save_article, with kind choosing between them. An empty id creates a
// record and a given id edits one; both paths then meet in the same field updates, default title
// and save.
QJsonObject saveLongForm(AgentCall& call, const QString& kind)
{
    const bool article = kind == RecordKind::article;
    const QString idKey = article ? QStringLiteral("article_id") : QStringLiteral("script_id");
    const QString platform = call.argument(QStringLiteral("platform"));
    // An empty platform passes for both kinds. A given one passes only when the piece is an
    // article and the value reads as X, so a script sent with a platform is refused.
    if (!platform.isEmpty() && !(article && fromRaw<SocialPlatform>(platform) == SocialPlatform::x))
        refuse("Choose X for the article platform.");

    WorkspaceRecord piece;
    if (call.argument(idKey).isEmpty()) {
        const QString project = call.project();
        const QString requestKey = call.argument(QStringLiteral("request_key"));
        // An empty key counts as omitted here, whereas saveIdea refuses one that was sent empty.
        if (!fitsAgentText(requestKey, 128))
            refuse("Use a request_key up to 128 characters.");
        // Taken from the arguments before the default title is filled in. A creation without a
        // title is stored as "Untitled YouTube script", yet the same call repeated still gives the
        // same digest.
        const QString digest = copyDigest({{QStringLiteral("title"), call.argument(QStringLiteral("title"))},
                                           {QStringLiteral("body"), call.argument(QStringLiteral("body"))}});
        if (!requestKey.isEmpty()) {
            bool live = false;
            // Scripts and articles keep their keys under the same field name, so the kind passed
            // here is what tells them apart.
            if (const std::optional<WorkspaceRecord> earlier = requestedEarlier(
                    call.workspace, kind, project, QStringLiteral("mcpScriptRequestKey"), requestKey, live)) {
                // A trashed piece and a different copy get the same refusal, unlike in saveIdea.
                if (!live || (*earlier)[QStringLiteral("mcpScriptRequestDigest")] != digest)
                    refuse("This request_key already belongs to another script version. Read and edit that script instead.");
                return call.view(*earlier);
            }
        }
        piece = WorkspaceRecord::newRecord(kind, project, call.workspace.now());
        // Both fields are written even without a key. The empty key does no harm, since the
        // look-up above is skipped for an empty one.
        piece.setText(QStringLiteral("mcpScriptRequestKey"), requestKey);
        piece.setText(QStringLiteral("mcpScriptRequestDigest"), digest);
    } else {
        piece = call.record(kind, idKey);
        // An edit may repeat the stored platform, in exactly the stored spelling, but cannot
        // change it.
        if (!platform.isEmpty() && platform != piece[RecordField::platform])
            refuse("Create a separate article to use a different platform.");
        const QString expected = call.argument(QStringLiteral("expected_updated_at"));
        // The stamp is required for an edit, unlike in editIdea, and is compared as exact text
        // before any field changes.
        if (expected.isEmpty() || expected != piece[RecordField::updatedAt])
            refuse("Read the current script before editing and pass expected_updated_at.");
        // On an edit project_id is only a cross-check; the piece is never moved. The project is
        // resolved only when an id was sent.
        if (!call.argument(QStringLiteral("project_id")).isEmpty() && call.project() != piece.projectID())
            refuse("This script belongs to a different project.");
    }
    // A missing or non-string value leaves the stored field alone, so an edit can send just the
    // part that changes. An empty string does overwrite: it clears the body, and a cleared title
    // gets the default below.
    for (const QLatin1StringView key : {RecordField::title, RecordField::body}) {
        if (const QJsonValue value = call.arguments.value(key); value.isString())
            piece.setText(key, value.toString());
    }
    if (const QJsonValue source = call.arguments.value(QStringLiteral("source_content_id")); source.isString()) {
        // An item reference, as short as a request key; never a place to park text.
        if (!fitsAgentText(source.toString(), 128))
            refuse("Use a source_content_id up to 128 characters.");
        piece.setText(RecordField::sourceContentID, source.toString());
    }
    const QJsonValue revision = call.arguments.value(QStringLiteral("source_revision"));
    // JSON numbers are read as doubles, and toInteger gives 0 for one that is not whole. So 3.0 is
    // stored as 3, while 2.5 compares unequal to 0 and is passed over without a refusal.
    if (revision.isDouble() && revision.toDouble() == double(revision.toInteger()))
        piece.fields.insert(QStringLiteral("sourceRevision"), revision.toInteger());
    if (piece[RecordField::title].isEmpty())
        piece.setText(RecordField::title, article ? QStringLiteral("Untitled X article") : QStringLiteral("Untitled YouTube script"));
    return call.view(call.workspace.save(piece));
}

// Works like saveLongForm but guards edits with a revision number instead of a time stamp.
// Creation takes no request key, so a repeated call is not matched to the earlier newsletter.
QJsonObject saveNewsletter(AgentCall& call)
{
    WorkspaceRecord newsletter;
    if (!call.argument(QStringLiteral("newsletter_id")).isEmpty()) {
        newsletter = call.record(RecordKind::newsletter, QStringLiteral("newsletter_id"));
        const QJsonValue given = call.arguments.value(QStringLiteral("revision"));
        const QJsonValue stored = newsletter.fields.value(RecordField::revision);
        const auto integral = [](const QJsonValue& value) {
            return value.isDouble() && value.toDouble() == double(value.toInteger());
        };
        // Both numbers must be present and whole before they are compared. With 4 stored, 4
        // passes, while 3, 4.5, the text "4" and a missing revision are refused.
        if (!integral(given) || !integral(stored) || given.toInteger() != stored.toInteger())
            refuse("Read the current newsletter revision before editing.");
        if (!call.argument(QStringLiteral("project_id")).isEmpty() && call.project() != newsletter.projectID())
            refuse("This newsletter belongs to a different project.");
    } else {
        newsletter = WorkspaceRecord::newRecord(RecordKind::newsletter, call.project(), call.workspace.now());
    }
    // As with long pieces, only strings are written, so omitted fields keep their stored values.
    for (QLatin1StringView key : {RecordField::title, RecordField::subtitle, RecordField::body, RecordField::audience}) {
        if (const QJsonValue value = call.arguments.value(key); value.isString())
            newsletter.setText(key, value.toString());
    }
    // Stored as a JSON boolean. Another type, such as the text "true", leaves the present setting
    // unchanged.
    if (const QJsonValue sendEmail = call.arguments.value(QStringLiteral("send_email")); sendEmail.isBool())
        newsletter.fields.insert(RecordField::sendEmail, sendEmail.toBool());
    if (newsletter[RecordField::title].isEmpty())
        newsletter.setText(RecordField::title, QStringLiteral("Untitled newsletter"));
    return call.view(call.workspace.save(newsletter));
}

// Shared by both suggestion tools, which report the id and review status without echoing the
// suggested copy.
QJsonObject suggestionAnswer(const WorkspaceRecord& suggestion)
{
    return {{QStringLiteral("id"), suggestion.id()}, {QStringLiteral("status"), suggestion[RecordField::status]}};
}

// Stores nothing on the project itself: the copy goes to suggestContext as a suggestion, and the
// agent gets back its id and status.
QJsonObject submitContext(AgentCall& call)
{
    const QString project = call.project();
    const QString title = call.argument(QStringLiteral("title"));
    const QString summary = call.argument(QStringLiteral("summary"));
    const QString origin = call.argument(QStringLiteral("origin"));
    // The suggestion's own limits are checked where it is stored; a NUL is refused here, as for
    // every text an agent sends.
    if (title.contains(QChar(0)) || summary.contains(QChar(0)) || origin.contains(QChar(0)))
        refuse("Choose a project and enter a short title and public-safe summary.");
    return suggestionAnswer(settings::suggestContext(call.workspace, project, title, summary, origin, std::nullopt, true));
}

QJsonObject suggestPersonalProfile(AgentCall& call)
{
    QJsonObject fields;
    // Acts as an allow list: other argument names are dropped silently. A key that was sent is
    // copied even when its value is empty or null, so it stays distinct from one left out. Values
    // are passed on unchecked, and a new profile field has to be added both here and in the table
    // below.
    for (const char* key : {"voice", "imageStyle", "interests", "avoid", "samples", "hashtags", "researchSources"}) {
        if (call.arguments.contains(QLatin1String(key)))
            fields.insert(QLatin1String(key), call.arguments.value(QLatin1String(key)));
    }
    return suggestionAnswer(settings::suggestProfile(call.workspace, fields, true));
}

// Colour and icon are independent, and one that is missing or not a string keeps its stored value.
// The save comes after both checks, so a good colour sent with an unknown icon changes nothing.
QJsonObject updateProjectAppearance(AgentCall& call)
{
    static const QStringList icons{QStringLiteral("dot"),   QStringLiteral("folder"), QStringLiteral("studio"),
                                   QStringLiteral("ink"),   QStringLiteral("book"),   QStringLiteral("video"),
                                   QStringLiteral("idea"),  QStringLiteral("flask"),  QStringLiteral("code"),
                                   QStringLiteral("globe"), QStringLiteral("mic"),    QStringLiteral("waveform")};
    // The \z anchor matches only at the very end, where $ would also accept a trailing line break.
    // "#12ab9F" passes; "#12ab9F" followed by a newline does not.
    static const QRegularExpression hexColor(QStringLiteral("\\A#[A-Fa-f0-9]{6}\\z"));
    WorkspaceRecord project = call.record(RecordKind::project, QStringLiteral("project_id"));
    if (const QJsonValue color = call.arguments.value(QStringLiteral("color")); color.isString()) {
        if (!hexColor.match(color.toString()).hasMatch())
            refuse("Use a six-digit hex color.");
        // Upper case gives each colour a single stored spelling: "#ff8800" and "#FF8800" both
        // become "#FF8800".
        project.setText(RecordField::color, color.toString().toUpper());
    }
    if (const QJsonValue icon = call.arguments.value(QStringLiteral("icon")); icon.isString()) {
        // The comparison is case-sensitive, so "ink" is accepted and "Ink" is refused.
        if (!icons.contains(icon.toString()))
            refuse("Choose a supported project icon.");
        project.setText(RecordField::icon, icon.toString());
    }
    return call.view(call.workspace.save(project));
}

} // namespace

// Builds the table that binds tool names to handlers. The names under fields must match the
// strings the handlers look up, since nothing at compile time links the two.
QList<AgentToolEntry> ideaTools()
{
    // Ids that choose between creating and editing, such as script_id and newsletter_id, are left
    // out of required, because their absence is what asks for a new record. The script and article
    // entries wrap saveLongForm in a lambda to supply the kind, as a handler receives only the
    // call.
    return {
        {.name = QStringLiteral("suggest_personal_profile"),
         .summary = QStringLiteral("Propose changes to the author’s profile for human review."),
         .fields = {{QStringLiteral("voice"), QStringLiteral("string")}, {QStringLiteral("imageStyle"), QStringLiteral("string")}, {QStringLiteral("interests"), QStringLiteral("string")}, {QStringLiteral("avoid"), QStringLiteral("string")}, {QStringLiteral("samples"), QStringLiteral("string")}, {QStringLiteral("hashtags"), QStringLiteral("strings")}, {QStringLiteral("researchSources"), QStringLiteral("strings")}},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(suggestPersonalProfile)},
        {.name = QStringLiteral("submit_context"),
         .summary = QStringLiteral("Send a public-safe project summary for review. The author decides whether it becomes a reference."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("title"), QStringLiteral("string")}, {QStringLiteral("summary"), QStringLiteral("string")}, {QStringLiteral("origin"), QStringLiteral("string")}},
         .required = {QStringLiteral("title"), QStringLiteral("summary")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(submitContext)},
        {.name = QStringLiteral("save_idea"),
         .summary = QStringLiteral("Save a supplied title and text as one open post idea. Choose a platform only when creating a draft. No model, API key, or network call. Optional request_key makes identical creation retries idempotent."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("title"), QStringLiteral("string")}, {QStringLiteral("text"), QStringLiteral("string")}, {QStringLiteral("request_key"), QStringLiteral("string")}},
         .required = {QStringLiteral("title"), QStringLiteral("text")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(saveIdea)},
        {.name = QStringLiteral("edit_idea"),
         .summary = QStringLiteral("Edit the text of an open idea. Pass expected_updated_at to protect newer edits."),
         .fields = {{QStringLiteral("idea_id"), QStringLiteral("string")}, {QStringLiteral("text"), QStringLiteral("string")}, {QStringLiteral("expected_updated_at"), QStringLiteral("string")}},
         .required = {QStringLiteral("idea_id"), QStringLiteral("text")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(editIdea)},
        {.name = QStringLiteral("skip_idea"),
         .summary = QStringLiteral("Skip an open idea or undo a skip."),
         .fields = {{QStringLiteral("idea_id"), QStringLiteral("string")}, {QStringLiteral("undo"), QStringLiteral("boolean")}},
         .required = {QStringLiteral("idea_id")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(skipIdea)},
        {.name = QStringLiteral("save_script"),
         .summary = QStringLiteral("Save supplied YouTube narration locally, without a model or API key. Use expected_updated_at for edits and request_key for creation retries."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("script_id"), QStringLiteral("string")}, {QStringLiteral("expected_updated_at"), QStringLiteral("string")}, {QStringLiteral("title"), QStringLiteral("string")}, {QStringLiteral("body"), QStringLiteral("string")}, {QStringLiteral("request_key"), QStringLiteral("string")}, {QStringLiteral("source_content_id"), QStringLiteral("string")}, {QStringLiteral("source_revision"), QStringLiteral("integer")}},
         .hints = {.readOnly = false},
         .handler = AgentToolRun([](AgentCall& call) { return saveLongForm(call, RecordKind::script); })},
        {.name = QStringLiteral("save_article"),
         .summary = QStringLiteral("Save an X article draft locally. Pass expected_updated_at for edits and request_key for creation retries."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("article_id"), QStringLiteral("string")}, {QStringLiteral("expected_updated_at"), QStringLiteral("string")}, {QStringLiteral("title"), QStringLiteral("string")}, {QStringLiteral("body"), QStringLiteral("string")}, {QStringLiteral("request_key"), QStringLiteral("string")}, {QStringLiteral("source_content_id"), QStringLiteral("string")}, {QStringLiteral("source_revision"), QStringLiteral("integer")}, {QStringLiteral("platform"), QStringLiteral("string")}},
         .hints = {.readOnly = false},
         .handler = AgentToolRun([](AgentCall& call) { return saveLongForm(call, RecordKind::article); })},
        {.name = QStringLiteral("save_newsletter"),
         .summary = QStringLiteral("Save a local newsletter draft. Include the current revision when editing."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("newsletter_id"), QStringLiteral("string")}, {QStringLiteral("revision"), QStringLiteral("integer")}, {QStringLiteral("title"), QStringLiteral("string")}, {QStringLiteral("subtitle"), QStringLiteral("string")}, {QStringLiteral("body"), QStringLiteral("string")}, {QStringLiteral("audience"), QStringLiteral("string")}, {QStringLiteral("send_email"), QStringLiteral("boolean")}},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(saveNewsletter)},
        {.name = QStringLiteral("update_project_appearance"),
         .summary = QStringLiteral("Set the icon or color of an existing project."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("color"), QStringLiteral("string")}, {QStringLiteral("icon"), QStringLiteral("string")}},
         .required = {QStringLiteral("project_id")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(updateProjectAppearance)},
    };
}

} // namespace quillmere::agents
