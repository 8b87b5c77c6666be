// The save rules that belong to one kind of record each.

#include "workspace/RecordRules.h"

#include "workspace/RecordLookup.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

#include <array>
#include <utility>

namespace quillmere {

namespace {

// The loops below list field names as plain literals, and this turns each into the QString that a
// record's fields are looked up with.
QString key(const char* text) { return QString::fromLatin1(text); }

// Two fields compared as objects; a value that is no object (missing, null, text) counts as missing.
bool sameObject(const WorkspaceRecord& a, const WorkspaceRecord& b, const QString& name)
{
    // Two values that are no objects count as equal whatever they hold, so a missing image equals
    // a null one. An object against a non-object differs, and two objects are compared with all
    // their members, so one changed nested value counts as a change.
    const QJsonValue left = a.fields.value(name);
    const QJsonValue right = b.fields.value(name);
    if (!left.isObject() || !right.isObject())
        return left.isObject() == right.isObject();
    return left == right;
}

// Anything but a whole number reads as 0: a missing field, text or a fraction. For 2.5 the cast
// gives 2, which differs from 2.5, so the result is 0, while 7.0 gives 7. A new long-form record
// therefore passes its revision check without the field.
qint64 revisionOf(const WorkspaceRecord& record)
{
    const QJsonValue value = record.fields.value(RecordField::revision);
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    return number == double(qint64(number)) ? qint64(number) : 0;
}

// The link of one X post, on the current or the former web domain.
bool isXPostLink(const QString& link)
{
    // Compiled once, on first use. After at most 19 digits the link must end or go on with a
    // slash, question mark or hash, so a status number 123 followed by ?s=20 matches and 123abc
    // does not. Plain http is refused.
    static const QRegularExpression post(QStringLiteral(
        R"(^https://(?:www\.|mobile\.)?(?:x\.com|twitter\.com)/(?:[A-Za-z0-9_]{1,15}|i|i/web)/status(?:es)?/[0-9]{1,19}(?:\z|[/?#]))"));
    return post.match(link).hasMatch();
}

bool isHttpsSourceLink(const QString& link)
{
    // Strict parsing refuses malformed text that the tolerant mode would repair. The scheme is
    // checked on the original text, case included, so HTTPS: in capitals is refused although QUrl
    // itself would lower it.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || !link.startsWith(QLatin1String("https:")))
        return false;
    // Any user part, even an empty one before "@", is refused; an "@" in the path, query or
    // fragment is not a user part.
    return !url.host().isEmpty() && !url.authority(QUrl::FullyEncoded).contains(u'@');
}

// --- meeting the stored copy ----------------------------------------------------------------------

// Short kinds are stale as soon as their updatedAt differs from the stored one.
void requireStoredVersion(const WorkspaceRecord& record, const WorkspaceRecord& stored)
{
    // The times are compared as text for equality, not for order, so a later time is refused just
    // like an earlier one. A caller has to send back the updatedAt it loaded, unchanged.
    if (record[RecordField::updatedAt] != stored[RecordField::updatedAt])
        throw WorkspaceError(
            QStringLiteral("This item changed in another window or agent. Reopen the latest version before saving."));
}

// Review comments are added by their own operation, never by an edit.
void keepStoredComments(WorkspaceRecord& record, const WorkspaceRecord& stored)
{
    // The stored copy decides both ways: its comments replace the incoming ones, and when it has
    // none the incoming ones are removed.
    if (stored.fields.contains(RecordField::reviewComments))
        record.fields.insert(RecordField::reviewComments, stored.fields.value(RecordField::reviewComments));
    else
        record.fields.remove(RecordField::reviewComments);
}

// The step for kinds with nothing to carry over. A new item has no stored copy, so there is no
// version to compare.
void reconcileAny(WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored, bool)
{
    if (stored)
        requireStoredVersion(record, *stored);
}

void reconcileIdea(WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored, bool)
{
    if (!stored)
        return;
    requireStoredVersion(record, *stored);
    keepStoredComments(record, *stored);
}

// --- drafts -------------------------------------------------------------------------------------

void normalizeDraft(WorkspaceRecord& record)
{
    // Filled in while normalizing because the blank-title check comes afterwards and has to see
    // the derived title.
    record.setText(RecordField::title, record.draftTitle());
    // This key is dropped on every platform and xArticleID on all but X, so moving a post away
    // from X removes its article link instead of making validateDraft refuse the save.
    record.fields.remove(RecordField::linkedinArticleID);
    if (record.platform() != SocialPlatform::x)
        record.fields.remove(RecordField::xArticleID);
}

void validateDraft(const WorkspaceRecord& record, const ListedRecordFinder& find)
{
    // QString sizes count UTF-16 units, so an emoji outside the basic plane uses up two of the 200
    // or 40,000. Exactly 200 still passes.
    if (record[RecordField::title].size() > 200 || record[RecordField::content].size() > 40000)
        throw WorkspaceError(QStringLiteral("Use up to 200 characters for the title and 40,000 for the draft."));
    const QString articleID = record[RecordField::xArticleID];
    if (!articleID.isEmpty()) {
        // The article is looked up only when the link is new or changed. A draft that already
        // holds this link can still be saved after its article went to the trash, where the finder
        // no longer sees it.
        const std::optional<WorkspaceRecord> stored = find(RecordKind::draft, record.id());
        if (!stored || (*stored)[RecordField::xArticleID] != articleID) {
            bool available = false;
            if (record.platform() == SocialPlatform::x) {
                const std::optional<WorkspaceRecord> article = find(RecordKind::article, articleID);
                // An article without a platform counts as one for X. Comparing the projects keeps
                // a draft from linking to another project's article.
                available = article && isXOrMissing((*article)[RecordField::platform])
                            && article->projectID() == record.projectID();
            }
            if (!available)
                throw WorkspaceError(QStringLiteral("Choose an X article from this project."));
        }
    }
    if (record.postFormat() == PostFormat::reply) {
        // A missing or malformed replyTo turns into an empty object here, so it ends at the same
        // refusal as one with neither link nor text.
        const QJsonObject replyTo = record.fields.value(RecordField::replyTo).toObject();
        const QString url = replyTo.value(RecordField::url).toString();
        const QString text = replyTo.value(RecordField::text).toString();
        const QString missing = QStringLiteral("Enter the X post you are replying to.");
        if (record.platform() != SocialPlatform::x)
            throw WorkspaceError(missing);
        // A link takes precedence over the text: a bad link is refused even when the replied-to
        // text is there. Text alone is enough when the link is empty.
        if (!url.isEmpty()) {
            if (!isXPostLink(url))
                throw WorkspaceError(QStringLiteral("Enter a valid X post link."));
        } else if (text.trimmed().isEmpty()) {
            throw WorkspaceError(missing);
        }
    }
}

void reconcileDraft(WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored, bool scheduling)
{
    // Checked before the early return for new drafts, so it holds for them too. A stored draft
    // that already has both attachments may still be edited, say in its title, as long as neither
    // attachment changes; queuing it for posting is refused until one is gone. The keys count even
    // when their value is null.
    if (record.fields.contains(RecordField::image) && record.fields.contains(RecordField::video)) {
        const bool unchanged = stored && !scheduling && sameObject(record, *stored, RecordField::image)
            && sameObject(record, *stored, RecordField::video);
        if (!unchanged)
            throw WorkspaceError(QStringLiteral("Choose one attachment to keep in Writing Studio before saving."));
    }
    if (!stored)
        return;
    requireStoredVersion(record, *stored);
    keepStoredComments(record, *stored);

    // The stored schedule decides, not the incoming one, so an editor that still shows an old
    // status cannot change a post on its way out. This holds for scheduling as well.
    const std::optional<ScheduleStatus> status = stored->scheduleState();
    if (isOnItsWayOut(status))
        throw WorkspaceError(
            QStringLiteral("This post is already publishing or published. Create a new draft to revise it."));
    // A post holding a slot was given its time with a certain content. Changing any field compared
    // here gives the slot up, while a change elsewhere, such as in its tone, leaves the schedule
    // alone. When scheduling, the caller writes the schedule, and resetting it here would undo
    // that.
    if (!scheduling && holdsASlot(status)) {
        bool same = true;
        for (const char* name : {"title", "content", "format", "platform", "xArticleID", "tiktokCoverTime"})
            same = same && record[key(name)] == (*stored)[key(name)];
        // These fields hold objects, so they go through sameObject, where missing and null are
        // equal and do not cost the post its slot.
        for (const char* name : {"image", "video", "videoThumbnail", "linkedinDestination"})
            same = same && sameObject(record, *stored, key(name));
        if (!same)
            record.fields.insert(
                RecordField::schedule,
                QJsonObject{{RecordField::status, rawValue(ScheduleStatus::ready)},
                            {RecordField::slotAt, QString()},
                            {RecordField::error, QStringLiteral("This post changed. Review it and choose a new posting time.")}});
    }
}

// --- long form: newsletters, scripts and articles ---------------------------------------------------

// Scripts and articles are written here and published elsewhere: they carry no post or newsletter keys.
void dropPublishingKeys(WorkspaceRecord& record)
{
    // This runs before the stored copy is met. reconcileLongForm puts remoteId, publication and
    // editUrl back for newsletters alone, so they stay out of scripts and articles.
    for (const char* name : {"schedule", "remoteId", "publication", "editUrl", "sendEmail", "audience"})
        record.fields.remove(key(name));
}

void normalizeScript(WorkspaceRecord& record)
{
    // Overwrites whatever platform came in, so a script is never refused for its platform.
    record.setText(RecordField::platform, key("youtube"));
    dropPublishingKeys(record);
}

void normalizeArticle(WorkspaceRecord& record)
{
    // A LinkedIn writing article keeps its own platform. For the others a missing platform is
    // written out as X, and any other value is refused here, before the field checks run.
    if (!record.isLinkedInWritingArticle()) {
        const QString platform = record[RecordField::platform];
        if (!isXOrMissing(platform))
            throw WorkspaceError(QStringLiteral("Choose X for an article draft."));
        record.setText(RecordField::platform, rawValue(SocialPlatform::x));
    }
    dropPublishingKeys(record);
}

void normalizeNewsletter(WorkspaceRecord& record)
{
    // Only a missing or empty audience gets the default. A null or a number is left as it is, so
    // that validateNewsletter refuses it instead of a wrong value silently becoming "everyone".
    const QJsonValue audience = record.fields.value(RecordField::audience);
    if (audience.isUndefined() || (audience.isString() && audience.toString().isEmpty()))
        record.setText(RecordField::audience, key("everyone"));
    if (!record.fields.contains(RecordField::sendEmail))
        record.fields.insert(RecordField::sendEmail, false);
}

void validateLongForm(const WorkspaceRecord& record, const ListedRecordFinder&)
{
    if (record[RecordField::title].size() > 300)
        throw WorkspaceError(QStringLiteral("Shorten the title to 300 characters or less."));
    if (record[RecordField::subtitle].size() > 1000)
        throw WorkspaceError(QStringLiteral("Shorten the subtitle to 1,000 characters or less."));
    const QString body = record[RecordField::body];
    if (body.size() > 200000)
        throw WorkspaceError(QStringLiteral("Shorten the newsletter to 200,000 characters or less."));
    if (body.contains(QChar(u'\0')))
        throw WorkspaceError(QStringLiteral("Remove the invalid control character from the newsletter text."));
}

void validateNewsletter(const WorkspaceRecord& record, const ListedRecordFinder& find)
{
    validateLongForm(record, find);
    const QJsonValue audience = record.fields.value(RecordField::audience);
    // A value that is no string becomes empty and matches none of the three audiences, so it is
    // refused like an unknown one.
    const QString value = audience.isString() ? audience.toString() : QString();
    if (value != QLatin1String("everyone") && value != QLatin1String("only_paid") && value != QLatin1String("founding"))
        throw WorkspaceError(QStringLiteral("Choose an audience in Newsletter settings."));
    // The number 1 or the text "true" is refused: a missing setting was already filled with false,
    // so anything but a Boolean was sent that way.
    if (!record.fields.value(RecordField::sendEmail).isBool())
        throw WorkspaceError(QStringLiteral("Check the Email subscribers setting in Newsletter settings."));
}

// Long documents are checked by their revision counter as well as their time, and only while
// they are a draft or in step with the newsletter service.
void reconcileLongForm(WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored, bool)
{
    const QString stale = QStringLiteral("Reopen the latest version of this newsletter before saving.");
    qint64 checkedRevision = 0;
    QString state = rawValue(LongFormState::draft);
    if (!stored) {
        // A new piece has to start at revision 0. A higher number means the copy was loaded from a
        // stored record that is no longer found, and saving it would bring that record back.
        if (revisionOf(record) != 0)
            throw WorkspaceError(stale);
    } else {
        // The state comes from the stored copy, so an edit cannot move a piece to another state.
        // Editability is tested before the revision, so a piece that is not editable gets this
        // message even when the copy is stale too.
        state = (*stored)[RecordField::state];
        if (!isEditable(stored->longFormState()))
            throw WorkspaceError(QStringLiteral("Check this newsletter in Substack before editing."));
        keepStoredComments(record, *stored);
        QStringList applied;
        // The union of both lists, stored IDs first and each once: stored [a, b] with incoming [b,
        // c] gives [a, b, c]. An edit can add applied comments but not take any back.
        for (const QString& idText : stored->appliedRevisionCommentIDs() + record.appliedRevisionCommentIDs())
            if (!applied.contains(idText))
                applied.append(idText);
        record.fields.insert(RecordField::appliedRevisionCommentIDs, QJsonArray::fromStringList(applied));
        checkedRevision = revisionOf(*stored);
        // Both marks must match. With revision 4 stored, the first editor holding 4 saves as 5,
        // and a second one still holding 4 is refused.
        if (revisionOf(record) != checkedRevision || record[RecordField::updatedAt] != (*stored)[RecordField::updatedAt])
            throw WorkspaceError(stale);
        if (record.kind == RecordKind::newsletter)
            for (const char* name : {"remoteId", "publication", "editUrl", "syncedRevision", "remoteFingerprint",
                                     "embeddedCoverURL", "error"}) {
                // The stored copy settles presence as well as value: an incoming key that it lacks
                // is removed, so an edit cannot attach a newsletter to a remote one.
                if (stored->fields.contains(key(name)))
                    record.fields.insert(key(name), stored->fields.value(key(name)));
                else
                    record.fields.remove(key(name));
            }
        // An article's publishing fields are written by publishing alone: an editor's copy never
        // erases a phone's waiting request or the outcome of the last attempt.
        if (record.kind == RecordKind::article)
            for (const char* name : {"articlePublishRequest", "articlePublicationId", "articlePublicationStatus",
                                     "articlePublicationError", "articleURL", "articlePublishedAt"}) {
                if (stored->fields.contains(key(name)))
                    record.fields.insert(key(name), stored->fields.value(key(name)));
                else
                    record.fields.remove(key(name));
            }
    }
    record.setText(RecordField::state, state);
    // The next number counts from the checked revision, 0 for a new piece, so a first save stores
    // 1. It is written as a double because JSON numbers are read back that way by revisionOf.
    record.fields.insert(RecordField::revision, double(checkedRevision + 1));
}

// --- the other kinds ------------------------------------------------------------------------------

void validateSource(const WorkspaceRecord& record, const ListedRecordFinder&)
{
    // The link is optional; only one that is filled in has to pass.
    const QString url = record[RecordField::url];
    if (!url.isEmpty() && !isHttpsSourceLink(url))
        throw WorkspaceError(QStringLiteral("Enter an HTTPS source link."));
}

void validateIdea(const WorkspaceRecord& record, const ListedRecordFinder&)
{
    if (record[RecordField::text].trimmed().isEmpty())
        throw WorkspaceError(QStringLiteral("Enter the idea before saving."));
}

// --- the reply inbox ------------------------------------------------------------------------------

// A mention belongs to the X account it was fetched for, never to a project.
void normalizeReply(WorkspaceRecord& record) { record.fields.remove(RecordField::projectId); }

// Its status and its reply draft change only through the inbox's own operations (marking,
// ignoring, drafting a reply), which check the status and link the draft; an edit carries the
// stored ones over, and a new row starts unread with no draft, as a fetched page stores it.
void reconcileReply(WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored, bool)
{
    // Incoming values are overwritten even for a new row, so it cannot arrive already marked or
    // linked to a draft.
    if (!stored) {
        record.setText(RecordField::status, rawValue(ReplyStatus::unread));
        record.setText(RecordField::draftId, QString());
        return;
    }
    requireStoredVersion(record, *stored);
    record.setText(RecordField::status, (*stored)[RecordField::status]);
    record.setText(RecordField::draftId, (*stored)[RecordField::draftId]);
}

constexpr QLatin1StringView topic{"topic"};

// Without its own normalize or validate, those pointers stay null, and a caller has to test them
// before calling.
constexpr RecordRules anyRecord{.reconcile = reconcileAny};

// Analytics rows are the refresh's own: named by their id, outside every project.
constexpr RecordRules analyticsRecord{.titleField = RecordField::id, .belongsToProject = false, .reconcile = reconcileAny};

// The count has to match the entries. A larger one would add nameless entries without a reconcile
// step, which an empty kind would then match.
constexpr std::array<std::pair<QLatin1StringView, RecordRules>, 12> rulesByKind{{
    {RecordKind::analyticsDay, analyticsRecord},
    {RecordKind::analyticsPost, analyticsRecord},
    {RecordKind::analyticsState, analyticsRecord},
    {RecordKind::project, {.titleField = RecordField::name, .belongsToProject = false, .reconcile = reconcileAny}},
    {RecordKind::localVideo, {.titleField = RecordField::name, .belongsToProject = false, .reconcile = reconcileAny}},
    // A mention is titled by its author and stands outside every project.
    {RecordKind::replyInbox,
     {.titleField = RecordField::author, .belongsToProject = false, .normalize = normalizeReply, .reconcile = reconcileReply}},
    {RecordKind::source, {.validate = validateSource, .reconcile = reconcileAny}},
    {RecordKind::idea, {.titleField = topic, .validate = validateIdea, .reconcile = reconcileIdea}},
    {RecordKind::draft, {.normalize = normalizeDraft, .validate = validateDraft, .reconcile = reconcileDraft}},
    {RecordKind::newsletter,
     {.normalize = normalizeNewsletter, .validate = validateNewsletter, .reconcile = reconcileLongForm}},
    {RecordKind::script,
     {.normalize = normalizeScript, .validate = validateLongForm, .reconcile = reconcileLongForm}},
    {RecordKind::article,
     {.normalize = normalizeArticle, .validate = validateLongForm, .reconcile = reconcileLongForm}},
}};

} // namespace

// The finder keeps a reference to the list, so the list must outlive it. It does not filter out
// trashed records: the caller passes a list that holds only listed ones. Each hit is returned as a
// copy.
ListedRecordFinder findIn(const QList<WorkspaceRecord>& records)
{
    return [&records](const QString& kind, const QString& id) -> std::optional<WorkspaceRecord> {
        const WorkspaceRecord* found = lookup::find(records, kind, id);
        return found ? std::optional<WorkspaceRecord>(*found) : std::nullopt;
    };
}

// An unknown kind is not an error here; it gets anyRecord. The reference points into static data
// and stays valid, and the view is not kept after the call.
const RecordRules& recordRules(QStringView kind)
{
    for (const auto& [name, rules] : rulesByKind)
        if (kind == name)
            return rules;
    return anyRecord;
}

} // namespace quillmere
