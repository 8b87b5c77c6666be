/*
 * Builds draft records from research material without storing them. postDraft() turns a saved
 * reference into a brief for a new post and links back to it, while replyDraft() first checks that
 * the found item is an X post with text and then copies what the reply answers into the draft.
 * Each returns a fresh record that the caller owns.
 */
#include "research/ResearchDraft.h"

#include "model/PostFormat.h"
#include "model/SocialPlatform.h"
#include "social/x/XQuoteComposer.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>

namespace quillmere::research {

WorkspaceRecord postDraft(const WorkspaceRecord& reference, const QString& platform, const QString& hook,
                          const QString& angle, const QDateTime& now)
{
    WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, reference.projectID(), now);
    draft.setText(RecordField::projectId, reference.projectID());
    draft.setText(RecordField::title, reference.title());
    draft.setText(RecordField::platform, platform);
    // Instagram is the one platform given a format here, an image post; for the others this
    // function sets none.
    if (fromRaw<SocialPlatform>(platform) == SocialPlatform::instagram)
        draft.setText(RecordField::format, rawValue(PostFormat::image));
    QStringList lines;
    // Neither is trimmed: a hook of blanks still gives its line.
    if (!hook.isEmpty())
        lines << QStringLiteral("Original hook: ") + hook;
    if (!angle.isEmpty())
        lines << angle;
    // With hook "Why wait?" and angle "Start small" the brief has two lines, "Original hook: Why
    // wait?" and "Start small". The title is used when both are empty.
    draft.setText(RecordField::brief,
                  lines.isEmpty() ? QStringLiteral("Write an original post inspired by this reference: ") + reference.title()
                                  : lines.join(u'\n'));
    // Stored as a list even for this single source.
    draft.fields.insert(QStringLiteral("sourceId"), QJsonArray{reference.id()});
    return draft;
}

WorkspaceRecord replyDraft(const QJsonObject& item, const QString& projectID, const QDateTime& now)
{
    const QJsonValue url = item.value(RecordField::url);
    const QJsonValue text = item.value(RecordField::text);
    const std::optional<QUrl> post = url.isString() ? x_quote_composer::postURL(url.toString()) : std::nullopt;
    // All checks come before the record is made. Text of blanks alone is refused, though accepted
    // text is stored untrimmed.
    if (!post || !text.isString() || text.toString().trimmed().isEmpty())
        throw WorkspaceError(QStringLiteral("Choose an X post with source text to start a reply."));
    WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, projectID, now);
    draft.setText(RecordField::projectId, projectID);
    draft.setText(RecordField::title, QStringLiteral("Reply to an X post"));
    draft.setText(RecordField::format, rawValue(PostFormat::reply));
    const QJsonValue author = item.value(RecordField::author);
    // The link is written from the parsed post address, not copied from the item; an author that
    // isn't text becomes empty.
    draft.fields.insert(RecordField::replyTo, QJsonObject{{RecordField::text, text.toString()},
                                                         {RecordField::url, post->toString()},
                                                         {RecordField::author, author.isString() ? author.toString() : QString()}});
    return draft;
}

} // namespace quillmere::research
