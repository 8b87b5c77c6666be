#include "backup/WorkingFiles.h"

#include "base/Json.h"
#include "workspace/WorkspaceError.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::working {

namespace {

using posix::Descriptor;

// Attempts at a fresh name when a clean-up in another process took the one just made.
constexpr int attempts = 5;

const QString uuidPattern = QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Whether the lock on `fd` was taken and `path` still names that very item: a clean-up elsewhere
// may have removed the name between its creation and the lock.
bool lockedAndStillNamed(int fd, const QByteArray& path)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

// The names directly inside the folder open at `fd` (which this takes), without "." and "..".
QStringList namesIn(int fd)
{
    QStringList names;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return names;
    }
    while (const dirent* item = ::readdir(listing)) {
        const QString name = QFile::decodeName(item->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    ::closedir(listing);
    return names;
}

QStringList namesIn(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? QStringList() : namesIn(fd);
}

// The item at `path`, opened without following a link and locked without waiting, when it is a
// folder (or a regular file) of this user that no process holds.
std::unique_ptr<Descriptor> abandoned(const QString& path, bool folder)
{
    const QByteArray native = QFile::encodeName(path);
    auto item = std::make_unique<Descriptor>(::open(
        native.constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK | O_NOCTTY) | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (item->fd < 0 || ::fstat(item->fd, &info) != 0 || info.st_uid != ::geteuid()
        || (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)))
        return nullptr;
    if (!lockedAndStillNamed(item->fd, native))
        return nullptr;
    return item;
}

// A file of the workspace's media folders as a restore names it: an image by the UUID form of its
// digest, a video by its whole digest, each with an extension.
bool isPlacedName(const QString& name, bool image)
{
    static const QRegularExpression imageName(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.[^./]+$"));
    static const QRegularExpression videoName(QStringLiteral("^[0-9a-f]{64}\\.[^./]+$"));
    return (image ? imageName : videoName).match(name).hasMatch();
}

struct Inode {
    dev_t device;
    ino_t inode;
    bool operator==(const Inode&) const = default;
};
size_t qHash(const Inode& key, size_t seed = 0) { return qHashMulti(seed, quint64(key.device), quint64(key.inode)); }

} // namespace

Folder makeFolder(const QString& parent, QLatin1StringView prefix, const QString& failure)
{
    for (int attempt = 0;; ++attempt) {
        const QString path = QDir(parent).filePath(QString(prefix) + newUuid());
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) != 0 || ::chmod(native.constData(), 0700) != 0)
            throw WorkspaceError(failure.arg(QDir::toNativeSeparators(parent), QString::fromLocal8Bit(std::strerror(errno))));
        auto hold = std::make_shared<Descriptor>(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (hold->fd >= 0 && lockedAndStillNamed(hold->fd, native))
            return Folder{path, std::move(hold)};
        if (attempt + 1 == attempts)
            throw WorkspaceError(failure.arg(QDir::toNativeSeparators(parent), QStringLiteral("it was removed at once")));
    }
}

File makeFile(const QString& folder, QLatin1StringView prefix, QLatin1StringView suffix)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        File file{QDir(folder).filePath(QString(prefix) + newUuid() + QString(suffix)), nullptr};
        const QByteArray native = QFile::encodeName(file.path);
        file.descriptor = std::make_unique<Descriptor>(
            ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.descriptor->fd < 0)
            return file;
        if (lockedAndStillNamed(file.descriptor->fd, native))
            return file;
    }
    errno = EAGAIN;
    return File{};
}

Removed removeAbandoned(const QString& directory, const std::function<QList<WorkspaceRecord>()>& records)
{
    static const QRegularExpression workingFolder(QStringLiteral("^\\.(transfer|workspace-import)-%1$").arg(uuidPattern));
    static const QRegularExpression restoreCopy(QStringLiteral("^\\.restore-%1$").arg(uuidPattern));
    Removed removed;
    const QDir workspace(directory);

    // The files of abandoned folders, kept open by their locks until the media are checked.
    QSet<Inode> stagedFiles;
    std::vector<std::unique_ptr<Descriptor>> held;
    QStringList abandonedFolders;
    for (const QString& name : namesIn(directory)) {
        if (!workingFolder.match(name).hasMatch())
            continue;
        std::unique_ptr<Descriptor> folder = abandoned(workspace.filePath(name), true);
        if (!folder)
            continue;
        const int listing = ::openat(folder->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const QString& file : listing < 0 ? QStringList() : namesIn(listing)) {
            struct stat info {};
            if (::fstatat(folder->fd, QFile::encodeName(file).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(info.st_mode) && info.st_nlink > 1)
                stagedFiles.insert(Inode{info.st_dev, info.st_ino});
        }
        abandonedFolders.append(workspace.filePath(name));
        held.push_back(std::move(folder));
    }

    // Media placed from an abandoned staging folder, and copies a restore left half made.
    QStringList placed;
    for (const bool image : {true, false}) {
        const QString media = workspace.filePath(image ? QStringLiteral("images") : QStringLiteral("videos"));
        for (const QString& name : namesIn(media)) {
            const QString path = QDir(media).filePath(name);
            if (restoreCopy.match(name).hasMatch()) {
                if (abandoned(path, false) && ::unlink(QFile::encodeName(path).constData()) == 0)
                    ++removed.files;
                continue;
            }
            struct stat info {};
            if (!stagedFiles.isEmpty() && isPlacedName(name, image)
                && ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)
                && info.st_uid == ::geteuid() && stagedFiles.contains(Inode{info.st_dev, info.st_ino}))
                placed.append(path);
        }
    }
    if (!placed.isEmpty()) {
        // A placed file any record names stays: the restore that placed it committed.
        QByteArray named;
        for (const WorkspaceRecord& record : records())
            named += json::write(record.fields.toObject());
        for (const QString& path : std::as_const(placed)) {
            const QByteArray name = QFile::encodeName(QDir(path).dirName());
            if (!named.contains(name) && ::unlink(QFile::encodeName(path).constData()) == 0)
                ++removed.media;
        }
    }

    for (const QString& folder : std::as_const(abandonedFolders)) {
        if (QDir(folder).removeRecursively())
            ++removed.folders;
    }
    return removed;
}

int removeAbandonedArchives(const QString& folder)
{
    static const QRegularExpression workingArchive(QStringLiteral("^\\.quillmere-%1\\.zip$").arg(uuidPattern));
    int removed = 0;
    for (const QString& name : namesIn(folder)) {
        const QString path = QDir(folder).filePath(name);
        if (workingArchive.match(name).hasMatch() && abandoned(path, false)
            && ::unlink(QFile::encodeName(path).constData()) == 0)
            ++removed;
    }
    return removed;
}

int removeAbandonedMigrations(const QString& folder)
{
    static const QRegularExpression migrationFolder(QStringLiteral("^\\.quillmere-migration-%1$").arg(uuidPattern));
    int removed = 0;
    for (const QString& name : namesIn(folder)) {
        const QString path = QDir(folder).filePath(name);
        if (migrationFolder.match(name).hasMatch() && abandoned(path, true) && QDir(path).removeRecursively())
            ++removed;
    }
    return removed;
}

} // namespace quillmere::working
