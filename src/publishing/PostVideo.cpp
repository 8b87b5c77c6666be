/*
 * Checks a draft's attached video against its workspace record and the file on disk, before
 * anything is scheduled or sent. PostVideo::forDraft leads: it asks needsNativePostVideo whether a
 * check applies, follows the attachment's id to the video's record, and has storedFile tie that
 * record to one file in the videos folder. Size, type and the X and Instagram limits are compared
 * after that, and the first failed check throws. The file's contents are not read here; the hash
 * is compared only as part of the file name.
 */
#include "publishing/PostVideo.h"

#include "platform/video/VideoProbe.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

const QString attachMessage = QStringLiteral("Attach the video file before scheduling or publishing this post.");
const QString missingMessage =
    QStringLiteral("The attached video is missing or has changed. Attach it again before publishing.");

bool isStoredHash(const QString& hash)
{
    // Both ends are anchored with \A and \z, since a closing $ would also let a trailing newline
    // through. The 64 hex digits leave no room for a slash or dot in the path built from the hash.
    static const QRegularExpression hashPattern(QStringLiteral("\\A[a-f0-9]{64}\\z"));
    return hashPattern.match(hash).hasMatch();
}

struct StoredFile {
    QString path;
    qint64 size = 0;
};

// The record's file when its path has the one shape the attach step writes, and its size; see
// localVideoFile.
std::optional<StoredFile> storedFile(const WorkspaceRecord& record, const QString& videosFolder)
{
    const QString path = record[QStringLiteral("path")];
    const QString hash = record[QStringLiteral("hash")];
    if (path.isEmpty() || videosFolder.isEmpty() || !QDir::isAbsolutePath(videosFolder) || !isStoredHash(hash))
        return std::nullopt;
    const QString extension = QFileInfo(path).suffix();
    // Paths are compared as text, not by what they resolve to: with the folder /v, /v/<hash>.mp4
    // passes, while /v/../v/<hash>.mp4 is refused although it names the same file.
    if (!video::videoMimeType(extension)
        || path != QDir::cleanPath(videosFolder) + QLatin1Char('/') + hash + QLatin1Char('.') + extension)
        return std::nullopt;
    // O_NOFOLLOW below guards only the last part of the path, so a link in place of the folder has
    // to be caught here.
    struct stat folder {};
    if (::lstat(QFile::encodeName(QDir::cleanPath(videosFolder)).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return std::nullopt;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular)
        return std::nullopt;
    return StoredFile{path, qint64(info.st_size)};
}

} // namespace

bool needsNativePostVideo(const WorkspaceRecord& draft)
{
    if (!uploadsMP4Video(draft.platform()))
        return false;
    // The field's mere presence counts, even with a malformed value, so forDraft refuses such a
    // draft instead of passing it as one without video.
    return draft.fields.contains(RecordField::video) || draft.postFormat() == PostFormat::video;
}

std::optional<QString> localVideoFile(const WorkspaceRecord& video, const QString& videosFolder)
{
    const auto file = storedFile(video, videosFolder);
    return file ? std::optional(file->path) : std::nullopt;
}

std::optional<PostVideo> PostVideo::forDraft(const WorkspaceRecord& draft, const Workspace& workspace,
                                             const QString& videosFolder)
{
    if (!needsNativePostVideo(draft))
        return std::nullopt;
    const QJsonValue attachment = draft.fields.value(RecordField::video);
    const QJsonValue videoID = attachment.toObject().value(RecordField::id);
    if (!attachment.isObject() || !videoID.isString())
        throw WorkspaceError(attachMessage);
    // A video's record id is the id its attachment names (the attach step makes both).
    const std::optional<WorkspaceRecord> video = listedRecordOf(workspace, RecordKind::localVideo, videoID.toString());
    if (!video)
        throw WorkspaceError(attachMessage);
    if ((*video)[QStringLiteral("path")].isEmpty())
        throw WorkspaceError(missingMessage);
    const auto file = storedFile(*video, videosFolder);
    const QJsonValue sizeValue = video->fields.value(RecordField::size);
    // A fraction such as 12.5 becomes -1 here and then fails the comparison with the stored
    // number.
    const qint64 size = sizeValue.toInteger(-1);
    if (!sizeValue.isDouble() || double(size) != sizeValue.toDouble() || size <= 0)
        throw WorkspaceError(missingMessage);
    // The stored shape, a regular file that is no link, and the hash are all part of storedFile.
    if (!file || file->size != size)
        throw WorkspaceError(missingMessage);
    const QString hash = (*video)[QStringLiteral("hash")];
    if ((*video)[RecordField::type] != QLatin1String("video/mp4")
        || QFileInfo(file->path).suffix().toLower() != QLatin1String("mp4"))
        throw WorkspaceError(QStringLiteral("Attach an H.264 MP4."));

    const std::optional<SocialPlatform> platform = draft.platform();
    const QJsonValue duration = video->fields.value(QStringLiteral("duration"));
    // The limits themselves pass: 140 seconds and 512,000,000 bytes are accepted. A missing
    // duration fails for X and Instagram, but not for LinkedIn, which has no limits here.
    if (platform == SocialPlatform::x
        && (!duration.isDouble() || duration.toDouble() > 140 || size > 512'000'000))
        throw WorkspaceError(QStringLiteral("Choose an X video up to 2 minutes 20 seconds and 512 MB."));
    if (platform == SocialPlatform::instagram
        && (!duration.isDouble() || duration.toDouble() < 3 || duration.toDouble() > 600 || size > 1'000'000'000))
        throw WorkspaceError(QStringLiteral("Choose an Instagram Reel from 3 seconds to 10 minutes and up to 1 GB."));
    return PostVideo{file->path, (*video)[RecordField::name], size, hash};
}

} // namespace quillmere
