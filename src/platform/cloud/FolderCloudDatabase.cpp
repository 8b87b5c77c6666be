/*
 * Keeps records as JSON files on the local disk, one folder per zone and one file per record, each
 * named by a hash of its name. lock has to come first: it makes the folders private, waits for the
 * lock file and finishes a journal left by an interrupted commit, so that what runs before unlock
 * sees settled files. commit stages new contents beside the old, journals a request that is not
 * exactly one change, and only then renames and deletes. Failures leave as CloudError.
 */
#include "platform/cloud/FolderCloudDatabase.h"

#include "base/Json.h"
#include "base/PosixFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

// 8 MiB, the most readPrivateFile takes from one file, so that a wrong or runaway file cannot fill
// memory.
constexpr qint64 kRecordFileLimit = 8 * 1024 * 1024;
const QString kJournal = QStringLiteral("journal");

[[noreturn]] void fail(const QString& sentence) { throw CloudError(CloudErrorCode::internalError, sentence); }

// A store that is not private to this user is refused, never used: callers tell this apart from a
// failed write, since nothing of such a store can be trusted.
[[noreturn]] void refuse(const QString& sentence) { throw CloudError(CloudErrorCode::permissionFailure, sentence); }

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Always 64 lower-case hex digits, so a name with slashes, dots or great length still becomes one
// valid path component. It cannot be turned back, which is why encodeRecord stores the names
// inside the file as well.
QString hashName(const QString& name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Makes `path` a private folder of ours: created 0700, never a link, never someone else's, never
// one that others may write to.
void ensurePrivateFolder(const QString& path)
{
    // mkdir makes one level only, so the parent must exist already. An existing path is no error
    // here; it goes on to the checks below.
    const QByteArray name = native(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("The companion store folder could not be created: %1.").arg(systemReason()));
    // lstat looks at the path itself, so a link to a folder fails the directory test instead of
    // being followed.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        fail(QStringLiteral("The companion store folder could not be opened: %1.").arg(systemReason()));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        refuse(QStringLiteral("The companion store folder is not a private folder of this user."));
    // A folder others may write to could have been changed under us: refused, never quietly
    // taken over by tightening its mode.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refuse(QStringLiteral("The companion store folder can be changed by other users, so Quillmere will not use it."));
    // Only folders that others could read or enter get this far: 0755 is tightened to 0700, while
    // 0775 was refused above for its group write bit.
    if ((info.st_mode & 0777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        fail(QStringLiteral("The companion store folder could not be made private: %1.").arg(systemReason()));
}

// A rename or deletion is an entry in its folder, so the folder itself has to be synced for the
// change to outlast a power cut. This is best effort: failures are not reported.
void syncFolder(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Truncates in place, so a stop half-way leaves a partial file; callers therefore write to a
// ".new" or ".staged" name and rename it afterwards. The mode given to open counts only when the
// file is created, so fchmod sets it on a leftover one too. The contents are synced before
// returning, so that a later rename never puts unsynced data under the final name.
void writePrivateFile(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fail(QStringLiteral("The companion store could not be written: %1.").arg(systemReason()));
    if (!posix::writeAll(fd, bytes)) {
        // Taken before close, which may change errno.
        const QString reason = systemReason();
        ::close(fd);
        fail(QStringLiteral("The companion store could not be written: %1.").arg(reason));
    }
    ::fchmod(fd, 0600);
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced)
        fail(QStringLiteral("The companion store could not be written: %1.").arg(systemReason()));
}

// Nothing when the file does not exist.
std::optional<QByteArray> readPrivateFile(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(QStringLiteral("The companion store could not be read: %1.").arg(systemReason()));
    }
    struct stat info {};
    // Checked on the open descriptor, not the path, so the file examined is the very one read
    // below. Being readable by others is accepted; being writable by them is not.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        refuse(QStringLiteral("A file of the companion store is not private to this user."));
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const QString reason = systemReason();
            ::close(fd);
            fail(QStringLiteral("The companion store could not be read: %1.").arg(reason));
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        // Tested after each piece, so at most one 64 KiB buffer beyond the limit is ever held; a
        // file of exactly 8388608 bytes still passes.
        if (bytes.size() > kRecordFileLimit) {
            ::close(fd);
            fail(QStringLiteral("A file of the companion store is too large to be a record."));
        }
    }
    ::close(fd);
    return bytes;
}

// rename replaces an existing target in one step, so a reader finds either the old file or the new
// one. A missing source is an error, which recoverJournal has to allow for.
void renameFile(const QString& from, const QString& to)
{
    if (::rename(native(from).constData(), native(to).constData()) != 0)
        fail(QStringLiteral("The companion store could not be written: %1.").arg(systemReason()));
}

// A file that is already gone counts as removed, so recovery can repeat a removal that was done
// before the interruption.
void removeFile(const QString& path)
{
    if (::unlink(native(path).constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("The companion store could not be changed: %1.").arg(systemReason()));
}

// Wraps each value in an object whose single key names its type, so that decodeRecord restores the
// same type: the double 2.0 comes back as a double, not as an integer.
QJsonObject encodeField(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return {{QStringLiteral("bytes"), QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QString:
        return {{QStringLiteral("string"), value.toString()}};
    case QMetaType::Double:
        return {{QStringLiteral("double"), value.toDouble()}};
    default:
        // Integers are stored as decimal text, because a JSON number read as a double is exact
        // only up to 2^53: 9007199254740993 could come back as 9007199254740992.
        return {{QStringLiteral("integer"), QString::number(value.toLongLong())}};
    }
}

QByteArray encodeRecord(const CloudRecord& record)
{
    QJsonObject fields;
    for (auto it = record.fields.cbegin(); it != record.fields.cend(); ++it)
        fields.insert(it.key(), encodeField(it.value()));
    return json::write(QJsonObject{{QStringLiteral("recordName"), record.recordID.recordName},
                                   {QStringLiteral("zoneName"), record.recordID.zoneID.zoneName},
                                   {QStringLiteral("recordType"), record.recordType},
                                   {QStringLiteral("changeTag"), record.changeTag.value_or(QString())},
                                   {QStringLiteral("fields"), fields}});
}

// The id comes from the caller and is compared with the names in the file, so a file lying under
// the wrong hash is reported as damaged. The owner name is not stored and is taken from the id
// unchecked.
CloudRecord decodeRecord(const QByteArray& bytes, const CloudRecordID& id)
{
    const std::optional<QJsonObject> object = json::parseObject(bytes);
    if (!object || object->value(QStringLiteral("recordName")).toString() != id.recordName
        || object->value(QStringLiteral("zoneName")).toString() != id.zoneID.zoneName)
        fail(QStringLiteral("A record file of the companion store is damaged."));
    CloudRecord record(object->value(QStringLiteral("recordType")).toString(), id);
    // Set even when the stored text is empty, so a record that was read always has a tag, unlike
    // one made in memory.
    record.changeTag = object->value(QStringLiteral("changeTag")).toString();
    const QJsonObject fields = object->value(QStringLiteral("fields")).toObject();
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        const QJsonObject field = it.value().toObject();
        if (field.contains(QStringLiteral("bytes"))) {
            // The aborting option matters: by default Qt skips invalid characters, and a damaged
            // field would decode to different bytes without an error.
            auto decoded = QByteArray::fromBase64Encoding(field.value(QStringLiteral("bytes")).toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                fail(QStringLiteral("A record file of the companion store is damaged."));
            record.fields.insert(it.key(), *decoded);
        } else if (field.contains(QStringLiteral("string"))) {
            record.fields.insert(it.key(), field.value(QStringLiteral("string")).toString());
        } else if (field.contains(QStringLiteral("double"))) {
            record.fields.insert(it.key(), field.value(QStringLiteral("double")).toDouble());
        } else {
            record.fields.insert(it.key(), field.value(QStringLiteral("integer")).toString().toLongLong());
        }
    }
    return record;
}

} // namespace

// Touches nothing on disk; folders are made in lock. Cleaning the path drops a trailing slash and
// any ".." parts, which the prefix test in recoverJournal and the parent lookup in lock rely on.
FolderCloudDatabase::FolderCloudDatabase(QString folder, std::shared_ptr<const WallClock> clock)
    : LocalCloudDatabase(std::move(clock))
    , m_root(QDir::cleanPath(folder))
{
}

// Closing the descriptor also gives up a lock that is still held.
FolderCloudDatabase::~FolderCloudDatabase()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString FolderCloudDatabase::defaultFolder(const QString& containerID)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(QStringLiteral("Quillmere Companion Store/") + containerID);
}

// Must be paired with unlock and not nested: a second call would open the lock file anew and wait
// forever for the lock the first one holds. After an exception nothing is held.
void FolderCloudDatabase::lock()
{
    // The folder that holds the store is made private too, created 0700 whatever the umask.
    const QString parent = QFileInfo(m_root).path();
    // Only the levels above the store's parent are made with ordinary permissions; the next three
    // are made private from the outside in, since each needs the one before it.
    if (!QDir().mkpath(QFileInfo(parent).path()))
        fail(QStringLiteral("The companion store folder could not be created."));
    ensurePrivateFolder(parent);
    ensurePrivateFolder(m_root);
    ensurePrivateFolder(m_root + QStringLiteral("/zones"));
    m_lockFd = ::open(native(m_root + QStringLiteral("/.lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0)
        fail(QStringLiteral("The companion store could not be locked: %1.").arg(systemReason()));
    // Blocks until the current holder lets go; a signal merely restarts the wait.
    while (::flock(m_lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const QString reason = systemReason();
            ::close(m_lockFd);
            m_lockFd = -1;
            fail(QStringLiteral("The companion store could not be locked: %1.").arg(reason));
        }
    }
    try {
        // Runs under the lock and before any record is read, so a half-applied request from an
        // earlier process is completed before anyone can see it.
        recoverJournal();
    } catch (...) {
        unlock();
        throw;
    }
}

// Does nothing when no lock is held. Resetting the descriptor keeps the destructor from closing
// the same number twice.
void FolderCloudDatabase::unlock()
{
    if (m_lockFd < 0)
        return;
    ::flock(m_lockFd, LOCK_UN);
    ::close(m_lockFd);
    m_lockFd = -1;
}

// Creates the account's name on first use and returns the same one from then on. A file that is
// empty or holds only white space counts as missing and is replaced.
QString FolderCloudDatabase::storedUserRecordName()
{
    const QString path = m_root + QStringLiteral("/account");
    if (std::optional<QByteArray> stored = readPrivateFile(path)) {
        const QString name = QString::fromUtf8(stored->trimmed());
        if (!name.isEmpty())
            return name;
    }
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    QString name = QStringLiteral("_");
    // Each word is padded to eight hex digits, so 0x2a becomes 0000002a and the name always has 33
    // characters: the underscore and 4 × 8 digits.
    for (quint32 word : random)
        name += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    writePrivateFile(path + QStringLiteral(".new"), name.toUtf8());
    renameFile(path + QStringLiteral(".new"), path);
    return name;
}

QString FolderCloudDatabase::zonePath(const CloudZoneID& zone) const
{
    return m_root + QStringLiteral("/zones/") + hashName(zone.zoneName);
}

QString FolderCloudDatabase::recordPath(const CloudRecordID& id) const
{
    return zonePath(id.zoneID) + QLatin1Char('/') + hashName(id.recordName) + QStringLiteral(".record");
}

// The default zone exists even without a folder; commit makes that folder at the first write. For
// other zones a link in place of the folder does not count.
bool FolderCloudDatabase::hasZone(const CloudZoneID& zone)
{
    if (zone.isDefault())
        return true;
    struct stat info {};
    return ::lstat(native(zonePath(zone)).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void FolderCloudDatabase::addZone(const CloudZoneID& zone)
{
    ensurePrivateFolder(zonePath(zone));
    syncFolder(m_root + QStringLiteral("/zones"));
}

void FolderCloudDatabase::removeZone(const CloudZoneID& zone)
{
    // Out of sight in one step, then removed.
    const QString doomed = m_root + QStringLiteral("/zones/removed-") + hashName(zone.zoneName)
        + QString::number(QRandomGenerator::system()->generate64(), 16);
    renameFile(zonePath(zone), doomed);
    syncFolder(m_root + QStringLiteral("/zones"));
    QDir(doomed).removeRecursively();
}

std::optional<CloudRecord> FolderCloudDatabase::read(const CloudRecordID& id)
{
    std::optional<QByteArray> bytes = readPrivateFile(recordPath(id));
    if (!bytes)
        return std::nullopt;
    return decodeRecord(*bytes, id);
}

// Applies the whole request, or leaves a journal from which the next lock completes it. Zones
// other than the default must exist already. A record may appear only once in writes: two would
// share one staged file, and the second rename would find it gone.
void FolderCloudDatabase::commit(const QList<CloudRecord>& writes, const QList<CloudRecordID>& removals)
{
    QList<std::pair<QString, QString>> renames;
    for (const CloudRecord& record : writes) {
        const QString final = recordPath(record.recordID);
        if (record.recordID.zoneID.isDefault())
            ensurePrivateFolder(zonePath(record.recordID.zoneID));
        // Every new content is complete and synced under its staged name before anything is
        // replaced. If the process stops here, the old records still stand; read never looks at
        // staged files, and a later write of the same record overwrites them.
        writePrivateFile(final + QStringLiteral(".staged"), encodeRecord(record));
        renames.append({final + QStringLiteral(".staged"), final});
    }
    QStringList removed;
    for (const CloudRecordID& id : removals)
        removed.append(recordPath(id));

    // One rename or one unlink is already all or nothing, so it needs no journal. Two writes and
    // one removal make 3 changes and do.
    const bool single = renames.size() + removed.size() == 1;
    if (!single) {
        // The journal makes the request all or nothing: once it is in place, recovery finishes
        // the renames and removals even if this process stops half-way.
        QJsonArray renameList;
        // Paths are stored relative to the root, so a journal still applies if the store's folder
        // has been moved.
        for (const auto& [from, to] : renames)
            renameList.append(QJsonArray{QDir(m_root).relativeFilePath(from), QDir(m_root).relativeFilePath(to)});
        QJsonArray removeList;
        for (const QString& path : removed)
            removeList.append(QDir(m_root).relativeFilePath(path));
        const QString journal = m_root + QLatin1Char('/') + kJournal;
        writePrivateFile(journal + QStringLiteral(".new"),
                         json::write(QJsonObject{{QStringLiteral("renames"), renameList},
                                                 {QStringLiteral("removes"), removeList}}));
        // From this rename on the request counts as decided: before it recovery finds no journal
        // and the old records remain, after it recovery carries the request through.
        renameFile(journal + QStringLiteral(".new"), journal);
        syncFolder(m_root);
    }
    for (const auto& [from, to] : renames)
        renameFile(from, to);
    for (const QString& path : removed)
        removeFile(path);
    // A set, so a zone with many changed records is synced once.
    QSet<QString> folders;
    for (const auto& [from, to] : renames)
        folders.insert(QFileInfo(to).path());
    for (const QString& path : removed)
        folders.insert(QFileInfo(path).path());
    for (const QString& folder : folders)
        syncFolder(folder);
    // Goes last, after the folders are synced; removed earlier, a power cut could lose some of the
    // renames with nothing left to repeat them.
    if (!single)
        removeFile(m_root + QLatin1Char('/') + kJournal);
}

// Replays a journal from the start, whatever part of it was already done, and so may itself be
// interrupted and run again. On a failure the journal stays, and the next lock tries once more.
void FolderCloudDatabase::recoverJournal()
{
    const QString journal = m_root + QLatin1Char('/') + kJournal;
    const std::optional<QByteArray> bytes = readPrivateFile(journal);
    if (!bytes)
        return;
    const std::optional<QJsonObject> object = json::parseObject(*bytes);
    if (!object)
        fail(QStringLiteral("The companion store journal is damaged."));
    // Paths come from our own journal, but are still held inside the zones folder.
    auto inside = [&](const QString& relative) {
        // Cleaning comes before the test so that ".." cannot slip past it: with the root /a/b,
        // "zones/../../x" becomes /a/x and is rejected.
        const QString path = QDir::cleanPath(m_root + QLatin1Char('/') + relative);
        if (!path.startsWith(m_root + QStringLiteral("/zones/")))
            fail(QStringLiteral("The companion store journal is damaged."));
        return path;
    };
    for (const QJsonValue& entry : object->value(QStringLiteral("renames")).toArray()) {
        const QJsonArray pair = entry.toArray();
        const QString from = inside(pair.at(0).toString());
        const QString to = inside(pair.at(1).toString());
        // A staged file that no longer exists was renamed before the interruption, so its step is
        // skipped rather than reported.
        if (QFileInfo::exists(from))
            renameFile(from, to);
    }
    for (const QJsonValue& entry : object->value(QStringLiteral("removes")).toArray())
        removeFile(inside(entry.toString()));
    syncFolder(m_root);
    removeFile(journal);
}

} // namespace quillmere
