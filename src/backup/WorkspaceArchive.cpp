#include "backup/WorkspaceArchive.h"

#include "backup/BackupZip.h"
#include "backup/WorkspaceArchiveFormat.h"
#include "base/Json.h"
#include "base/PosixFile.h"
#include "platform/crypto/Crypto.h"
#include "platform/archive/ZipArchive.h"
#include "workspace/FileDigest.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace quillmere::WorkspaceArchive {

namespace {

const QString notRegular = QStringLiteral("Backups require regular image and video files.");
const QString videoUnavailable = QStringLiteral("A saved video is unavailable.");
const QString videoChanged = QStringLiteral("A video changed after it was attached. Attach it again before backing up.");
const QString mediaChanged = QStringLiteral("A media file changed during backup. Try again.");
// How long before it is looked at a file's last change must lie for its identity (times, size,
// inode) to vouch for its bytes until it is stored: a file system's clock may advance only every
// few milliseconds, so a write in the same tick as the look could leave every time unchanged.
std::atomic<qint64> settledNanoseconds{2'000'000'000};
// The records sanitized and written at a time: enough for the threads, little beside the list.
constexpr qsizetype recordSlice = 512;

using posix::Descriptor;

[[noreturn]] void systemFailure(const QString& action, const QString& path, int reason)
{
    throw WorkspaceError(QStringLiteral("Couldn\u2019t %1 %2: %3.")
                             .arg(action, QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(reason))));
}

void checkCancel(const CancellationToken& cancel)
{
    if (cancel.isCancelled())
        throw WorkspaceError(QStringLiteral("The backup was cancelled."));
}

// A media folder of the workspace ("images" or "videos"), opened without following a link; -1
// with errno ENOENT when there is none.
int openMediaFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR))
        throw WorkspaceError(notRegular);
    if (fd < 0 && errno != ENOENT)
        systemFailure(QStringLiteral("open"), folder, errno);
    return fd;
}

// One media file to archive: the folder it lives in, its name there, and its manifest item. A
// file whose last change is well in the past is not read before it is stored: its identity as it
// was looked at vouches for it, and its digest is taken as it is stored (an image's manifest
// digest is then a stand-in until then, a video's the one its record keeps). A file changed just
// before is hashed first, as its identity cannot tell a change in the same tick.
struct MediaFile {
    QString folder;
    QString name;
    Media item;
    posix::FileIdentity identity;
    bool settled = false;
    QString path() const { return folder + QLatin1Char('/') + name; }
};

// The regular file `name` directly inside `folder` as it is now, where neither the folder nor the
// file may be a symbolic link, hashed unless it is settled; a missing file throws with errno
// ENOENT kept in the code.
struct LookedAt {
    posix::FileIdentity identity;
    std::optional<FileDigest> digest;
};
LookedAt lookAt(const QString& folder, const QString& name)
{
    Descriptor directory(openMediaFolder(folder));
    // No folder: its file is missing as much as one absent from the folder.
    if (directory.fd < 0)
        throw Error(QStringLiteral("Couldn\u2019t find %1.").arg(QDir::toNativeSeparators(folder)), ENOENT);
    const QString path = folder + QLatin1Char('/') + name;
    Descriptor file(::openat(directory.fd, QFile::encodeName(name).constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) {
        if (errno == ELOOP)
            throw WorkspaceError(notRegular);
        if (errno == ENOENT)
            throw Error(QStringLiteral("Couldn\u2019t find %1.").arg(QDir::toNativeSeparators(path)), ENOENT);
        systemFailure(QStringLiteral("open"), path, errno);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        systemFailure(QStringLiteral("read"), path, errno);
    if (!S_ISREG(info.st_mode))
        throw WorkspaceError(notRegular);
    const std::optional<posix::FileIdentity> identity = posix::identityOf(file.fd);
    if (!identity)
        systemFailure(QStringLiteral("read"), path, errno);
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (identity->changedNanoseconds < qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec - settledNanoseconds.load()) {
        if (identity->size > mediaFileLimit)
            throw WorkspaceError(QStringLiteral("This file exceeds the allowed size."));
        return {*identity, std::nullopt};
    }
    return {*identity, fileDigest(file.fd, path, mediaFileLimit)};
}

// The image files of the workspace: every direct item of "images" whose entry name is one an
// archive may hold, in the order the folder lists them.
QList<MediaFile> imageFiles(const QString& directory, const CancellationToken& cancel)
{
    const QString folder = QDir(directory).filePath(QStringLiteral("images"));
    const int fd = openMediaFolder(folder);
    if (fd < 0)
        return {};
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        const int reason = errno;
        ::close(fd);
        systemFailure(QStringLiteral("list"), folder, reason);
    }
    QStringList names;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(listing);
        if (!item)
            break;
        const QString name = QFile::decodeName(item->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    const int reason = errno;
    ::closedir(listing);
    if (reason != 0)
        systemFailure(QStringLiteral("list"), folder, reason);

    QList<MediaFile> files;
    for (const QString& name : names) {
        const QString entry = QStringLiteral("media/images/") + name;
        if (backup::isBackupEntryName(entry))
            files.append({folder, name, Media{MediaKind::image, name, std::nullopt, entry, 0, {}}, {}, false});
    }
    MediaFile* const found = files.data(); // detached once here, not in each worker
    inParallel(files.size(), [&](qsizetype i) {
        checkCancel(cancel);
        const LookedAt looked = lookAt(folder, found[i].name);
        found[i].identity = looked.identity;
        found[i].settled = !looked.digest;
        found[i].item.size = looked.identity.size;
        if (looked.digest)
            found[i].item.sha256 = looked.digest->hash;
    });
    return files;
}

// The stored file of a local video. The record's "path" may come from another computer or a
// copied workspace, so it only tells the extension: the bytes are those of the content-named
// file "<hash>.<extension>" in this workspace's "videos" folder.
MediaFile videoFile(const QString& directory, const WorkspaceRecord& record, qsizetype position)
{
    const QString hint = record.fields.value(QLatin1String("path")).toString();
    if (hint.isEmpty())
        throw recordFailure(videoUnavailable, record, position);
    const QString hash = record[QStringLiteral("hash")];
    const QJsonValue size = record.fields.value(RecordField::size);
    if (!isDigest(hash) || !size.isDouble())
        throw recordFailure(videoChanged, record, position);
    const QString extension = QFileInfo(hint).suffix().toLower();
    const QString folder = QDir(directory).filePath(QStringLiteral("videos"));
    MediaFile file{folder, hash + QLatin1Char('.') + extension, {}, {}, false};
    LookedAt looked;
    try {
        looked = lookAt(folder, file.name);
    } catch (const Error& error) {
        if (error.errorCode() == ENOENT)
            throw recordFailure(videoUnavailable, record, position);
        throw recordFailure(error.message(), record, position);
    }
    if ((looked.digest && looked.digest->hash != hash) || double(looked.identity.size) != size.toDouble())
        throw recordFailure(videoChanged, record, position);
    file.identity = looked.identity;
    file.settled = !looked.digest;
    file.item = Media{MediaKind::video, std::nullopt, record.id(),
                      QStringLiteral("media/videos/") + record.id() + QLatin1Char('.') + extension, looked.identity.size, hash};
    return file;
}

// Flushes a file or folder to the disk, so a rename that follows never exposes unwritten data.
void flush(const QString& path, int flags)
{
    Descriptor fd(::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC));
    if (fd.fd < 0 || ::fsync(fd.fd) != 0)
        systemFailure(QStringLiteral("save"), path, errno);
}

// Removes the working folder and the working archive however the export ends, each while its
// lock is still held.
struct ExportFiles {
    working::Folder staging;
    working::File archive;
    ~ExportFiles()
    {
        if (!archive.path.isEmpty())
            ::unlink(QFile::encodeName(archive.path).constData());
        if (!staging.path.isEmpty())
            QDir(staging.path).removeRecursively();
    }
};

} // namespace

void write(const QList<WorkspaceRecord>& records, const QJsonObject& preferences, const QString& directory,
           const QString& destination, const QDateTime& exportedAt, const std::optional<QString>& stagingParent, const CancellationToken& cancel,
           const Progress& progress)
{
    const QString target = QFileInfo(destination).absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    // What an export or restore killed earlier left behind goes first; a workspace's own staging
    // folders only when the workspace itself is exported.
    working::removeAbandonedArchives(folder);
    if (!stagingParent)
        working::removeAbandoned(directory, [&records] { return records; });

    ExportFiles working;
    working.staging = temporaryDirectory(stagingParent.value_or(directory));

    QList<WorkspaceRecord> kept;
    kept.reserve(records.size());
    for (const WorkspaceRecord& record : records) {
        if (record.kind == RecordKind::tiktokConsent)
            continue;
        kept.append(record);
        // A value left with the store is read here, on this thread, before the records are shared out.
        if (!kept.last().fields.holdsEveryValue())
            kept.last().fields = json::ObjectText(kept.last().fields.toObject());
    }
    // Sanitized and written as record items several at a time, from the last kept record to the
    // first, each item's text what json::write gives for it: streamed a slice at a time into the
    // working folder, so that the record list's text is never held whole, and spliced into
    // data.json once the media manifest that comes before it there is known.
    const qsizetype count = kept.size();
    const QString recordsPath = QDir(working.staging.path).filePath(QStringLiteral("records.part"));
    qint64 recordsSize = 0;
    {
        QFile part(recordsPath);
        if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw WorkspaceError(QStringLiteral("Couldn\u2019t write the backup data: %1.").arg(part.errorString()));
        const auto put = [&](QByteArrayView text) {
            if (part.write(text.data(), text.size()) != text.size())
                throw WorkspaceError(QStringLiteral("Couldn\u2019t write the backup data: %1.").arg(part.errorString()));
            recordsSize += text.size();
        };
        put("[");
        QList<QByteArray> items(std::min(count, recordSlice));
        QByteArray* const text = items.data(); // detached once here, not in each worker
        for (qsizetype first = 0; first < count; first += recordSlice) {
            const qsizetype slice = std::min(recordSlice, count - first);
            inParallel(slice, [&](qsizetype k) {
                const qsizetype i = count - 1 - (first + k);
                WorkspaceRecord out;
                try {
                    out = sanitized(kept.at(i));
                } catch (const WorkspaceError& error) {
                    throw recordFailure(error.message(), kept.at(i), i);
                }
                // What json::write gives for {"kind", "value"}, with the fields' compact text as
                // it stands rather than taken apart and written again.
                const QByteArray kind = json::write(QJsonArray{out.kind});
                const QByteArray value = out.fields.toJson();
                QByteArray item;
                item.reserve(kind.size() + value.size() + 18);
                item.append("{\"kind\":").append(kind.constData() + 1, kind.size() - 2).append(",\"value\":");
                text[k] = item.append(value).append('}');
            });
            for (qsizetype k = 0; k < slice; ++k) {
                if (first + k > 0)
                    put(",");
                put(text[k]);
                text[k] = QByteArray();
            }
        }
        put("]");
        if (!part.flush())
            throw WorkspaceError(QStringLiteral("Couldn\u2019t write the backup data: %1.").arg(part.errorString()));
    }
    // Sanitizing drops secret-named fields alone, and what the checks read (kinds, ids, projects,
    // images, videos, titles) is never secret-named: the kept records, in the order of the items,
    // are checked as their sanitized items would be.
    QList<WorkspaceRecord> itemOrder;
    itemOrder.reserve(count);
    for (auto it = kept.crbegin(); it != kept.crend(); ++it)
        itemOrder.append(*it);

    QJsonObject safe;
    for (auto it = preferences.begin(); it != preferences.end(); ++it) {
        if (isSafePreference(it.key()))
            safe.insert(it.key(), it.value());
    }
    const QJsonObject cleanPreferences = clean(safe).toObject();

    QList<MediaFile> files = imageFiles(directory, cancel);
    QList<qsizetype> videoRecords;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (kept[i].kind == RecordKind::localVideo)
            videoRecords.append(i);
    }
    QList<MediaFile> videos(videoRecords.size());
    MediaFile* const found = videos.data(); // detached once here, not in each worker
    inParallel(videoRecords.size(), [&](qsizetype n) {
        checkCancel(cancel);
        found[n] = videoFile(directory, kept.at(videoRecords.at(n)), videoRecords.at(n));
    });
    const qsizetype imageCount = files.size();
    files.append(videos);
    // A settled image's digest is taken as it is stored: until then its manifest item holds a
    // stand-in of a digest's form, one of its own, that data.json's text in the archive is
    // rewritten at afterwards.
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QHash<qsizetype, QByteArray> standIns;
    for (qsizetype i = 0; i < imageCount; ++i) {
        if (!files.at(i).settled)
            continue;
        crypto::Sha256 standIn;
        standIn.add(QByteArray(marker.toLatin1() + '/' + QByteArray::number(i)));
        const QByteArray text = standIn.finish().toHex();
        files[i].item.sha256 = QString::fromLatin1(text);
        standIns.insert(i, text);
    }
    QList<Media> manifest;
    manifest.reserve(files.size());
    for (const MediaFile& file : files)
        manifest.append(file.item);

    validate(itemOrder, manifest);
    itemOrder.clear();

    QJsonArray media;
    for (const Media& item : manifest)
        media.append(item.toJson());
    // The record items are spliced in as text where a one-off marker stands, so that data.json is
    // the bytes json::write would give for the whole object.
    QJsonObject data{{QStringLiteral("app"), QString(appName)},
                     {QStringLiteral("version"), formatVersion},
                     {QStringLiteral("exportedAt"), workspaceTimestamp(exportedAt)},
                     {QStringLiteral("records"), marker},
                     {QStringLiteral("preferences"), cleanPreferences},
                     {QStringLiteral("media"), media}};
    if (const QJsonValue theme = preferences.value(QLatin1String("theme")); isArchivedTheme(theme))
        data.insert(QStringLiteral("theme"), theme);
    // data.json: its own text around the records, which are copied in from the working folder.
    const QByteArray bytes = json::write(data);
    const QByteArray placeholder = "\"records\":\"" + marker.toLatin1() + '"';
    const qsizetype at = bytes.indexOf(placeholder);
    if (at < 0)
        throw WorkspaceError(QStringLiteral("Couldn\u2019t write the backup data."));
    const qsizetype keyEnd = at + qsizetype(sizeof("\"records\":") - 1);
    const qint64 dataSize = keyEnd + recordsSize + (bytes.size() - at - placeholder.size());
    if (dataSize > dataLimit)
        throw WorkspaceError(QStringLiteral("Workspace data exceeds the 100 MB backup limit."));
    // Where each stand-in digest lies in data.json: in the text before the records or after them.
    QHash<qsizetype, qint64> standInOffsets;
    for (auto it = standIns.cbegin(); it != standIns.cend(); ++it) {
        const QByteArray quoted = '"' + it.value() + '"';
        const qsizetype found = bytes.indexOf(quoted);
        if (found < 0 || bytes.lastIndexOf(quoted) != found)
            throw WorkspaceError(QStringLiteral("Couldn\u2019t write the backup data."));
        const qsizetype position = found + 1;
        standInOffsets.insert(it.key(), position < at ? qint64(position)
                                                      : keyEnd + recordsSize + (position - at - placeholder.size()));
    }

    const QString dataPath = QDir(working.staging.path).filePath(QString(dataEntry));
    {
        QFile dataFile(dataPath);
        QFile part(recordsPath);
        const auto failed = [&] {
            return WorkspaceError(QStringLiteral("Couldn\u2019t write the backup data: %1.")
                                      .arg(dataFile.error() != QFile::NoError ? dataFile.errorString() : part.errorString()));
        };
        if (!dataFile.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !part.open(QIODevice::ReadOnly)
            || dataFile.write(bytes.constData(), keyEnd) != keyEnd)
            throw failed();
        QByteArray buffer(zip_archive::pieceSize, Qt::Uninitialized);
        qint64 copied = 0;
        for (;;) {
            const qint64 got = part.read(buffer.data(), buffer.size());
            if (got < 0)
                throw failed();
            if (got == 0)
                break;
            if (dataFile.write(buffer.constData(), got) != got)
                throw failed();
            copied += got;
        }
        const qsizetype rest = bytes.size() - at - placeholder.size();
        if (copied != recordsSize || dataFile.write(bytes.constData() + at + placeholder.size(), rest) != rest
            || !dataFile.flush())
            throw failed();
    }
    QFile::remove(recordsPath);

    checkCancel(cancel);
    working.archive = working::makeFile(folder, QLatin1StringView(".quillmere-"), QLatin1StringView(".zip"));
    if (!working.archive.descriptor || working.archive.descriptor->fd < 0)
        throw WorkspaceError(QStringLiteral("Couldn\u2019t create a private backup file at this destination."));
    QList<zip_archive::FileEntry> entries{{QString(dataEntry), dataPath, dataSize}};
    for (const MediaFile& file : files)
        entries.append({file.item.entry, file.path(), file.item.size});
    qint64 totalBytes = 0;
    for (const zip_archive::FileEntry& entry : entries)
        totalBytes += entry.size;
    const QList<zip_archive::StoredFile> stored = zip_archive::writeFiles(working.archive.descriptor->fd, entries, [&](qint64 written) {
        checkCancel(cancel);
        if (progress && totalBytes > 0)
            progress(double(written) / double(totalBytes));
    });

    // The bytes the archive holds were hashed as they were stored. A file hashed before must have
    // given exactly those bytes, and a settled one must still be the file looked at (its bytes
    // then are the ones its size was taken from); a settled video must hash as its record says.
    // A settled image's digest goes into data.json in place of its stand-in.
    QList<zip_archive::Replacement> digests;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const MediaFile& file = files.at(i);
        const QByteArray digest = stored.at(i + 1).sha256.toHex();
        if (file.settled && stored.at(i + 1).identity != file.identity)
            throw WorkspaceError(mediaChanged);
        if (standIns.contains(i)) {
            digests.append(zip_archive::Replacement{standInOffsets.value(i), digest});
        } else if (QString::fromLatin1(digest) != file.item.sha256) {
            if (!file.settled)
                throw WorkspaceError(mediaChanged);
            const qsizetype position = videoRecords.at(i - imageCount);
            throw recordFailure(videoChanged, kept.at(position), position);
        }
    }
    if (!digests.isEmpty())
        zip_archive::amendFirstEntry(working.archive.descriptor->fd, digests);

    checkCancel(cancel);
    if (::fsync(working.archive.descriptor->fd) != 0)
        systemFailure(QStringLiteral("save"), working.archive.path, errno);
    if (std::rename(QFile::encodeName(working.archive.path).constData(), QFile::encodeName(target).constData()) != 0)
        systemFailure(QStringLiteral("save the backup as"), target, errno);
    working.archive.path.clear();
    flush(folder, O_RDONLY | O_DIRECTORY);
}

QCoro::Task<void> exportWorkspace(Workspace& workspace, QString destination, CancellationToken cancel, Progress progress)
{
    const std::shared_ptr<WorkspaceDatabase> database = workspace.database();
    if (!database || !workspace.directory())
        throw WorkspaceError(QStringLiteral("The workspace is unavailable."));
    WorkspaceDatabase::Snapshot snapshot = database->snapshot();
    // Values a list keeps with the store are read here, on the store's thread.
    for (WorkspaceRecord& record : snapshot.records) {
        if (!record.fields.holdsEveryValue())
            record.fields = json::ObjectText(record.fields.toObject());
    }
    auto job = [snapshot = std::move(snapshot), directory = *workspace.directory(), destination, cancel,
                exportedAt = workspace.now(), progress = std::move(progress)] {
        std::exception_ptr failure;
        try {
            write(snapshot.records, snapshot.settings, directory, destination, exportedAt, std::nullopt, cancel, progress);
        } catch (...) {
            failure = std::current_exception();
        }
        return failure;
    };
    QFuture<std::exception_ptr> running = QtConcurrent::run(std::move(job));
    const std::exception_ptr failure = co_await running;
    if (failure)
        std::rethrow_exception(failure);
}

void setSettledAge(qint64 nanoseconds)
{
    settledNanoseconds = nanoseconds;
}

QString proposedFileName(const QDateTime& now)
{
    return QStringLiteral("Quillmere-backup-") + now.toUTC().date().toString(QStringLiteral("yyyy-MM-dd"))
           + QStringLiteral(".zip");
}

} // namespace quillmere::WorkspaceArchive
