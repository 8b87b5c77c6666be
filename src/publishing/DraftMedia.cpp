/*
 * Turns the media fields of a record into paths in the workspace folder. Images are resolved by
 * checking the stored file name against a strict pattern, videos by looking up the local-video
 * record that the draft names. Without a usable value the lookups return nullopt, and attachedFile
 * picks between the two by post format.
 */
#include "publishing/DraftMedia.h"

#include "model/PostFormat.h"
#include "publishing/PostVideo.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QRegularExpression>

namespace quillmere::publishing {

namespace {

// Accepts only a bare name of 36 characters from a-f, 0-9 and "-" plus a known extension. A value
// such as "../a.png" fails the match, so the joined path cannot leave the images folder. Whether
// the file exists is not checked.
std::optional<QString> storedImage(const std::optional<QString>& directory, const QJsonValue& value)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-f0-9-]{36}\\.(png|jpe?g|webp)$"));
    const QJsonValue file = value.toObject().value(QStringLiteral("file"));
    if (!directory || !value.isObject() || !file.isString() || !pattern.match(file.toString()).hasMatch())
        return std::nullopt;
    return QDir(*directory).filePath(QStringLiteral("images/") + file.toString());
}

} // namespace

QString videosFolder(const Workspace& workspace)
{
    return workspace.directory() ? QDir(*workspace.directory()).filePath(QStringLiteral("videos")) : QString();
}

std::optional<QString> imageFile(const Workspace& workspace, const WorkspaceRecord& record)
{
    // The presence of the field decides, not its validity: a record whose image is null or
    // malformed yields nothing and does not fall back to coverImage.
    if (record.fields.contains(RecordField::image))
        return storedImage(workspace.directory(), record.fields.value(RecordField::image));
    return storedImage(workspace.directory(), record.fields.value(QStringLiteral("coverImage")));
}

std::optional<QString> videoThumbnailFile(const Workspace& workspace, const WorkspaceRecord& record)
{
    if (record.platform() == SocialPlatform::x || !record.fields.value(RecordField::video).isObject())
        return std::nullopt;
    return storedImage(workspace.directory(), record.fields.value(RecordField::videoThumbnail));
}

std::optional<QString> videoFile(const Workspace& workspace, const WorkspaceRecord& record)
{
    // A missing or non-object video becomes an empty object, whose id is undefined and fails the
    // string test below.
    const QJsonValue id = record.fields.value(RecordField::video).toObject().value(RecordField::id);
    if (!id.isString())
        return std::nullopt;
    const std::optional<WorkspaceRecord> video = listedRecordOf(workspace, RecordKind::localVideo, id.toString());
    if (!video)
        return std::nullopt;
    // A path written by a restore, an import or an agent is used only inside the videos folder.
    return localVideoFile(*video, videosFolder(workspace));
}

std::optional<QString> attachedFile(const Workspace& workspace, const WorkspaceRecord& draft)
{
    return draft.postFormat() == PostFormat::video ? videoFile(workspace, draft) : imageFile(workspace, draft);
}

} // namespace quillmere::publishing
