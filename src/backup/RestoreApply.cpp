#include "backup/RestoreApply.h"

#include "backup/WorkingFiles.h"
#include "base/PosixFile.h"
#include "platform/crypto/Crypto.h"
#include "workspace/FileDigest.h"
#include "workspace/PublicationLease.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordRules.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillmere::restore {

namespace {

using posix::Descriptor;

const QString changedAfterReview = QStringLiteral("The workspace changed after review. Review the restore again.");
const QString stagedChanged = QStringLiteral("A staged backup file is missing or changed.");
const QString conflict = QStringLiteral("A restored file conflicts with an existing attachment.");
const QString cancelled = QStringLiteral("The restore was cancelled.");
constexpr qint64 digestLimit = 4'294'967'296;
// The most page cache the restore's transaction may use: taken only as pages are written. Past
// it, written pages go to the log before the commit and are read back from there when needed:
// a restore's memory stays bounded however many records it writes.
constexpr qint64 restoreCacheKiB = 8 * 1024;
// The records a restore hands the store at a time.
constexpr qsizetype writeSlice = 1024;

[[noreturn]] void systemFailure(const QString& action, const QString& path, int reason)
{
    throw WorkspaceError(QStringLiteral("Couldn\u2019t %1 %2: %3.")
                             .arg(action, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(reason))));
}

// One placed media file: the manifest item and where it lives in the workspace now.
struct Placed {
    WorkspaceBackup::Media item;
    QString path;
    bool created = false;
};

// The workspace name of a media item: an image by the UUID form of its digest, a video by its
// whole digest, each with the extension of its entry name.
QString placedName(const WorkspaceBackup::Media& item)
{
    const QString extension = QFileInfo(item.entry).suffix();
    const QString stem = item.kind == WorkspaceArchive::MediaKind::image ? Workspace::uuidText(item.sha256) : item.sha256;
    return stem + QLatin1Char('.') + extension;
}

// Copies the staged file to a new hidden name in `folder`, hashing the bytes as they pass, then
// links it to `target`, which fails rather than replace a file that appeared meanwhile. The hidden
// name never stays. For a staged file on another file system than the workspace's folder.
void copyInto(int in, const WorkspaceBackup::Media& item, const QString& folder, const QString& target, Progress& progress,
              const CancellationToken& cancel)
{
    // Locked while it exists, so that a clean-up elsewhere knows it is in use.
    const working::File copy = working::makeFile(folder, QLatin1StringView(".restore-"), QLatin1StringView(""));
    if (!copy.descriptor || copy.descriptor->fd < 0)
        systemFailure(QStringLiteral("create a file in"), folder, errno);
    const QByteArray temporaryName = QFile::encodeName(copy.path);
    struct Unlink {
        const QByteArray& name;
        ~Unlink() { ::unlink(name.constData()); }
    } unlinkTemporary{temporaryName};
    const int out = copy.descriptor->fd;

    crypto::Sha256 digest;
    qint64 copied = 0;
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        if (cancel.isCancelled())
            throw WorkspaceError(cancelled);
        const ssize_t count = ::pread(in, buffer.data(), size_t(buffer.size()), off_t(copied));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            systemFailure(QStringLiteral("read"), item.entry, errno);
        if (count == 0)
            break;
        if (!posix::writeAll(out, QByteArray::fromRawData(buffer.constData(), count)))
            systemFailure(QStringLiteral("write"), copy.path, errno);
        digest.add(QByteArrayView(buffer.constData(), count));
        copied += count;
        progress.done += count;
    }
    if (copied != item.size || QString::fromLatin1(digest.finish().toHex()) != item.sha256)
        throw WorkspaceError(stagedChanged);
    if (::fsync(out) != 0)
        systemFailure(QStringLiteral("save"), copy.path, errno);
    if (::link(temporaryName.constData(), QFile::encodeName(target).constData()) != 0) {
        if (errno == EEXIST)
            throw WorkspaceError(conflict);
        systemFailure(QStringLiteral("save"), target, errno);
    }
}

// The staged file of `item`, open for reading, checked to hold exactly the item's bytes: by its
// identity when staging recorded one (nothing wrote to it since it was hashed), else by hashing it.
// The caller owns the returned descriptor.
int openStaged(const WorkspaceBackup& backup, const WorkspaceBackup::StagedFiles& files,
                      const WorkspaceBackup::Media& item)
{
    const QString staged = files.value(item.entry);
    if (staged.isEmpty())
        throw WorkspaceError(stagedChanged);
    Descriptor in(::open(QFile::encodeName(staged).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw WorkspaceError(stagedChanged);
    const auto known = backup.stagedIdentities.constFind(item.entry);
    if (known != backup.stagedIdentities.cend()) {
        if (posix::identityOf(in.fd) != *known || info.st_size != item.size)
            throw WorkspaceError(stagedChanged);
    } else {
        const FileDigest digest = fileDigest(in.fd, staged, digestLimit);
        if (digest.hash != item.sha256 || digest.size != item.size)
            throw WorkspaceError(stagedChanged);
    }
    return std::exchange(in.fd, -1);
}

// Gives the checked staged file `in` its name in the workspace. The staging folder lies inside
// the workspace folder, so the file is linked there as it is: its bytes are written once, and the
// link refuses a name that appeared meanwhile. True when it was linked: its data is then still to
// be flushed to the disk, before the records that name it are committed. A staged file on another
// file system is copied instead, and flushed here.
bool placeStaged(int in, const WorkspaceBackup::Media& item, const QString& folder, const QString& target,
                 Progress& progress, const CancellationToken& cancel)
{
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(in);
    if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, QFile::encodeName(target).constData(), AT_SYMLINK_FOLLOW) == 0) {
        progress.done += item.size;
        return true;
    }
    if (errno == EEXIST)
        throw WorkspaceError(conflict);
    if (errno != EXDEV && errno != EPERM && errno != ENOENT)
        systemFailure(QStringLiteral("save"), target, errno);
    copyInto(in, item, folder, target, progress, cancel);
    return false;
}

// The placed media in manifest order, with what of them is still to reach the disk: the linked
// files' data and the media folders' new names.
struct Placement {
    QList<Placed> placed;
    QStringList linked;
    QSet<QString> changedFolders;
};

// Places every manifest item (blocking, for a worker thread). On failure the files this call
// created are removed again.
Placement placeMedia(const QString& directory, const WorkspaceBackup& backup, const WorkspaceBackup::StagedFiles& files,
                     Progress& progress, const CancellationToken& cancel)
{
    Placement placement;
    QList<Placed>& placed = placement.placed;
    QSet<QString>& changedFolders = placement.changedFolders;
    QStringList& linked = placement.linked;
    try {
        for (const WorkspaceBackup::Media& item : backup.media) {
            if (cancel.isCancelled())
                throw WorkspaceError(cancelled);
            const Descriptor staged(openStaged(backup, files, item));

            const QString folder = QDir(directory).filePath(
                item.kind == WorkspaceArchive::MediaKind::image ? QStringLiteral("images") : QStringLiteral("videos"));
            if (!posix::makeOwnerFolders(QFile::encodeName(folder)))
                systemFailure(QStringLiteral("create"), folder, errno);
            const QString target = QDir(folder).filePath(placedName(item));
            Placed entry{item, target, false};

            Descriptor existing(::open(QFile::encodeName(target).constData(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (existing.fd >= 0 || errno != ENOENT) {
                // A file of that name stays only when it already holds exactly these bytes.
                struct stat info {};
                if (existing.fd < 0 || ::fstat(existing.fd, &info) != 0 || !S_ISREG(info.st_mode))
                    throw WorkspaceError(conflict);
                const FileDigest present = fileDigest(existing.fd, target, digestLimit);
                if (present.hash != item.sha256 || present.size != item.size)
                    throw WorkspaceError(conflict);
                progress.done += item.size;
            } else {
                if (placeStaged(staged.fd, item, folder, target, progress, cancel))
                    linked.append(target);
                entry.created = true;
                changedFolders.insert(folder);
            }
            placed.append(entry);
        }
    } catch (...) {
        for (const Placed& entry : std::as_const(placed)) {
            if (entry.created)
                ::unlink(QFile::encodeName(entry.path).constData());
        }
        throw;
    }
    return placement;
}

// Flushes what placing the media left to reach the disk (blocking, for a worker thread): the
// linked files together, so that the system commits them in a few journal writes rather than one
// each, then each changed folder once.
void flushPlaced(const Placement& placement)
{
    WorkspaceArchive::inParallel(placement.linked.size(), [&placement](qsizetype i) {
        const Descriptor file(::open(QFile::encodeName(placement.linked.at(i)).constData(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (file.fd < 0 || ::fsync(file.fd) != 0)
            systemFailure(QStringLiteral("save"), placement.linked.at(i), errno);
    });
    for (const QString& folder : placement.changedFolders) {
        const Descriptor opened(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (opened.fd < 0 || ::fsync(opened.fd) != 0)
            systemFailure(QStringLiteral("save"), folder, errno);
    }
}

// Points the record's image references at their placed names.
void renameImages(WorkspaceRecord& record, const QHash<QString, QString>& imageNames)
{
    for (QLatin1StringView key : {RecordField::image, QLatin1StringView("coverImage"), RecordField::videoThumbnail}) {
        const QJsonValue value = record.fields.value(key);
        if (!value.isObject())
            continue;
        QJsonObject media = value.toObject();
        const QJsonValue file = media.value(QLatin1String("file"));
        if (file.isString() && imageNames.contains(file.toString())) {
            media.insert(QStringLiteral("file"), imageNames.value(file.toString()));
            record.fields.insert(key, media);
        }
    }
}

// The records the restore writes over `local`, as it writes them: the backup's projects first,
// each prepared for this workspace, kept ones and ones equal to their namesake left out.
QList<WorkspaceRecord> plannedWrites(const WorkspaceBackup& backup, const WorkspaceBackup::RestorePlan& reviewed,
                                     const QList<WorkspaceRecord>& local, const QDateTime& now,
                                     const QList<Placed>& placed)
{
    QHash<QString, const WorkspaceRecord*> byID;
    byID.reserve(local.size());
    for (const WorkspaceRecord& record : local)
        byID.insert(record.id(), &record);

    QHash<QString, QString> imageNames;
    QHash<QString, const Placed*> videos;
    for (const Placed& entry : placed) {
        if (entry.item.file)
            imageNames.insert(*entry.item.file, QFileInfo(entry.path).fileName());
        if (entry.item.id)
            videos.insert(*entry.item.id, &entry);
    }

    QList<const WorkspaceRecord*> ordered;
    ordered.reserve(backup.records.size());
    for (const WorkspaceRecord& record : backup.records) {
        if (record.kind == RecordKind::project)
            ordered.append(&record);
    }
    for (const WorkspaceRecord& record : backup.records) {
        if (record.kind != RecordKind::project)
            ordered.append(&record);
    }

    QList<WorkspaceRecord> writes;
    for (const WorkspaceRecord* source : std::as_const(ordered)) {
        if (reviewed.keptIDs.contains(source->id()))
            continue;
        WorkspaceRecord record = WorkspaceBackup::restored(*source);
        renameImages(record, imageNames);
        if (record.kind == RecordKind::localVideo) {
            if (const Placed* video = videos.value(record.id())) {
                record.setText(QStringLiteral("path"), video->path);
                record.setText(QStringLiteral("hash"), video->item.sha256);
                record.fields.insert(RecordField::size, double(video->item.size));
                if (const std::optional<double> mtime = modificationTime(video->path))
                    record.fields.insert(QStringLiteral("mtime"), *mtime);
                else
                    record.fields.remove(QStringLiteral("mtime"));
            }
        }
        if (const WorkspaceRecord* namesake = byID.value(record.id())) {
            const QJsonValue updated = namesake->fields.value(RecordField::updatedAt);
            if (updated.isUndefined())
                record.fields.remove(RecordField::updatedAt);
            else
                record.fields.insert(RecordField::updatedAt, updated);
            if (comparableFields(record) == comparableFields(*namesake))
                continue;
            record.markUpdated(now, (*namesake)[RecordField::updatedAt]);
        }
        writes.append(std::move(record));
    }
    return writes;
}

// Restored records meet each kind's own field checks, as an edited copy does when it is saved;
// the first that does not is named.
void checkWrites(const QList<WorkspaceRecord>& writes, const QList<WorkspaceRecord>& local)
{
    QList<WorkspaceRecord> merged = local;
    merged.append(writes);
    const ListedRecordFinder find = findIn(merged);
    for (const WorkspaceRecord& record : writes) {
        const RecordRules& rules = recordRules(record.kind);
        if (!rules.validate)
            continue;
        try {
            rules.validate(record, find);
        } catch (const WorkspaceError& error) {
            QString reason = error.message();
            if (!reason.isEmpty())
                reason[0] = reason[0].toLower();
            throw WorkspaceError(QStringLiteral("The backup\u2019s record \u201c%1\u201d can\u2019t be restored: %2")
                                     .arg(record.title(), reason));
        }
    }
}

// The records and settings of the restore, inside the open transaction. True when anything changed.
bool writeRecords(Workspace& workspace, WorkspaceDatabase& database, const WorkspaceBackup& backup,
                  const WorkspaceBackup::RestorePlan& reviewed, const QList<Placed>& placed, bool mediaAdded)
{
    const QList<WorkspaceRecord> local = database.records();
    if (backup.restorePlan(local) != reviewed)
        throw WorkspaceError(changedAfterReview);
    QList<WorkspaceRecord> writes = plannedWrites(backup, reviewed, local, workspace.now(), placed);
    checkWrites(writes, local);

    bool changed = mediaAdded || !writes.isEmpty();
    // Handed to the store a slice at a time, each record let go as it goes: the store's copies of
    // what it wrote are never all held at once beside the backup's own.
    for (qsizetype first = 0; first < writes.size(); first += writeSlice) {
        const qsizetype count = std::min(writeSlice, writes.size() - first);
        QList<WorkspaceRecord> slice;
        slice.reserve(count);
        for (qsizetype i = first; i < first + count; ++i)
            slice.append(std::move(writes[i]));
        workspace.put(std::move(slice));
    }

    const QJsonObject settings = database.settings();
    QList<std::pair<QString, QJsonValue>> values;
    for (auto it = backup.preferences.begin(); it != backup.preferences.end(); ++it)
        values.append({it.key(), it.value()});
    values.append(quietSettings());
    if (const std::optional<QJsonObject> schedules = schedulesOff(settings.value(QLatin1String("workSourceSchedules"))))
        values.append({QStringLiteral("workSourceSchedules"), *schedules});
    for (const auto& [key, value] : std::as_const(values)) {
        // An unchanged setting is not written again, so restoring the same backup twice writes nothing.
        if (settings.value(key) == value)
            continue;
        workspace.set(key, value);
        changed = true;
    }
    if (changed)
        workspace.set(QStringLiteral("backupRestoredAt"), workspaceTimestamp(workspace.now()));
    return changed;
}

} // namespace

void checkRestorable(const WorkspaceBackup& backup, const WorkspaceBackup::RestorePlan& plan,
                     const QList<WorkspaceRecord>& local, const QDateTime& now)
{
    checkWrites(plannedWrites(backup, plan, local, now, {}), local);
}

std::optional<QJsonObject> schedulesOff(const QJsonValue& stored)
{
    if (!stored.isObject())
        return std::nullopt;
    QJsonObject schedules = stored.toObject();
    for (auto it = schedules.begin(); it != schedules.end(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        QJsonObject schedule = it.value().toObject();
        schedule.insert(QStringLiteral("enabled"), false);
        it.value() = schedule;
    }
    return schedules;
}

std::optional<double> modificationTime(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        systemFailure(QStringLiteral("read"), path, errno);
    if (info.st_mtim.tv_sec == 0 && info.st_mtim.tv_nsec == 0)
        return std::nullopt;
    return double(info.st_mtim.tv_sec) * 1000.0 + double(info.st_mtim.tv_nsec) / 1.0e6;
}

QList<std::pair<QString, QJsonValue>> quietSettings()
{
    return {{QStringLiteral("autoPost"), false},
            {QStringLiteral("ideaQueueAutomatic"), false},
            {QStringLiteral("mcpEnabled"), false},
            {QStringLiteral("mcpAllowPosting"), false},
            {QStringLiteral("replyMonitoringX"), QJsonObject{{QStringLiteral("enabled"), false}}},
            {QStringLiteral("analyticsAutomatic"), QJsonObject()}};
}

namespace {

// The workspace folder and database, copied outside any coroutine: GCC 12 destroys a coroutine's
// local copied from a returned reference twice.
std::pair<std::optional<QString>, std::shared_ptr<WorkspaceDatabase>> openedStore(const Workspace& workspace)
{
    return {workspace.directory(), workspace.database()};
}

} // namespace

QCoro::Task<void> apply(Workspace& workspace, WorkspaceBackup backup, WorkspaceBackup::StagedFiles files,
                        WorkspaceBackup::RestorePlan reviewed, std::shared_ptr<Progress> progress, CancellationToken cancel)
{
    const std::pair<std::optional<QString>, std::shared_ptr<WorkspaceDatabase>> store = openedStore(workspace);
    const std::optional<QString>& directory = store.first;
    const std::shared_ptr<WorkspaceDatabase>& database = store.second;
    if (!directory || !database)
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    if (!progress)
        progress = std::make_shared<Progress>();
    qint64 total = 0;
    for (const WorkspaceBackup::Media& item : std::as_const(backup.media))
        total += item.size;
    progress->total = total;
    progress->done = 0;

    // Held until this returns, whatever the outcome: no publishing runs while receipts change.
    const PublicationLease lease = workspace.claimPublication();
    if (backup.restorePlan(database->records()) != reviewed)
        throw WorkspaceError(changedAfterReview);

    // Media and working files a restore or export killed earlier left behind go first.
    working::removeAbandoned(*directory, [&database] { return database->records(); });

    auto placing = QtConcurrent::run([directory = *directory, &backup, &files, progress, cancel] {
        std::pair<Placement, std::exception_ptr> result;
        try {
            result.first = placeMedia(directory, backup, files, *progress, cancel);
        } catch (...) {
            result.second = std::current_exception();
        }
        return result;
    });
    // No structured binding here: GCC 12 mishandles them across a suspension.
    const std::pair<Placement, std::exception_ptr> outcome = co_await placing;
    if (outcome.second)
        std::rethrow_exception(outcome.second);
    const QList<Placed>& placed = outcome.first.placed;
    // The placed media reach the disk while the records are written; the records that name them
    // are committed only once they have.
    QFuture<std::exception_ptr> flushing = QtConcurrent::run([placement = outcome.first] {
        try {
            flushPlaced(placement);
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    });

    const bool mediaAdded = std::any_of(placed.cbegin(), placed.cend(), [](const Placed& entry) { return entry.created; });
    try {
        if (cancel.isCancelled())
            throw WorkspaceError(cancelled);
        // The one transaction writes every record with its summary, search texts and revisions,
        // its pages kept in memory up to a bound.
        database->withPageCache(restoreCacheKiB, [&] {
            workspace.withChanges([&] {
                writeRecords(workspace, *database, backup, reviewed, placed, mediaAdded);
                if (cancel.isCancelled())
                    throw WorkspaceError(cancelled);
                flushing.waitForFinished();
                if (const std::exception_ptr failure = flushing.result())
                    std::rethrow_exception(failure);
            });
        });
    } catch (...) {
        // Nothing is removed while it is still being flushed.
        flushing.waitForFinished();
        for (const Placed& entry : placed) {
            if (entry.created)
                ::unlink(QFile::encodeName(entry.path).constData());
        }
        throw;
    }

    workspace.reload();
    for (auto it = backup.records.crbegin(); it != backup.records.crend(); ++it) {
        if (it->kind == RecordKind::project) {
            if (workspace.settings().value(QLatin1String("selectedProjectID")).toString() != it->id())
                workspace.selectProject(it->id());
            break;
        }
    }
}

} // namespace quillmere::restore
