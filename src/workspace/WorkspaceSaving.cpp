// The save rules every edited record passes before it reaches the database.

#include "workspace/Workspace.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"

#include "base/Json.h"
#include "model/ContentPlanError.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace quillmere {

namespace {

QString key(const char* text) { return QString::fromLatin1(text); }

// Two fields compared as objects; a value that is no object (missing, null, text) counts as missing.
bool sameObject(const WorkspaceRecord& a, const WorkspaceRecord& b, const QString& name)
{
    const QJsonValue left = a.fields.value(name);
    const QJsonValue right = b.fields.value(name);
    if (!left.isObject() || !right.isObject())
        return left.isObject() == right.isObject();
    return left == right;
}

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
    static const QRegularExpression post(QStringLiteral(
        R"(^https://(?:www\.|mobile\.)?(?:x\.com|twitter\.com)/(?:[A-Za-z0-9_]{1,15}|i|i/web)/status(?:es)?/[0-9]{1,25}(?:\z|[/?#]))"));
    return post.match(link).hasMatch();
}

bool isHttpsSourceLink(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || !link.startsWith(QLatin1String("https:")))
        return false;
    // Any user part, even an empty one before "@", is refused; an "@" in the path, query or
    // fragment is not a user part.
    return !url.host().isEmpty() && !url.authority(QUrl::FullyEncoded).contains(u'@');
}

} // namespace

void Workspace::validate(const WorkspaceRecord& record) const
{
    const QString kind = record.kind;
    QString titleKey = RecordField::title;
    if (kind == RecordKind::project || kind == RecordKind::localVideo)
        titleKey = RecordField::name;
    else if (kind == RecordKind::idea)
        titleKey = RecordField::topic;
    if (record[titleKey].trimmed().isEmpty())
        throw WorkspaceError(QStringLiteral("Enter a title before saving."));

    if (kind != RecordKind::project && kind != RecordKind::localVideo) {
        bool found = false;
        for (const WorkspaceRecord& project : projects())
            found = found || project.id() == record.projectID();
        if (!found)
            throw WorkspaceError(QStringLiteral("Choose an existing project."));
    }

    if (kind == RecordKind::source) {
        const QString url = record[RecordField::url];
        if (!url.isEmpty() && !isHttpsSourceLink(url))
            throw WorkspaceError(QStringLiteral("Enter an HTTPS source link."));
    }

    if (kind == RecordKind::draft) {
        if (record[RecordField::title].size() > 200 || record[RecordField::content].size() > 40000)
            throw WorkspaceError(QStringLiteral("Use up to 200 characters for the title and 40,000 for the draft."));
        const QString articleID = record[RecordField::xArticleID];
        if (!articleID.isEmpty()) {
            const WorkspaceRecord* stored = lookup::find(m_records, RecordKind::draft, record.id());
            if (!stored || (*stored)[RecordField::xArticleID] != articleID) {
                bool available = false;
                if (record[RecordField::platform] == QLatin1String("x"))
                    for (const WorkspaceRecord& article : m_records) {
                        const QString platform = article[RecordField::platform];
                        if (article.kind == RecordKind::article
                            && (platform == QLatin1String("x") || platform.isEmpty())
                            && article.projectID() == record.projectID() && article.id() == articleID)
                            available = true;
                    }
                if (!available)
                    throw WorkspaceError(QStringLiteral("Choose an X article from this project."));
            }
        }
        if (record[RecordField::format] == QLatin1String("reply")) {
            const QJsonObject replyTo = record.fields.value(RecordField::replyTo).toObject();
            const QString url = replyTo.value(RecordField::url).toString();
            const QString text = replyTo.value(RecordField::text).toString();
            const QString missing = QStringLiteral("Enter the X post you are replying to.");
            if (record[RecordField::platform] != QLatin1String("x"))
                throw WorkspaceError(missing);
            if (!url.isEmpty()) {
                if (!isXPostLink(url))
                    throw WorkspaceError(QStringLiteral("Enter a valid X post link."));
            } else if (text.trimmed().isEmpty()) {
                throw WorkspaceError(missing);
            }
        }
    }

    if (isLongFormKind(kind)) {
        if (record[RecordField::title].size() > 300)
            throw WorkspaceError(QStringLiteral("Shorten the title to 300 characters or less."));
        if (record[RecordField::subtitle].size() > 1000)
            throw WorkspaceError(QStringLiteral("Shorten the subtitle to 1,000 characters or less."));
        const QString body = record[RecordField::body];
        if (body.size() > 200000)
            throw WorkspaceError(QStringLiteral("Shorten the newsletter to 200,000 characters or less."));
        if (body.contains(QChar(u'\0')))
            throw WorkspaceError(QStringLiteral("Remove the invalid control character from the newsletter text."));
        if (kind == RecordKind::newsletter) {
            const QJsonValue audience = record.fields.value(RecordField::audience);
            const QString value = audience.isString() ? audience.toString() : QString();
            if (value != QLatin1String("everyone") && value != QLatin1String("only_paid")
                && value != QLatin1String("founding"))
                throw WorkspaceError(QStringLiteral("Choose an audience in Newsletter settings."));
            if (!record.fields.value(RecordField::sendEmail).isBool())
                throw WorkspaceError(QStringLiteral("Check the Email subscribers setting in Newsletter settings."));
        }
    }

    if (kind == RecordKind::idea && record[RecordField::text].trimmed().isEmpty())
        throw WorkspaceError(QStringLiteral("Enter the idea before saving."));
}

WorkspaceRecord Workspace::saveCurrent(WorkspaceRecord record, WorkspaceDatabase& database, bool scheduling)
{
    const QString id = record.id();
    const QString kind = record.kind;

    std::optional<WorkspaceRecord> stored;
    if (const std::optional<Listed> found = listed(id)) {
        if (found->trashed)
            throw WorkspaceError(QStringLiteral("This item is in Trash. Restore it before editing."));
        stored = *found->record;
    }
    const auto deleted = json::strings(m_settings.value(key("libraryDeletedIDs")));
    if (deleted && deleted->contains(id))
        throw WorkspaceError(QStringLiteral("This item was permanently deleted. Create a new draft or idea instead."));

    if (kind == RecordKind::draft) {
        record.setText(RecordField::title, record.draftTitle());
        record.fields.remove(RecordField::linkedinArticleID);
        if (record[RecordField::platform] != QLatin1String("x"))
            record.fields.remove(RecordField::xArticleID);
    }
    if (kind == RecordKind::script || kind == RecordKind::article) {
        if (kind == RecordKind::script) {
            record.setText(RecordField::platform, key("youtube"));
        } else if (!record.isLinkedInWritingArticle()) {
            const QString platform = record[RecordField::platform];
            if (platform != QLatin1String("x") && !platform.isEmpty())
                throw WorkspaceError(QStringLiteral("Choose X for an article draft."));
            record.setText(RecordField::platform, key("x"));
        }
        for (const char* name : {"schedule", "remoteId", "publication", "editUrl", "sendEmail", "audience"})
            record.fields.remove(key(name));
    }
    if (kind == RecordKind::newsletter) {
        const QJsonValue audience = record.fields.value(RecordField::audience);
        if (audience.isUndefined() || (audience.isString() && audience.toString().isEmpty()))
            record.setText(RecordField::audience, key("everyone"));
        if (!record.fields.contains(RecordField::sendEmail))
            record.fields.insert(RecordField::sendEmail, false);
    }
    const QJsonValue plan = record.fields.value(RecordField::planMarkdown);
    if (plan.isString() && (plan.toString().size() > 100000 || plan.toString().contains(QChar(u'\0'))))
        throw ContentPlanError::invalid();

    validate(record);

    if (stored && stored->fields.contains(RecordField::bookmarked))
        record.fields.insert(RecordField::bookmarked, stored->fields.value(RecordField::bookmarked));
    else
        record.fields.remove(RecordField::bookmarked);

    if (stored) {
        const QJsonValue pending = stored->fields.value(RecordField::mobileGenerationPending);
        if (pending.isBool() && pending.toBool() && record.body() != stored->body()) {
            record.fields.remove(RecordField::mobileGenerationPending);
            record.fields.remove(RecordField::generationError);
        }
    }

    if (kind == RecordKind::draft && record.fields.contains(RecordField::image) && record.fields.contains(RecordField::video)) {
        const bool unchanged = stored && !scheduling && sameObject(record, *stored, RecordField::image)
            && sameObject(record, *stored, RecordField::video);
        if (!unchanged)
            throw WorkspaceError(QStringLiteral("Choose one attachment to keep in Writing Studio before saving."));
    }

    auto keepStoredComments = [&] {
        if (stored->fields.contains(RecordField::reviewComments))
            record.fields.insert(RecordField::reviewComments, stored->fields.value(RecordField::reviewComments));
        else
            record.fields.remove(RecordField::reviewComments);
    };

    if (stored && !isLongFormKind(kind)) {
        if (record[RecordField::updatedAt] != (*stored)[RecordField::updatedAt])
            throw WorkspaceError(QStringLiteral(
                "This item changed in another window or agent. Reopen the latest version before saving."));
        if (kind == RecordKind::draft || kind == RecordKind::idea)
            keepStoredComments();
    }

    if (isLongFormKind(kind)) {
        const QString stale = QStringLiteral("Reopen the latest version of this newsletter before saving.");
        qint64 checkedRevision = 0;
        QString state = rawValue(LongFormState::draft);
        if (!stored) {
            if (revisionOf(record) != 0)
                throw WorkspaceError(stale);
        } else {
            state = (*stored)[RecordField::state];
            if (!isEditable(stored->longFormState()))
                throw WorkspaceError(QStringLiteral("Check this newsletter in Substack before editing."));
            keepStoredComments();
            QStringList applied;
            for (const QString& idText : stored->appliedRevisionCommentIDs() + record.appliedRevisionCommentIDs())
                if (!applied.contains(idText))
                    applied.append(idText);
            record.fields.insert(RecordField::appliedRevisionCommentIDs, QJsonArray::fromStringList(applied));
            checkedRevision = revisionOf(*stored);
            if (revisionOf(record) != checkedRevision || record[RecordField::updatedAt] != (*stored)[RecordField::updatedAt])
                throw WorkspaceError(stale);
            if (kind == RecordKind::newsletter)
                for (const char* name : {"remoteId", "publication", "editUrl", "syncedRevision", "remoteFingerprint",
                                         "embeddedCoverURL", "error"}) {
                    if (stored->fields.contains(key(name)))
                        record.fields.insert(key(name), stored->fields.value(key(name)));
                    else
                        record.fields.remove(key(name));
                }
        }
        record.setText(RecordField::state, state);
        record.fields.insert(RecordField::revision, double(checkedRevision + 1));
    }

    if (kind == RecordKind::draft && stored) {
        const std::optional<ScheduleStatus> status = stored->scheduleState();
        if (isOnItsWayOut(status))
            throw WorkspaceError(
                QStringLiteral("This post is already publishing or published. Create a new draft to revise it."));
        if (!scheduling && holdsASlot(status)) {
            bool same = true;
            for (const char* name : {"title", "content", "format", "platform", "xArticleID", "tiktokCoverTime"})
                same = same && record[key(name)] == (*stored)[key(name)];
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

    record.markUpdated(stored ? std::optional<QString>((*stored)[RecordField::updatedAt]) : std::nullopt);
    WorkspaceRecord written = database.put(record);
    reload();
    return written;
}

} // namespace quillmere
