#include "publishing/PostVideo.h"

#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace quillmere {

namespace {

const QString attachMessage = QStringLiteral("Attach the video file before scheduling or publishing this post.");
const QString missingMessage =
    QStringLiteral("The attached video is missing or has changed. Attach it again before publishing.");

std::optional<QString> realPath(const QString& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return std::nullopt;
    return QFile::decodeName(resolved);
}

} // namespace

bool needsNativePostVideo(const WorkspaceRecord& draft)
{
    if (!uploadsMP4Video(draft.platform()))
        return false;
    return draft.fields.contains(RecordField::video) || draft.postFormat() == PostFormat::video;
}

std::optional<QString> localVideoFile(const WorkspaceRecord& video, const QString& videosFolder)
{
    const QString path = video[QStringLiteral("path")];
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || videosFolder.isEmpty())
        return std::nullopt;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const auto folder = realPath(videosFolder);
    const auto file = realPath(path);
    if (!folder || !file || !file->startsWith(*folder + QLatin1Char('/')))
        return std::nullopt;
    return file;
}

std::optional<PostVideo> PostVideo::forDraft(const WorkspaceRecord& draft, const QList<WorkspaceRecord>& records,
                                             const QString& videosFolder)
{
    if (!needsNativePostVideo(draft))
        return std::nullopt;
    const QJsonValue attachment = draft.fields.value(RecordField::video);
    const QJsonValue videoID = attachment.toObject().value(RecordField::id);
    if (!attachment.isObject() || !videoID.isString())
        throw WorkspaceError(attachMessage);
    const WorkspaceRecord* video = nullptr;
    for (const WorkspaceRecord& record : records) {
        if (record.kind == RecordKind::localVideo && record[RecordField::id] == videoID.toString()) {
            video = &record;
            break;
        }
    }
    if (!video)
        throw WorkspaceError(attachMessage);
    if ((*video)[QStringLiteral("path")].isEmpty())
        throw WorkspaceError(missingMessage);
    const auto file = localVideoFile(*video, videosFolder);
    const QJsonValue sizeValue = video->fields.value(RecordField::size);
    const qint64 size = sizeValue.toInteger(-1);
    if (!sizeValue.isDouble() || double(size) != sizeValue.toDouble() || size <= 0)
        throw WorkspaceError(missingMessage);
    if (!file || QFileInfo(*file).size() != size)
        throw WorkspaceError(missingMessage);
    static const QRegularExpression hashPattern(QStringLiteral("\\A[a-f0-9]{64}\\z"));
    const QString hash = (*video)[QStringLiteral("hash")];
    if (!hashPattern.match(hash).hasMatch())
        throw WorkspaceError(missingMessage);
    if ((*video)[RecordField::type] != QLatin1String("video/mp4")
        || QFileInfo(*file).suffix().toLower() != QLatin1String("mp4"))
        throw WorkspaceError(QStringLiteral("Attach an H.264 MP4."));

    const std::optional<SocialPlatform> platform = draft.platform();
    const QJsonValue duration = video->fields.value(QStringLiteral("duration"));
    if (platform == SocialPlatform::x
        && (!duration.isDouble() || duration.toDouble() > 140 || size > 512'000'000))
        throw WorkspaceError(QStringLiteral("Choose an X video up to 2 minutes 20 seconds and 512 MB."));
    if (platform == SocialPlatform::instagram
        && (!duration.isDouble() || duration.toDouble() < 3 || duration.toDouble() > 600 || size > 1'000'000'000))
        throw WorkspaceError(QStringLiteral("Choose an Instagram Reel from 3 seconds to 10 minutes and up to 1 GB."));
    return PostVideo{*file, (*video)[RecordField::name], size, hash};
}

} // namespace quillmere
