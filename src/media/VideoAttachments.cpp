#include "media/VideoAttachments.h"

#include "base/PosixFile.h"
#include "media/WorkspaceMedia.h"
#include "platform/crypto/Crypto.h"
#include "platform/video/VideoProbe.h"
#include "workspace/FileDigest.h"
#include "workspace/RecordKinds.h"
#include "workspace/StoredText.h"
#include "workspace/Workspace.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::media {

namespace {

const QString chooseVideo = QStringLiteral("Choose a local MP4, MOV, or WebM video up to 4 GB.");
const QString changedWhileAttaching = QStringLiteral("The video changed while it was being attached.");
const QString storedCopyChanged = QStringLiteral("An attached video file has changed.");
const QString cancelled = QStringLiteral("Attaching the video was cancelled.");

[[noreturn]] void systemFailure(const QString& what, int error)
{
    throw WorkspaceError(QStringLiteral("Couldn’t %1: %2.").arg(what, QString::fromLocal8Bit(std::strerror(error))));
}

using posix::Descriptor;

// A file that goes away on every way out unless kept.
struct Removal {
    QByteArray path;
    ~Removal()
    {
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
};

bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Moves the verified temporary copy to its content name without replacing anything there: the
// first of two attaches of the same bytes wins, the other finds its copy in place. True when this
// call put it there; false when the name was taken already.
bool moveIntoPlace(const QByteArray& temporary, const QByteArray& destination)
{
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS)
        systemFailure(QStringLiteral("store the video"), errno);
    // A file system without the no-replace rename: a hard link never replaces either.
    if (::link(temporary.constData(), destination.constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    systemFailure(QStringLiteral("store the video"), errno);
}

// Removes a copy this attach made, unless a record (a concurrent attach of the same bytes) names it.
void removeUnclaimedCopy(Workspace& workspace, const StoredVideo& stored)
{
    if (!stored.created)
        return;
    try {
        workspace.catchUp();
        const auto names = [&stored](const WorkspaceRecord& record) {
            return record.kind == RecordKind::localVideo && record[QStringLiteral("path")] == stored.path;
        };
        // Before the lists are read, only the records whose stored text holds the copy's name.
        const QString name = QFileInfo(stored.path).fileName();
        if (const std::optional<QList<WorkspaceRecord>> holding =
                storedAsWritten(name) ? workspace.shownRecordsHolding(name) : std::nullopt) {
            if (std::any_of(holding->cbegin(), holding->cend(), names))
                return;
        } else {
            for (const QList<WorkspaceRecord>* list : {&workspace.records(), &workspace.trashedRecords()})
                if (std::any_of(list->cbegin(), list->cend(), names))
                    return;
        }
    } catch (const std::exception&) {
        // Unreadable records: nothing else can have been stored since this attach's copy.
    }
    ::unlink(QFile::encodeName(stored.path).constData());
}

// Whether the folder holds a stored copy (a content name, not a link) of this size and extension.
bool mayBeStored(const QString& folder, const QString& extension, qint64 size)
{
    static const QRegularExpression storedName(QStringLiteral("\\A[0-9a-f]{64}\\.[a-z0-9]+\\z"));
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*.") + extension}, QDir::Files | QDir::NoSymLinks);
    return std::any_of(entries.begin(), entries.end(), [&](const QFileInfo& entry) {
        return entry.size() == size && storedName.match(entry.fileName()).hasMatch();
    });
}

// Reads the whole source from its start through SHA-256, writing each block to `copy` too unless it
// is -1; the hash of exactly `expectedSize` bytes of a file unchanged since `seen`, or a refusal.
QString streamSource(int source, const struct timespec& seen, qint64 expectedSize, const CancellationToken& token,
                     const CopyProgress& progress, int copy)
{
    constexpr qsizetype block = 1 << 20;
    QByteArray buffer(block, Qt::Uninitialized);
    crypto::Sha256 digest;
    qint64 count = 0;
    if (::lseek(source, 0, SEEK_SET) < 0)
        systemFailure(QStringLiteral("read the video"), errno);
    for (;;) {
        if (token.isCancelled())
            throw WorkspaceError(cancelled);
        const ssize_t got = ::read(source, buffer.data(), size_t(block));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            systemFailure(QStringLiteral("read the video"), errno);
        }
        if (got == 0)
            break;
        count += got;
        if (count > expectedSize)
            throw WorkspaceError(changedWhileAttaching);
        const QByteArray piece = QByteArray::fromRawData(buffer.constData(), got);
        digest.add(piece);
        if (copy >= 0 && !posix::writeAll(copy, piece))
            systemFailure(QStringLiteral("copy the video into the workspace"), errno);
        if (progress)
            progress(count);
    }
    struct stat after {};
    if (::fstat(source, &after) != 0)
        systemFailure(QStringLiteral("read the video"), errno);
    if (count != expectedSize || after.st_size != expectedSize || !sameTime(seen, after.st_mtim))
        throw WorkspaceError(changedWhileAttaching);
    return QString::fromLatin1(digest.finish().toHex());
}

struct WorkerResult {
    VideoFacts facts;
    StoredVideo stored;
    std::exception_ptr failure;
};

} // namespace

VideoFacts inspectAttachableVideo(const QString& path, const QString& extension)
{
    const video::VideoMetadata metadata = video::probeVideo(path, extension);
    if (!metadata.duration || !(*metadata.duration > 0) || *metadata.duration > 600)
        throw WorkspaceError(QStringLiteral("Choose a playable video of up to ten minutes."));
    if (metadata.width < 360 || metadata.width > 4096 || metadata.height < 360 || metadata.height > 4096)
        throw WorkspaceError(QStringLiteral("Video width and height must each be between 360 and 4,096 pixels."));
    return {*metadata.duration, metadata.width, metadata.height};
}

std::optional<QString> videoType(const QString& extension)
{
    return video::videoMimeType(extension);
}

void putVideo(WorkspaceRecord& draft, const QJsonObject& video)
{
    draft.setDraftMedia(video, DraftMediaKind::video);
    const QList<PostFormat> offered = formatsOffered(draft.platform());
    if (offered.contains(PostFormat::video))
        draft.setText(RecordField::format, rawValue(PostFormat::video));
    else if (draft.postFormat() == PostFormat::image && offered.contains(PostFormat::post))
        draft.setText(RecordField::format, rawValue(PostFormat::post));
}

StoredVideo storeVideo(int source, const QString& folder, const QString& extension, qint64 expectedSize,
                       const CancellationToken& token, const CopyProgress& progress,
                       std::optional<struct timespec> firstSeen)
{
    struct stat before {};
    if (::fstat(source, &before) != 0)
        systemFailure(QStringLiteral("read the video"), errno);
    // The file must still be the one first looked at (and inspected), before and after the copy.
    const struct timespec seen = firstSeen.value_or(before.st_mtim);
    if (!sameTime(before.st_mtim, seen) || before.st_size != expectedSize)
        throw WorkspaceError(changedWhileAttaching);
    const QByteArray folderName = QFile::encodeName(folder);
    if (!posix::makeOwnerFolders(folderName))
        systemFailure(QStringLiteral("create the videos folder"), errno ? errno : ENOTDIR);
    const auto destinationOf = [&](const QString& hash) { return QDir(folder).filePath(hash + QLatin1Char('.') + extension); };
    // A stored copy of the same name must hold the same bytes; it is then this video's copy.
    const auto acceptStored = [&](const QString& hash) {
        StoredVideo stored{destinationOf(hash), hash, false};
        const FileDigest existing = fileDigest(stored.path, largestVideo);
        if (existing.hash != hash || existing.size != expectedSize)
            throw WorkspaceError(storedCopyChanged);
        return stored;
    };

    // The same bytes attached again: with a stored copy of this size and extension in the folder, the
    // source is hashed first, and an equal stored copy is taken as it is instead of being copied again.
    if (mayBeStored(folder, extension, expectedSize)) {
        const QString hash = streamSource(source, seen, expectedSize, token, progress, -1);
        struct stat existing {};
        if (::lstat(QFile::encodeName(destinationOf(hash)).constData(), &existing) == 0)
            return acceptStored(hash);
    }

    const QByteArray temporary =
        QFile::encodeName(QDir(folder).filePath(QStringLiteral(".attach-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    Descriptor copy(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (copy.fd < 0)
        systemFailure(QStringLiteral("copy the video into the workspace"), errno);
    Removal leftover{temporary};
    // One read of the source: each block is hashed and written before the next is read.
    const QString hash = streamSource(source, seen, expectedSize, token, progress, copy.fd);
    // The stored copy is never written again, so it goes to the disk before it takes its name.
    if (::fdatasync(copy.fd) != 0 || ::close(std::exchange(copy.fd, -1)) != 0)
        systemFailure(QStringLiteral("copy the video into the workspace"), errno);

    StoredVideo stored{destinationOf(hash), hash, false};
    stored.created = moveIntoPlace(temporary, QFile::encodeName(stored.path));
    if (stored.created) {
        // Renamed: the temporary name is gone; a hard link leaves it to remove.
        struct stat left {};
        if (::lstat(temporary.constData(), &left) != 0)
            leftover.path.clear();
        return stored;
    }
    // The name was taken: by the same bytes, it is this video's stored copy.
    return acceptStored(hash);
}

QCoro::Task<AttachedVideo> attachVideo(Workspace& workspace, QString path, VideoInspector inspect,
                                       VideoAttachOptions options)
{
    if (!workspace.directory())
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    const QString extension = QFileInfo(path).suffix().toLower();
    const std::optional<QString> type = videoType(extension);
    if (!type)
        throw WorkspaceError(chooseVideo);
    // Opened once, never through a link and never waiting on a FIFO or a device; the descriptor that
    // passed the checks is the one copied.
    auto source = std::make_shared<Descriptor>(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (source->fd < 0) {
        if (errno == ELOOP)
            throw WorkspaceError(chooseVideo);
        systemFailure(QStringLiteral("read %1").arg(path), errno);
    }
    struct stat info {};
    if (::fstat(source->fd, &info) != 0)
        systemFailure(QStringLiteral("read %1").arg(path), errno);
    if (!S_ISREG(info.st_mode) || info.st_size < 1 || info.st_size > largestVideo)
        throw WorkspaceError(chooseVideo);
    // A regular file never blocks; reads go on as usual.
    ::fcntl(source->fd, F_SETFL, ::fcntl(source->fd, F_GETFL) & ~O_NONBLOCK);

    const qint64 size = info.st_size;
    const struct timespec firstSeen = info.st_mtim;
    const QString folder = videosFolder(workspace);
    // Progress crosses to this thread through an object that lives as long as this attach waits.
    auto relay = std::make_shared<QObject>();
    const std::function<void(qint64, qint64)> report = options.progress;
    const CancellationToken token = options.token;
    CopyProgress copied;
    if (report) {
        auto shown = std::make_shared<qint64>(-1);
        QObject* target = relay.get();
        copied = [target, report, shown, size](qint64 bytes) {
            const qint64 step = bytes * 100 / size;
            if (step == *shown)
                return;
            *shown = step;
            QMetaObject::invokeMethod(target, [report, bytes, size] { report(bytes, size); }, Qt::QueuedConnection);
        };
    }
    // The job and its future are named: a temporary inside a co_await expression is not safe here.
    auto job = [source, inspect, folder, extension, size, firstSeen, token, copied] {
        WorkerResult out;
        try {
            out.facts = inspect(QStringLiteral("/proc/self/fd/%1").arg(source->fd), extension);
            if (token.isCancelled())
                throw WorkspaceError(cancelled);
            out.stored = storeVideo(source->fd, folder, extension, size, token, copied, firstSeen);
        } catch (...) {
            out.failure = std::current_exception();
        }
        return out;
    };
    QFuture<WorkerResult> running = QtConcurrent::run(std::move(job));
    const WorkerResult result = co_await running;
    if (result.failure)
        std::rethrow_exception(result.failure);
    const StoredVideo stored = result.stored;
    if (token.isCancelled()) {
        removeUnclaimedCopy(workspace, stored);
        throw WorkspaceError(cancelled);
    }

    WorkspaceRecord record = WorkspaceRecord::newRecord(RecordKind::localVideo, QString(), workspace.now());
    record.setText(RecordField::name, QFileInfo(path).fileName());
    record.setText(QStringLiteral("path"), stored.path);
    record.setText(QStringLiteral("hash"), stored.hash);
    record.setText(RecordField::type, *type);
    record.fields.insert(RecordField::size, size);
    record.fields.insert(QStringLiteral("duration"), result.facts.duration);
    record.fields.insert(QStringLiteral("width"), result.facts.width);
    record.fields.insert(QStringLiteral("height"), result.facts.height);
    struct stat written {};
    if (::stat(QFile::encodeName(stored.path).constData(), &written) != 0) {
        const int reason = errno;
        removeUnclaimedCopy(workspace, stored);
        systemFailure(QStringLiteral("read the stored video"), reason);
    }
    record.fields.insert(QStringLiteral("mtime"), double(written.st_mtim.tv_sec) * 1000.0 + double(written.st_mtim.tv_nsec) / 1e6);
    try {
        const auto write = [&] { return workspace.put(record); };
        record = options.fromAgent ? workspace.updateFromAgent(write) : workspace.withChanges(write);
    } catch (...) {
        removeUnclaimedCopy(workspace, stored);
        throw;
    }
    const QJsonObject video{{RecordField::id, record.id()},
                            {RecordField::name, record[RecordField::name]},
                            {RecordField::size, size},
                            {QStringLiteral("duration"), result.facts.duration},
                            {QStringLiteral("width"), result.facts.width},
                            {QStringLiteral("height"), result.facts.height}};
    AttachedVideo attached{video, record};
    co_return attached;
}

} // namespace quillmere::media
