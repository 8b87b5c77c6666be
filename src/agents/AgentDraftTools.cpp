// The tools that create and change post drafts, and bring back revisions and plans of any
// writing: save_draft, save_x_thread, edit_draft, restore_revision and save_plan. The server runs
// each inside one agent transaction, so every look-up here sees the database as the write will.
#include "agents/AgentToolRegistry.h"

#include "base/Json.h"
#include "model/ContentRevision.h"
#include "model/PostFormat.h"
#include "model/XThreadText.h"
#include "records/PlanOperations.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "providers/ContentStudio.h"
#include "social/x/XQuoteComposer.h"

#include <QJsonArray>

namespace quillmere::agents {
namespace {

// The posts of an array argument; nothing when it is not an array of texts.
std::optional<QStringList> postsArgument(const AgentCall& call)
{
    // Posts that are missing or not an array come back as nothing. editDraft() then leaves the
    // content alone, while saveXThread() takes an empty list, which fails its minimum of two.
    const QJsonValue value = call.arguments.value(QStringLiteral("posts"));
    if (!value.isArray())
        return std::nullopt;
    return json::strings(value);
}

} // namespace

// Checks the arguments, forms a digest of the copy, looks for an earlier draft with the same
// request key and only then creates one. The digest is what tells a harmless retry from a key
// reused for other text. A retry passes through all the checks again before it gets its earlier
// draft back.
WorkspaceRecord saveSuppliedDraft(const AgentCall& call, const QString& projectID,
                                  const std::optional<QString>& imageHash, qsizetype requestKeyLimit)
{
    const QJsonObject& arguments = call.arguments;
    const QString supplyText = QStringLiteral(
        "Choose a supported platform and supply post text up to 40,000 characters. No API key is needed to save a draft.");
    const QJsonValue platformValue = arguments.value(QStringLiteral("platform"));
    const QJsonValue contentValue = arguments.value(QStringLiteral("content"));
    const std::optional<SocialPlatform> chosenPlatform =
        platformValue.isString() ? fromRaw<SocialPlatform>(platformValue.toString()) : std::nullopt;
    if (!chosenPlatform)
        throw WorkspaceError(supplyText);
    const QString platform = platformValue.toString();
    const QString content = contentValue.toString();
    // Trimming serves only the test for emptiness; the content is stored with its spaces and line
    // breaks as supplied.
    if (!contentValue.isString() || content.trimmed().isEmpty() || !fitsAgentText(content, 40000))
        throw WorkspaceError(supplyText);

    const QJsonValue formatValue = arguments.value(QStringLiteral("format"));
    // A format that is missing or not a string means a plain post, while an unknown name is
    // refused below.
    const QString format = formatValue.isString() ? formatValue.toString() : rawValue(PostFormat::post);
    const std::optional<PostFormat> chosenFormat = fromRaw<PostFormat>(format);
    const QString title = call.argument(QStringLiteral("title"));
    // The format has to suit the platform: X-only formats need X, and video needs Instagram or
    // TikTok, so video for X is refused.
    if (!chosenFormat || (isXOnly(chosenFormat) && chosenPlatform != SocialPlatform::x)
        || (chosenFormat == PostFormat::video && chosenPlatform != SocialPlatform::instagram
            && chosenPlatform != SocialPlatform::tiktok)
        || !fitsAgentText(title, 200))
        refuse("Choose a supported draft format and a title up to 200 characters.");
    // Thread-like content arrives as one text, so its division into posts is checked here;
    // saveXThread() and editDraft() check theirs post by post.
    if (isThreadLike(chosenFormat) && !XThreadText::valid(content, format, XThreadText::postWeightLimit))
        refuse("Keep each X post within 280 characters and separate replies with a blank line.");

    const QString requestKey = call.argument(QStringLiteral("request_key"));
    // A key that is present but empty is refused and not treated as absent, since the caller
    // expects retries to be recognised and they would not be.
    if (!fitsAgentText(requestKey, requestKeyLimit)
        || (arguments.contains(QStringLiteral("request_key")) && requestKey.isEmpty()))
        refuse("Use a nonempty request_key up to 128 characters, or omit it.");

    // Holds what makes two requests the same copy; the reply link and image hash join it below.
    // The project and request key stay out, as the look-up already goes by them. A field added to
    // the draft later belongs here too, or a retry that differs only there would pass as the same.
    QJsonObject copy{{QStringLiteral("platform"), platform}, {QStringLiteral("format"), format},
                     {QStringLiteral("title"), title}, {QStringLiteral("content"), content}};
    QString replyLink;
    if (chosenFormat == PostFormat::reply) {
        const QJsonValue link = arguments.value(QStringLiteral("reply_to_url"));
        // The length limit applies to the link before trimming, and keeps an overlong text away
        // from the URL parser.
        const std::optional<QUrl> parent = link.isString() && link.toString().size() <= 2048
            ? x_quote_composer::postURL(link.toString().trimmed())
            : std::nullopt;
        if (!parent)
            refuse("Supply the parent X post link in reply_to_url.");
        // The link goes into both the digest and the draft in its parsed, fully encoded form and
        // not as it was typed.
        replyLink = parent->toString(QUrl::FullyEncoded);
        copy.insert(QStringLiteral("reply_to_url"), replyLink);
    } else if (arguments.contains(QStringLiteral("reply_to_url"))) {
        // Refused by presence alone, so even an empty reply_to_url is turned down for the other
        // formats.
        refuse("Use reply_to_url with an X reply.");
    }
    // The image takes part in the digest only. The draft built below doesn't hold it, so a caller
    // that passes a hash attaches the image itself.
    if (imageHash)
        copy.insert(QStringLiteral("image"), *imageHash);
    const QString digest = copyDigest(copy);

    if (!requestKey.isEmpty()) {
        bool live = false;
        if (const std::optional<WorkspaceRecord> earlier = requestedEarlier(
                call.workspace, RecordKind::draft, projectID, QStringLiteral("mcpDraftRequestKey"), requestKey, live)) {
            // Tested before the digest, so a key whose draft is in Trash gets this answer whether
            // or not the copy matches. A second draft isn't created in its place.
            if (!live)
                refuse("The draft created with this request_key is in Trash. Restore it before editing.");
            // Compares with the digest stored at creation, which editDraft() doesn't update. A
            // retry of the original request therefore still matches after the draft was edited.
            if ((*earlier)[QStringLiteral("mcpDraftRequestDigest")] != digest)
                refuse("This request_key was used for different copy. Use edit_draft with the current revision, or a "
                       "new request_key for a new draft.");
            // Returns the draft as it stands now, later edits included, and writes nothing.
            return *earlier;
        }
    }

    WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, projectID, call.workspace.now());
    draft.setText(RecordField::platform, platform);
    draft.setText(RecordField::format, format);
    draft.setText(RecordField::title, title);
    draft.setText(RecordField::content, content);
    if (!replyLink.isEmpty())
        draft.fields.insert(RecordField::replyTo, QJsonObject{{RecordField::url, replyLink}});
    // Key and digest are stored together: the key lets a later call find this draft, and the
    // digest lets it compare the copy.
    if (!requestKey.isEmpty()) {
        draft.setText(QStringLiteral("mcpDraftRequestKey"), requestKey);
        draft.setText(QStringLiteral("mcpDraftRequestDigest"), digest);
    }
    return call.workspace.save(draft);
}

namespace {

QJsonObject saveDraft(AgentCall& call) { return call.view(saveSuppliedDraft(call, call.project())); }

// Takes the posts as separate strings and joins them into the one content text a draft holds.
// There is no request key here, so each call that passes makes a new draft.
QJsonObject saveXThread(AgentCall& call)
{
    QStringList posts = postsArgument(call).value_or(QStringList());
    // Trimmed before the checks, so a post of only spaces counts as empty and line breaks at its
    // ends don't run into the separator.
    for (QString& post : posts)
        post = post.trimmed();
    bool valid = posts.size() >= 2 && posts.size() <= XThreadText::limit;
    // A separator inside a post would make the joined text fall into more posts than were
    // supplied. The limit is compared with XThreadText::weight(), not with the length of the
    // string.
    for (const QString& post : posts)
        valid = valid && !post.isEmpty() && !post.contains(QChar(0)) && !post.contains(XThreadText::separator)
            && XThreadText::weight(post) <= XThreadText::postWeightLimit;
    if (!valid)
        refuse("Use 2 to 25 X posts with up to 280 characters each.");
    WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, call.project(), call.workspace.now());
    draft.setText(RecordField::platform, rawValue(SocialPlatform::x));
    draft.setText(RecordField::format, rawValue(PostFormat::thread));
    draft.setText(RecordField::title, call.argument(QStringLiteral("title")));
    draft.setText(RecordField::content, posts.join(XThreadText::separator));
    return call.view(call.workspace.save(draft));
}

// Changes collect in a local copy of the draft and are written by the one save at the end, so a
// refusal halfway leaves the stored draft untouched. Later steps win over earlier ones: posts
// replace content, and their number replaces format.
QJsonObject editDraft(AgentCall& call)
{
    WorkspaceRecord draft = call.record(RecordKind::draft, QStringLiteral("draft_id"));
    const QJsonValue expected = call.arguments.value(QStringLiteral("expected_updated_at"));
    // With a stamp, the edit goes through only if the draft is unchanged since the agent read it
    // and holds no place in the schedule.
    if (expected.isString()) {
        if (draft[RecordField::updatedAt] != expected.toString() || holdsASlot(draft.scheduleState()))
            refuse("The draft changed or was scheduled. Reopen it before editing.");
    }
    // Only a string changes the field: a missing or null title keeps the old one, while an empty
    // string clears it. The content below works the same way.
    if (const QJsonValue title = call.arguments.value(QStringLiteral("title")); title.isString())
        draft.setText(RecordField::title, title.toString());
    if (const QJsonValue content = call.arguments.value(QStringLiteral("content")); content.isString())
        draft.setText(RecordField::content, content.toString());

    const std::optional<QStringList> posts = postsArgument(call);
    const bool isX = draft.platform() == SocialPlatform::x;
    if (posts) {
        // Only the opening may be longer, when the draft is marked as a long post; each reply
        // keeps the ordinary limit. The flag comes from the stored draft, not from the arguments.
        const int opening =
            ContentStudio::postLimit(rawValue(SocialPlatform::x), draft.fields.value(RecordField::longPost) == QJsonValue(true));
        bool valid = isX && posts->size() >= 2 && posts->size() <= XThreadText::limit;
        // Stops at the first post that fails, and doesn't run at all when the platform or the
        // number of posts is already wrong.
        for (qsizetype i = 0; valid && i < posts->size(); ++i) {
            const QString& post = posts->at(i);
            valid = !post.trimmed().isEmpty() && !post.contains(XThreadText::separator)
                && XThreadText::weight(post) <= (i == 0 ? opening : XThreadText::postWeightLimit);
        }
        if (!valid)
            throw WorkspaceError(QStringLiteral("Use 2 to 25 X posts, with up to %1 characters in the opening and 280 per reply.")
                                     .arg(opening));
        // Joined as supplied, without the trimming saveXThread() does, and written over any
        // content set above.
        draft.setText(RecordField::content, posts->join(XThreadText::separator));
    }
    if (const QJsonValue format = call.arguments.value(QStringLiteral("format")); format.isString()) {
        if (!isX || !fromRaw<XPostStyle>(format.toString()))
            refuse("Choose an X single post, post with reply, or thread.");
        draft.setText(RecordField::format, format.toString());
    }
    // The number of posts decides the format, whatever the format argument said: two give a
    // followup, three or more a thread. An unsupported format has already been refused by then,
    // even when posts are given.
    if (posts)
        draft.setText(RecordField::format, rawValue(posts->size() == 2 ? PostFormat::followup : PostFormat::thread));
    return call.view(call.workspace.save(draft));
}

// Brings back a saved version of a post, newsletter, script or article. Two things have to hold:
// the version belongs to this very writing, and the writing is unchanged since the agent read it.
QJsonObject restoreRevision(AgentCall& call)
{
    const WorkspaceRecord item = call.content(QStringLiteral("content_id"),
                                              {RecordKind::draft, RecordKind::newsletter, RecordKind::script, RecordKind::article},
                                              QStringLiteral("No post or newsletter has that ID."));
    const QString wanted = call.argument(QStringLiteral("revision_id"));
    std::optional<ContentRevision> chosen;
    // Searches only this writing's own history, so the ID of another writing's version is not
    // found.
    for (const ContentRevision& revision : call.workspace.revisionHistory(item)) {
        if (revision.id == wanted) {
            chosen = revision;
            break;
        }
    }
    if (!chosen)
        refuse("No saved version has that ID.");
    // The stamp must equal the stored one exactly. It is tested after the version was found, so an
    // unknown revision ID is reported first even when the stamp is out of date.
    if (call.argument(QStringLiteral("expected_updated_at")) != item[RecordField::updatedAt])
        refuse("This writing changed. Read the latest version before restoring.");
    return call.view(call.workspace.restoreRevision(item, *chosen));
}

// Also takes ideas, which restoreRevision() doesn't. The new text and the version it was based on
// go to editors::savePlan() together, and the answer is built from the record that comes back.
QJsonObject savePlan(AgentCall& call)
{
    const WorkspaceRecord item = call.content(QStringLiteral("content_id"),
                                              {RecordKind::draft, RecordKind::idea, RecordKind::newsletter,
                                               RecordKind::script, RecordKind::article},
                                              QStringLiteral("No available writing has that ID."));
    const QJsonValue markdown = call.arguments.value(QStringLiteral("markdown"));
    const QJsonValue base = call.arguments.value(QStringLiteral("expected_markdown"));
    // Tests the type only, so an empty string passes as a plan or as its base, while a missing
    // argument or null is refused.
    if (!markdown.isString() || !base.isString())
        refuse("Supply Markdown and its exact previous version.");
    const WorkspaceRecord stored = editors::savePlan(call.workspace, item.id(), markdown.toString(), base.toString());
    // Answers with the reference ID where the record has one, and otherwise with the record's own
    // ID.
    return {{QStringLiteral("content_id"), stored.referenceID().value_or(stored.id())},
            {QStringLiteral("markdown"), stored[RecordField::planMarkdown]},
            {QStringLiteral("updated_at"), stored[RecordField::updatedAt]}};
}

} // namespace

// Ties each tool name to its handler. The field names have to match the strings the handlers read;
// one renamed only here would go unread. What is required follows the handlers: restore_revision
// can't do without expected_updated_at, while edit_draft checks it only when it is given.
QList<AgentToolEntry> draftTools()
{
    return {
        {.name = QStringLiteral("save_draft"),
         .summary = QStringLiteral("Save supplied text exactly as an unpublished local draft without a model, API key or network call. For an X reply, set format to reply and supply the parent X post link in reply_to_url. Optional request_key makes creation retries idempotent; use edit_draft for existing drafts."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("platform"), QStringLiteral("string")}, {QStringLiteral("format"), QStringLiteral("string")}, {QStringLiteral("title"), QStringLiteral("string")}, {QStringLiteral("content"), QStringLiteral("string")}, {QStringLiteral("reply_to_url"), QStringLiteral("string")}, {QStringLiteral("request_key"), QStringLiteral("string")}},
         .required = {QStringLiteral("platform"), QStringLiteral("content")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(saveDraft)},
        {.name = QStringLiteral("restore_revision"),
         .summary = QStringLiteral("Restore a saved writing version as a new local save. Keeps intervening history and never publishes. Requires the current updatedAt from get_content."),
         .fields = {{QStringLiteral("content_id"), QStringLiteral("string")}, {QStringLiteral("revision_id"), QStringLiteral("string")}, {QStringLiteral("expected_updated_at"), QStringLiteral("string")}},
         .required = {QStringLiteral("content_id"), QStringLiteral("revision_id"), QStringLiteral("expected_updated_at")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(restoreRevision)},
        {.name = QStringLiteral("save_plan"),
         .summary = QStringLiteral("Save a Markdown Plan locally. Read first and supply exact expected_markdown; never publishes or dispatches."),
         .fields = {{QStringLiteral("content_id"), QStringLiteral("string")}, {QStringLiteral("markdown"), QStringLiteral("string")}, {QStringLiteral("expected_markdown"), QStringLiteral("string")}},
         .required = {QStringLiteral("content_id"), QStringLiteral("markdown"), QStringLiteral("expected_markdown")},
         .hints = {.readOnly = false},
         .answer = AgentToolAnswer::plan,
         .handler = AgentToolRun(savePlan)},
        {.name = QStringLiteral("save_x_thread"),
         .summary = QStringLiteral("Save supplied X posts as one local thread draft for review."),
         .fields = {{QStringLiteral("project_id"), QStringLiteral("string")}, {QStringLiteral("title"), QStringLiteral("string")}, {QStringLiteral("posts"), QStringLiteral("strings")}},
         .required = {QStringLiteral("title"), QStringLiteral("posts")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(saveXThread)},
        {.name = QStringLiteral("edit_draft"),
         .summary = QStringLiteral("Edit a saved draft locally. For an X thread supply posts as separate strings, one per tweet, preserving paragraphs inside each. To link a same-project X article, append [[X article: PRA-001]] to its follow-up reply with the real article reference ID. Its published URL is inserted at posting time. Pass expected_updated_at to protect newer edits."),
         .fields = {{QStringLiteral("draft_id"), QStringLiteral("string")}, {QStringLiteral("title"), QStringLiteral("string")}, {QStringLiteral("content"), QStringLiteral("string")}, {QStringLiteral("posts"), QStringLiteral("strings")}, {QStringLiteral("format"), QStringLiteral("string")}, {QStringLiteral("expected_updated_at"), QStringLiteral("string")}},
         .required = {QStringLiteral("draft_id")},
         .hints = {.readOnly = false},
         .handler = AgentToolRun(editDraft)},
    };
}

} // namespace quillmere::agents
