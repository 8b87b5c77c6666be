#include "publishing/TikTokVideo.h"

#include "platform/video/VideoProbe.h"
#include "workspace/FileDigest.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace quillmere {

namespace {

constexpr qint64 largestVideo = 4'294'967'296;
constexpr qint64 rangeSize = 33'554'432;

const QString wrongFile = QStringLiteral("Choose an MP4, MOV, or WebM video up to 4 GB.");

struct Attributes {
    bool regular = false;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds since 1970
};

WorkspaceError unreadable(int error)
{
    return WorkspaceError(
        QStringLiteral("The video file couldn’t be read: %1.").arg(QString::fromLocal8Bit(strerror(error))));
}

Attributes attributesOf(int descriptor)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        throw unreadable(errno);
    return {S_ISREG(info.st_mode), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// The file at `path`, opened for reading without following a link and without waiting for a
// FIFO's writer, so that what is checked is what was opened. Throws the wrong-file sentence for a
// link and the read failure otherwise.
struct OpenedVideo {
    explicit OpenedVideo(const QString& path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY))
    {
        const int error = errno;
        if (fd < 0 && error == ELOOP)
            throw WorkspaceError(wrongFile);
        if (fd < 0)
            throw unreadable(error);
    }
    ~OpenedVideo() { ::close(fd); }
    OpenedVideo(const OpenedVideo&) = delete;
    OpenedVideo& operator=(const OpenedVideo&) = delete;

    const int fd;
};

// The whole check, blocking; run on a worker thread. An exception does not cross the thread pool
// intact, so a failure comes back as its sentence. Everything is read from the one descriptor:
// the probe through its /proc/self/fd name, the hash from its first byte.
std::variant<TikTokVideo, QString> check(const QString& path)
{
    try {
        const OpenedVideo opened(path);
        const Attributes first = attributesOf(opened.fd);
        const QString extension = QFileInfo(path).suffix();
        const std::optional<QString> type = video::videoMimeType(extension);
        if (!type || !first.regular || first.size < 1 || first.size > largestVideo)
            throw WorkspaceError(wrongFile);
        // A regular file never blocks; reads go on as usual.
        ::fcntl(opened.fd, F_SETFL, ::fcntl(opened.fd, F_GETFL) & ~O_NONBLOCK);
        const video::VideoMetadata metadata =
            video::probeVideo(QStringLiteral("/proc/self/fd/%1").arg(opened.fd), extension);
        // A rate of 0 is one the file does not tell (a WebM without a declared frame length whose
        // blocks gave none): TikTok judges it, rather than the check refusing a rate it never read.
        if (metadata.frameRate != 0 && (metadata.frameRate < 23 || metadata.frameRate > 60))
            throw WorkspaceError(QStringLiteral("TikTok requires 23–60 frames per second."));
        const FileDigest digest = fileDigest(opened.fd, path, largestVideo);
        const Attributes after = attributesOf(opened.fd);
        if (digest.size != first.size || after.size != first.size || after.modified != first.modified)
            throw WorkspaceError(QStringLiteral("The video changed. Attach it again."));
        return TikTokVideo{first.size, digest.hash, metadata.duration.value_or(0), *type, first.modified};
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
}

} // namespace

QList<TikTokVideo::Range> TikTokVideo::ranges() const
{
    QList<Range> list;
    if (size <= 0)
        return list;
    const qint64 chunk = std::min(size, rangeSize);
    const qint64 count = std::max<qint64>(1, size / chunk);
    for (qint64 i = 0; i < count; ++i)
        list.append({i * chunk, i + 1 == count ? size : (i + 1) * chunk});
    return list;
}

bool TikTokVideo::isUnchanged(const QString& path) const
{
    try {
        const OpenedVideo opened(path);
        return isUnchanged(opened.fd);
    } catch (const WorkspaceError&) {
        return false;
    }
}

bool TikTokVideo::isUnchanged(int descriptor) const
{
    try {
        const Attributes now = attributesOf(descriptor);
        return now.regular && now.size == size && modified && now.modified == *modified;
    } catch (const WorkspaceError&) {
        return false;
    }
}

QCoro::Task<TikTokVideo> TikTokVideo::inspect(QString path)
{
    const std::variant<TikTokVideo, QString> result = co_await QtConcurrent::run(check, path);
    if (const auto* failure = std::get_if<QString>(&result))
        throw WorkspaceError(*failure);
    const TikTokVideo checked = std::get<TikTokVideo>(result);
    co_return checked;
}

std::optional<qint64> TikTokVideo::coverTimestamp(const WorkspaceRecord& draft)
{
    const QString text = draft[QStringLiteral("tiktokCoverTime")].trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const WorkspaceError refused(QStringLiteral("Enter a cover frame in seconds within the attached TikTok video."));
    const QByteArray latin = text.toLatin1();
    // from_chars takes no plus sign, which the C library's reading of a number allows.
    const char* const start = latin.constData() + (latin.startsWith('+') ? 1 : 0);
    double seconds = 0;
    const auto [end, error] = std::from_chars(start, latin.constData() + latin.size(), seconds);
    if (error != std::errc() || end != latin.constData() + latin.size() || text != QString::fromLatin1(latin))
        throw refused;
    const QJsonValue duration = draft.fields.value(RecordField::video).toObject().value(QStringLiteral("duration"));
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 600 || !duration.isDouble() || seconds >= duration.toDouble())
        throw refused;
    return std::llround(seconds * 1000);
}

} // namespace quillmere
