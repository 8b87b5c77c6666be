/*
 * Derives the draft fields' choices from a record's fields and schedule state, without changing
 * the record. The editor choice and the settled format both ask isOnItsWayOut, so once that turns
 * true an X draft leaves the xPost editor and settledXPostsFormat can answer instead.
 */
#include "editors/DraftFields.h"

#include "model/XThreadText.h"
#include "workspace/RecordKinds.h"
#include "providers/ContentStudio.h"

namespace quillmere::editors {

DraftPostEditorKind draftPostEditor(const WorkspaceRecord& record, const QString& format)
{
    const std::optional<SocialPlatform> platform = record.platform();
    const std::optional<PostFormat> postFormat = fromRaw<PostFormat>(format);
    // Comparing with QJsonValue(true) accepts the Boolean alone: a missing field, 1 or "true" is
    // no hand quote. In formats other than post the flag is ignored.
    const bool handQuote = record.fields.value(RecordField::manualQuote) == QJsonValue(true) && postFormat == PostFormat::post;
    // The presence of the key counts, whatever its value, so removing media has to remove the
    // field and not just blank it.
    const bool media = record.fields.contains(RecordField::image) || record.fields.contains(RecordField::video);
    const bool xFormat = postFormat == PostFormat::post || isThreadLike(postFormat);
    if (platform == SocialPlatform::x && xFormat && !handQuote && !media
        && !isOnItsWayOut(record.scheduleState()))
        return DraftPostEditorKind::xPost;
    if (platform == SocialPlatform::instagram || platform == SocialPlatform::tiktok)
        return DraftPostEditorKind::caption;
    return DraftPostEditorKind::body;
}

bool postWordsSettled(const WorkspaceRecord& record) { return isOnItsWayOut(record.scheduleState()); }

std::optional<QString> settledXPostsFormat(const WorkspaceRecord& record, const QString& format, const QString& text)
{
    if (!postWordsSettled(record) || record.platform() != SocialPlatform::x)
        return std::nullopt;
    // Tested before the text, so a thread-like format comes back as stored; the marker test below
    // would turn it into plain thread.
    if (isThreadLike(fromRaw<PostFormat>(format)))
        return format;
    // Reply marker lines, whatever the stored format says.
    if (XThreadText::readable(text) != text)
        return rawValue(PostFormat::thread);
    return std::nullopt;
}

int xOpeningLimit(const WorkspaceRecord& record)
{
    return ContentStudio::postLimit(rawValue(SocialPlatform::x), record.fields.value(RecordField::longPost) == QJsonValue(true));
}

QList<XArticleOption> xArticleOptions(const QList<WorkspaceRecord>& records, const QString& projectID)
{
    QList<XArticleOption> options;
    for (const WorkspaceRecord& record : records) {
        if (record.kind != RecordKind::article)
            continue;
        const QString platform = record[RecordField::platform];
        const QString reference = record[RecordField::referenceId];
        if (isXOrMissing(platform) && record.projectID() == projectID && !reference.isEmpty())
            options.append({reference, record.title()});
    }
    return options;
}

} // namespace quillmere::editors
