/*
 * Turns an existing workspace folder into something new without writing to the source: either a
 * backup archive ready for import, or a complete second workspace at a new path. Both routes copy
 * the database into a locked working folder first and work from that copy. The second route then
 * copies images and videos, checks that drafts can still find them, rewrites video paths and
 * settings in one transaction, and finally renames the folder into place. Failures travel as
 * exceptions, and a guard object removes the half-built folder on the way out.
 */
#include "backup/WorkspaceMigration.h"

#include "backup/BackupZip.h"
#include "backup/RestoreApply.h"
#include "backup/WorkspaceArchive.h"
#include "backup/WorkspaceArchiveFormat.h"
#include "base/PosixFile.h"
#include "workspace/FileDigest.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::WorkspaceMigration {

namespace {

using posix::Descriptor;

// 2^32, one more than an unsigned 32-bit integer holds, hence the 64-bit type. Source and copy are
// hashed under the same limit, so their digests stay comparable.
constexpr qint64 digestLimit = 4'294'967'296;
const QString unsupported = QStringLiteral("The migration found a missing or unsupported attachment.");

// Takes the errno value as an argument, so that building the message cannot overwrite the reason
// before it is read.
[[noreturn]] void systemFailure(const QString& action, const QString& path, int reason)
{
    throw WorkspaceError(QStringLiteral("Couldn\u2019t %1 %2: %3.")
                             .arg(action, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(reason))));
}

// Owns a working folder until `folder` is cleared; clearing it hands the folder over. Callers
// declare it after the working::Folder, so on failure the removal runs first and the hold is
// dropped afterwards.
struct RemoveOnExit {
    QString folder;
    ~RemoveOnExit()
    {
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
};

// Whether `path` is a regular file and not a symbolic link.
bool isRegularNotLink(const QString& path)
{
    // lstat describes the link itself, so a symbolic link to a regular file yields false, as does
    // a missing path.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Copies a workspace database: a quick check of the source first, then the online copy, which
// opens it defensively and refuses triggers and views; opening the copy refuses any other schema
// object the store does not make, before anything is written to it.
void copyDatabase(const QString& source, const QString& target)
{
    WorkspaceDatabase::StoppableCheck check;
    if (check.failsQuickCheck(source))
        throw WorkspaceError(QStringLiteral("The source workspace database is damaged."));
    WorkspaceDatabase::copy(source, target);
}

// The digest of a regular file opened without following a link.
FileDigest regularDigest(int fd, const QString& path)
{
    struct stat info {};
    // Checks the open descriptor rather than the path, so the file that passes is the very file
    // hashed. Folders, pipes and devices are refused here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw WorkspaceError(unsupported);
    return fileDigest(fd, path, digestLimit);
}

// Copies one attachment, hashing it before and after; the copy keeps the modification time.
FileDigest copyChecked(int folderFD, const QString& name, const QString& sourcePath, const QString& target)
{
    // Opened relative to the folder descriptor, so renaming or replacing the folder meanwhile
    // cannot redirect the read. O_NONBLOCK keeps a pipe of that name from blocking the open;
    // regularDigest then rejects it.
    Descriptor in(::openat(folderFD, QFile::encodeName(name).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (in.fd < 0)
        throw WorkspaceError(unsupported);
    const FileDigest before = regularDigest(in.fd, sourcePath);
    // O_EXCL makes an existing target an error instead of overwriting it. Reading is needed as
    // well as writing, because the copy is hashed through this same descriptor.
    Descriptor out(::open(QFile::encodeName(target).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0)
        systemFailure(QStringLiteral("create"), target, errno);
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    off_t offset = 0;
    for (;;) {
        // Reading at an explicit offset works wherever the earlier hashing left the file position.
        // A 2.5 MiB file typically takes reads of 1 MiB, 1 MiB and 0.5 MiB, then a read of 0 ends
        // the loop with `offset` at 2,621,440.
        const ssize_t count = ::pread(in.fd, buffer.data(), size_t(buffer.size()), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            systemFailure(QStringLiteral("read"), sourcePath, errno);
        if (count == 0)
            break;
        // fromRawData wraps the buffer without copying it, so the buffer must stay untouched until
        // the write returns.
        if (!posix::writeAll(out.fd, QByteArray::fromRawData(buffer.constData(), count)))
            systemFailure(QStringLiteral("write"), target, errno);
        offset += count;
    }
    struct stat info {};
    // Done after the last write, which would otherwise reset the modification time, and before
    // fsync. Failing to carry the times over does not fail the copy.
    if (::fstat(in.fd, &info) == 0) {
        const timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens(out.fd, times);
    }
    if (::fsync(out.fd) != 0)
        systemFailure(QStringLiteral("save"), target, errno);
    const FileDigest after = fileDigest(out.fd, target, digestLimit);
    // The hashes show that the bytes written are those hashed at the start. `offset` must also
    // equal the first size, so a source that grew or shrank while being copied is refused.
    if (after.hash != before.hash || after.size != before.size || offset != before.size)
        throw WorkspaceError(QStringLiteral("An attachment changed during migration. Try again after editing finishes."));
    return before;
}

// A folder of the source opened without following a link; -1 when there is none.
int openFolder(const QString& path)
{
    // Only a missing folder gives -1. A symbolic link or a plain file in its place throws, so
    // callers cannot mistake it for an empty workspace.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT)
        throw WorkspaceError(unsupported);
    return fd;
}

QStringList namesIn(int fd, const QString& path)
{
    // closedir also closes the descriptor it was given, so the listing gets a duplicate and the
    // caller's `fd` stays usable for openat.
    const int listed = ::dup(fd);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing)
        systemFailure(QStringLiteral("list"), path, errno);
    QStringList names;
    while (const dirent* item = ::readdir(listing)) {
        const QString name = QFile::decodeName(item->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    ::closedir(listing);
    // readdir promises no order; sorting makes the copying order repeatable.
    names.sort();
    return names;
}

// Fills `stage`, which must already hold the copied database. `destination` does not exist yet and
// serves only as text for the stored video paths. The references are checked before the
// transaction begins, so a bad one leaves the copied records unwritten.
Report copyAttachmentsAndPrepare(const QString& source, const QString& stage, const QString& destination,
                                  const QDateTime& now)
{
    WorkspaceDatabase database(QDir(stage).filePath(QStringLiteral("workspace.sqlite")));
    QList<WorkspaceRecord> records = database.records();
    for (const char* name : {"images", "videos"}) {
        const QString folder = QDir(stage).filePath(QString::fromLatin1(name));
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
            systemFailure(QStringLiteral("create"), folder, errno);
    }

    Report report;
    report.records = records.size();
    QSet<QString> images;
    const QString sourceImages = QDir(source).filePath(QStringLiteral("images"));
    // A source without an images folder is accepted and simply gives an empty set; a draft that
    // refers to an image then fails below.
    if (Descriptor folder(openFolder(sourceImages)); folder.fd >= 0) {
        for (const QString& name : namesIn(folder.fd, sourceImages)) {
            // Names a backup could not carry are left behind. They stay out of `images` too, so a
            // draft referring to one stops the migration.
            if (!backup::isBackupEntryName(QStringLiteral("media/images/") + name))
                continue;
            copyChecked(folder.fd, name, QDir(sourceImages).filePath(name), QDir(stage).filePath(QStringLiteral("images/") + name));
            images.insert(name);
        }
    }
    report.images = images.size();

    // Gathered in a pass of its own, because a draft may come before its video in the record list.
    QSet<QString> videoIDs;
    for (const WorkspaceRecord& record : std::as_const(records)) {
        if (record.kind == RecordKind::localVideo)
            videoIDs.insert(record.id());
    }
    for (const WorkspaceRecord& record : std::as_const(records)) {
        if (record.kind != RecordKind::draft && record.kind != RecordKind::newsletter)
            continue;
        for (QLatin1StringView key : {RecordField::image, RecordField::videoThumbnail, QLatin1StringView("coverImage")}) {
            const QJsonValue value = record.fields.value(key);
            // An absent or null image is fine. An object without a "file" text yields an empty
            // name, which no directory entry has, so it throws.
            if (value.isObject() && !images.contains(value.toObject().value(QLatin1String("file")).toString()))
                throw WorkspaceError(QStringLiteral("A source draft references an unavailable image. The source workspace is unchanged."));
        }
        const QJsonValue video = record.fields.value(RecordField::video);
        // Newsletters are checked for images only; the video reference matters just for drafts.
        if (record.kind == RecordKind::draft && video.isObject()
            && !videoIDs.contains(video.toObject().value(QLatin1String("id")).toString()))
            throw WorkspaceError(QStringLiteral("A source draft references an unavailable video."));
    }

    static const QRegularExpression extensions(QStringLiteral("\\A(?:mp4|mov|webm)\\z"));
    const QString sourceVideos = QDir(source).filePath(QStringLiteral("videos"));
    Descriptor videoFolder;
    QList<WorkspaceRecord> videos;
    // Iterates by value: each video record is edited as a private copy and collected in `videos`,
    // while `records` keeps the source's values.
    for (WorkspaceRecord record : std::as_const(records)) {
        if (record.kind != RecordKind::localVideo)
            continue;
        // The stored path may come from another computer: it only tells the extension. The bytes
        // are those of "<hash>.<extension>" in the source's own "videos" folder.
        const QString hint = record[QStringLiteral("path")];
        if (!hint.startsWith(QLatin1Char('/')))
            throw WorkspaceError(QStringLiteral("A local video path is missing."));
        // For "/Users/a/clip.final.MOV" the suffix is "MOV", lowered to "mov", so the file looked
        // for is "<hash>.mov".
        const QString extension = QFileInfo(hint).suffix().toLower();
        const QString hash = record[QStringLiteral("hash")];
        // Both parts go into a file name next, so they are validated before any path is built from
        // them.
        if (!extensions.match(extension).hasMatch() || !WorkspaceArchive::isDigest(hash))
            throw WorkspaceError(QStringLiteral("A source video has invalid attachment metadata."));
        const QString name = hash + QLatin1Char('.') + extension;
        const QString target = QDir(stage).filePath(QStringLiteral("videos/") + name);
        FileDigest digest;
        // Two records may share a hash and extension. The second finds the file already staged and
        // hashes it again, since another copy would fail on O_EXCL. The report therefore counts
        // video records, not files.
        if (isRegularNotLink(target)) {
            digest = fileDigest(target, digestLimit);
        } else {
            // Opened at the first video that needs it, so a workspace without videos may lack the
            // folder. Once a record needs it, a missing folder is an error.
            if (videoFolder.fd < 0)
                videoFolder.fd = openFolder(sourceVideos);
            if (videoFolder.fd < 0)
                throw WorkspaceError(unsupported);
            digest = copyChecked(videoFolder.fd, name, QDir(sourceVideos).filePath(name), target);
        }
        const QJsonValue size = record.fields.value(RecordField::size);
        // The bytes must match both the recorded hash and the recorded size. JSON numbers are
        // doubles, which hold whole numbers up to 2^53 exactly, so the comparison loses nothing at
        // these sizes.
        if (digest.hash != hash || !size.isDouble() || size.toDouble() != double(digest.size))
            throw WorkspaceError(QStringLiteral("A source video changed after it was attached."));
        // Names the final place rather than the staging one, so the path becomes right once the
        // folder is renamed. The time read next comes from the staged file, and renaming the
        // folder leaves it unchanged.
        record.setText(QStringLiteral("path"), QDir(destination).filePath(QStringLiteral("videos/") + name));
        if (const std::optional<double> mtime = restore::modificationTime(target))
            record.fields.insert(QStringLiteral("mtime"), *mtime);
        else
            record.fields.remove(QStringLiteral("mtime"));
        videos.append(std::move(record));
    }
    report.videos = videos.size();

    // Takes the write lock at once and groups records and settings, so the copy holds either all
    // of these changes or none.
    database.execute("BEGIN IMMEDIATE");
    try {
        for (const WorkspaceRecord& video : std::as_const(videos))
            database.writeRecord(video);
        // Read before anything is overwritten: the schedules and vault adjusted below start from
        // the source's values.
        const QJsonObject settings = database.settings();
        for (const auto& [key, value] : restore::quietSettings())
            database.set(key, value);
        for (const char* key : {"mcpAllowCredentialSetup", "dailyBackupEnabled", "companionSharing", "companionLibrarySharing"})
            database.set(QString::fromLatin1(key), false);
        if (const std::optional<QJsonObject> schedules = restore::schedulesOff(settings.value(QLatin1String("workSourceSchedules"))))
            database.set(QStringLiteral("workSourceSchedules"), *schedules);
        // Only "allowAgents" changes; the vault's other fields carry over. A source without a
        // vault object gets none.
        if (const QJsonValue vault = settings.value(QLatin1String("obsidianVault")); vault.isObject()) {
            QJsonObject closed = vault.toObject();
            closed.insert(QStringLiteral("allowAgents"), false);
            database.set(QStringLiteral("obsidianVault"), closed);
        }
        // The copy is a workspace of its own to the phone companion: a new identity, sharing off,
        // tied to no account and with no setup under way, as after switching sync off.
        database.set(QStringLiteral("companionWorkspaceID"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        database.set(QStringLiteral("companionAccountKey"), QJsonValue::Null);
        database.set(QStringLiteral("companionSetupPending"), false);
        database.set(QStringLiteral("workspaceMigrationAt"), workspaceTimestamp(now));
        database.execute("COMMIT");
    } catch (...) {
        // A failing rollback is swallowed so that the caller sees the error that caused it.
        try {
            database.execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
    return report;
}

} // namespace

// Packs the source into "Workspace.zip" inside a working folder under `current`. On success the
// folder stays behind for the caller along with its hold; on an exception it is removed.
ImportArchive prepareImport(const QString& source, const QString& current, const QDateTime& now,
                            const CancellationToken& cancel, const WorkspaceArchive::Progress& progress)
{
    const QString database = QDir(source).filePath(QStringLiteral("workspace.sqlite"));
    // Canonical paths resolve links, so the current workspace is recognised under another name
    // too. The result is empty for a folder that does not exist.
    const QString resolvedSource = QFileInfo(source).canonicalFilePath();
    if (resolvedSource.isEmpty() || resolvedSource == QFileInfo(current).canonicalFilePath() || !isRegularNotLink(database))
        throw WorkspaceError(QStringLiteral("Choose a Quillmere workspace folder containing workspace.sqlite."));
    const working::Folder folder = working::makeFolder(current, QLatin1StringView(".workspace-import-"),
                                                       QStringLiteral("Couldn\u2019t create a working folder in %1: %2."));
    RemoveOnExit staging{folder.path};
    const QString copy = QDir(staging.folder).filePath(QStringLiteral("workspace.sqlite"));
    copyDatabase(database, copy);
    WorkspaceDatabase::Snapshot snapshot;
    {
        // The inner scope closes the copied database before the archive is written; only the
        // snapshot is needed from here on.
        WorkspaceDatabase opened(copy);
        snapshot = opened.snapshot();
    }
    const QString archive = QDir(staging.folder).filePath(QStringLiteral("Workspace.zip"));
    // Records and settings come from the copy, but `source` is passed along because the working
    // folder holds no attachments.
    WorkspaceArchive::write(snapshot.records, snapshot.settings, source, archive, now, staging.folder, cancel, progress);
    staging.folder.clear();
    return ImportArchive{archive, folder.hold};
}

// Builds the whole workspace beside `destination` and moves it there in one step, so the
// destination never appears half filled.
Report stage(const QString& source, const QString& destination, const QDateTime& now)
{
    struct stat info {};
    const QString database = QDir(source).filePath(QStringLiteral("workspace.sqlite"));
    // cleanPath compares text only, so "/a/b/" equals "/a/b". lstat also finds a dangling link at
    // the destination, which counts as taken.
    if (QDir::cleanPath(source) == QDir::cleanPath(destination) || !QFile::exists(database)
        || ::lstat(QFile::encodeName(destination).constData(), &info) == 0)
        throw WorkspaceError(QStringLiteral("Choose an existing Quillmere workspace and a new destination folder."));
    // A copy left by a staging that was killed goes first; this one's folder is locked while it
    // works, so a later staging removes it in turn if this process dies before the move.
    const QString parent = QFileInfo(destination).absolutePath();
    working::removeAbandonedMigrations(parent);
    // Made in the destination's own parent, since a rename cannot cross file systems: for
    // "/home/me/New" the working folder lies in "/home/me".
    const working::Folder folder = working::makeFolder(parent, QLatin1StringView(".quillmere-migration-"),
                                                       QStringLiteral("Couldn\u2019t create a working folder in %1: %2."));
    RemoveOnExit staging{folder.path};
    copyDatabase(database, QDir(staging.folder).filePath(QStringLiteral("workspace.sqlite")));
    // The database object lives inside this call, so it is closed again before the folder is
    // moved.
    const Report report = copyAttachmentsAndPrepare(source, staging.folder, destination, now);
    // Within one parent folder, and never over a destination that appeared meanwhile.
    if (::renameat2(AT_FDCWD, QFile::encodeName(staging.folder).constData(), AT_FDCWD,
                    QFile::encodeName(destination).constData(), RENAME_NOREPLACE) != 0)
        systemFailure(QStringLiteral("move the copy to"), destination, errno);
    // The folder now lives under its new name, so the guard must no longer act on the old path.
    staging.folder.clear();
    return report;
}

} // namespace quillmere::WorkspaceMigration
