#include "platform/archive/ZipArchive.h"

#include "platform/archive/ArchiveLibrary.h"
#include "base/Error.h"
#include "base/PosixFile.h"
#include "platform/crypto/Crypto.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zlib.h>

namespace quillmere::zip_archive {

namespace {

const QString unsupportedEntry = QStringLiteral("The backup ZIP contains a duplicate or unsupported entry.");
const QString changedFile = QStringLiteral("A file changed during backup.");
const QString damagedArchive = QStringLiteral("The backup ZIP is damaged or incomplete.");

// The end records of a ZIP file. The end-of-central-directory record is the last one within the
// final 65,557 bytes (its 22 bytes and the longest comment), as libarchive's seekable reader finds
// it; a ZIP64 locator sits in the 20 bytes just before it and names the ZIP64 record's offset.
constexpr qint64 endRecordSize = 22;
constexpr qint64 endSearchSize = endRecordSize + 65535;
constexpr qint64 locatorSize = 20;
constexpr qint64 zip64RecordSize = 56;
// libarchive reads at most this much of a ZIP64 record.
constexpr qint64 zip64RecordLimit = 16384;
// The central directory bytes allowed for each entry the rules accept: a header (46 bytes), a name
// and the extra fields writers add, with room to spare.
constexpr quint64 directoryBytesPerEntry = 512;

quint16 le16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 le32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint64 le64(const char* p) { return qFromLittleEndian<quint64>(p); }

// Reads exactly `size` bytes at `offset`, past interrupted calls; false when they are not all there.
bool readAt(int fd, char* buffer, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t got = ::pread(fd, buffer, size_t(size), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffer += got;
        size -= got;
        offset += got;
    }
    return true;
}

// Refuses, before libarchive reads anything, an archive whose end records declare more entries or a
// larger central directory than `maxEntries` allow: libarchive's seekable reader loads the whole
// central directory into memory before the first entry reaches the reader's own count, so a
// hostile file of millions of tiny entries would cost several times its own size. Every record
// libarchive might use is checked: the end-of-central-directory record when its own checks would
// accept it, and the ZIP64 record whenever a locator names one. An archive without a usable end
// record is refused too, so that no file escapes the check.
void checkEndRecords(int fd, qint64 fileSize, qsizetype maxEntries)
{
    const quint64 directoryLimit = quint64(maxEntries) * directoryBytesPerEntry;
    const qint64 tail = std::min(fileSize, endSearchSize);
    QByteArray bytes(tail, Qt::Uninitialized);
    if (!readAt(fd, bytes.data(), tail, fileSize - tail))
        throw Error(damagedArchive);
    const char* p = bytes.constData();
    qint64 at = tail - endRecordSize;
    while (at >= 0 && std::memcmp(p + at, "PK\x05\x06", 4) != 0)
        --at;
    if (at < 0)
        throw Error(damagedArchive);
    const char* end = p + at;
    const qint64 endOffset = fileSize - tail + at;

    bool checked = false;
    // libarchive takes the record only as the first of a single volume, with its central directory
    // whole before the record; it then reads the directory from cd_size bytes before the record.
    const bool plainUsable = le16(end + 4) == 0 && le16(end + 6) == 0 && le16(end + 8) == le16(end + 10)
        && qint64(le32(end + 16)) + qint64(le32(end + 12)) <= endOffset;
    if (plainUsable) {
        if (le16(end + 10) > maxEntries || le32(end + 12) > directoryLimit)
            throw Error(unsupportedEntry);
        checked = true;
    }
    if (at >= locatorSize && std::memcmp(end - locatorSize, "PK\x06\x07", 4) == 0) {
        const quint64 recordOffset = le64(end - locatorSize + 8);
        char record[zip64RecordSize];
        if (recordOffset <= quint64(fileSize) && readAt(fd, record, zip64RecordSize, qint64(recordOffset))) {
            // libarchive reads the directory from the ZIP64 record's offset on, to the end records:
            // every byte from there to the end of the file may be a directory entry.
            const quint64 count = le64(record + 32);
            const quint64 size = le64(record + 40);
            const quint64 start = le64(record + 48);
            const quint64 span = start < quint64(fileSize) ? quint64(fileSize) - start : 0;
            if (count > quint64(maxEntries) || size > directoryLimit
                || span > directoryLimit + quint64(zip64RecordLimit + locatorSize + endSearchSize))
                throw Error(unsupportedEntry);
            checked = true;
        }
    }
    if (!checked)
        throw Error(damagedArchive);
}

// libarchive, loaded when first needed; an Error when it cannot be.
const ArchiveLibrary& libarchive()
{
    QString failure;
    if (const ArchiveLibrary* library = archiveLibrary(&failure))
        return *library;
    if (failure.endsWith(QLatin1Char('.')))
        failure.chop(1);
    throw Error(QStringLiteral("Quillmere could not load libarchive to read or write the backup ZIP (%1).").arg(failure));
}

// libarchive's text for the handle, else a sentence of ours.
[[noreturn]] void libraryError(archive* handle)
{
    const char* text = handle ? libarchive().archive_error_string(handle) : nullptr;
    throw Error(text && *text ? QString::fromUtf8(text) : QStringLiteral("Could not process the backup ZIP."));
}

// A file-system failure, with the file and the system's reason.
[[noreturn]] void fileError(const QString& action, const QString& path, int error)
{
    throw Error(QStringLiteral("Couldn\u2019t %1 %2: %3.").arg(action, QDir::toNativeSeparators(path),
                                                                 QString::fromLocal8Bit(std::strerror(error))));
}

struct WriteHandle {
    const ArchiveLibrary& library = libarchive();
    archive* handle = library.archive_write_new();
    ~WriteHandle()
    {
        if (handle)
            library.archive_write_free(handle);
    }
};

struct ReadHandle {
    const ArchiveLibrary& library = libarchive();
    archive* handle = library.archive_read_new();
    ~ReadHandle()
    {
        if (handle)
            library.archive_read_free(handle);
    }
};

// A descriptor closed on every path; an error while closing is ignored.
using posix::Descriptor;

struct EntryObject {
    const ArchiveLibrary& library = libarchive();
    archive_entry* entry = library.archive_entry_new();
    ~EntryObject()
    {
        if (entry)
            library.archive_entry_free(entry);
    }
};

// Reads up to `capacity` bytes, past interrupted calls; -1 with errno on failure.
qint64 readSome(int fd, char* buffer, qint64 capacity)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size_t(capacity));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// Asks the system to start writing the file's data so far to the disk, without waiting for it;
// a later fsync then finds most of it already written. Advice only: a failure changes nothing.
void startWriteback(int fd)
{
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

StoredFile writeEntry(archive* writer, const FileEntry& file, QByteArray& buffer, qint64& total, const PieceWritten& pieceWritten)
{
    EntryObject entry;
    if (!entry.entry)
        throw Error(QStringLiteral("Could not add a file to the backup."));
    const QByteArray name = file.path.toUtf8();
    libarchive().archive_entry_set_pathname(entry.entry, name.constData());
    libarchive().archive_entry_set_size(entry.entry, file.size);
    libarchive().archive_entry_set_filetype(entry.entry, AE_IFREG);
    libarchive().archive_entry_set_perm(entry.entry, 0600);
    if (libarchive().archive_write_header(writer, entry.entry) < ARCHIVE_OK)
        libraryError(writer);

    Descriptor source;
    // Only a regular file is stored, and never one reached through a final symbolic link.
    source.fd = ::open(QFile::encodeName(file.file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (source.fd < 0)
        fileError(QStringLiteral("open"), file.file, errno);
    struct stat info {};
    if (::fstat(source.fd, &info) != 0)
        fileError(QStringLiteral("read"), file.file, errno);
    if (!S_ISREG(info.st_mode))
        fileError(QStringLiteral("store"), file.file, EINVAL);
    ::fcntl(source.fd, F_SETFL, ::fcntl(source.fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    crypto::Sha256 digest;
    qint64 written = 0;
    for (;;) {
        const qint64 got = readSome(source.fd, buffer.data(), buffer.size());
        if (got < 0)
            fileError(QStringLiteral("read"), file.file, errno);
        if (got == 0)
            break;
        if (written + got > file.size)
            throw Error(changedFile);
        if (libarchive().archive_write_data(writer, buffer.constData(), size_t(got)) != got)
            libraryError(writer);
        digest.add(QByteArrayView(buffer.constData(), got));
        written += got;
        total += got;
        if (pieceWritten)
            pieceWritten(total);
    }
    if (written != file.size)
        throw Error(changedFile);
    const std::optional<posix::FileIdentity> identity = posix::identityOf(source.fd);
    if (!identity)
        fileError(QStringLiteral("read"), file.file, errno);
    return StoredFile{digest.finish(), *identity};
}

// Copies the current entry's data into a new file at `target`, holding it to `size` bytes.
StagedEntry readEntry(archive* reader, const QString& target, quint64 size, QByteArray& buffer, quint64& total,
                      const PieceRead& pieceRead)
{
    const QByteArray path = QFile::encodeName(target);
    ::unlink(path.constData());
    Descriptor staged;
    staged.fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (staged.fd < 0)
        throw Error(QStringLiteral("Could not stage a file from the backup."));
    crypto::Sha256 digest;
    quint64 copied = 0;
    for (;;) {
        const la_ssize_t got = libarchive().archive_read_data(reader, buffer.data(), size_t(buffer.size()));
        if (got < 0)
            libraryError(reader);
        if (got == 0)
            break;
        if (copied + quint64(got) > size)
            throw Error(QStringLiteral("A ZIP entry exceeded its declared size."));
        if (!posix::writeAll(staged.fd, QByteArray::fromRawData(buffer.constData(), qsizetype(got))))
            fileError(QStringLiteral("write"), target, errno);
        digest.add(QByteArrayView(buffer.constData(), qsizetype(got)));
        copied += quint64(got);
        total += quint64(got);
        if (pieceRead)
            pieceRead(total);
    }
    if (copied != size)
        throw Error(QStringLiteral("A ZIP entry is incomplete."));
    startWriteback(staged.fd);
    const std::optional<posix::FileIdentity> identity = posix::identityOf(staged.fd);
    if (!identity)
        fileError(QStringLiteral("write"), target, errno);
    const int fd = std::exchange(staged.fd, -1);
    if (::close(fd) != 0)
        fileError(QStringLiteral("write"), target, errno);
    return StagedEntry{target, digest.finish(), copied, *identity};
}

// The entry's name when it is there and valid UTF-8.
std::optional<QString> entryName(archive_entry* entry)
{
    const char* raw = entry ? libarchive().archive_entry_pathname(entry) : nullptr;
    if (!raw)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = decoder.decode(QByteArrayView(raw));
    if (decoder.hasError())
        return std::nullopt;
    return name;
}

} // namespace

QList<QByteArray> write(const QString& archivePath, const QList<FileEntry>& files, const PieceWritten& pieceWritten)
{
    // No file is made for an archive that could not be written.
    libarchive();
    Descriptor target;
    target.fd = ::open(QFile::encodeName(archivePath).constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target.fd < 0)
        throw Error(QStringLiteral("Couldn\u2019t create a private backup file at this destination."));
    return write(target.fd, files, pieceWritten);
}

QList<QByteArray> write(int archiveFile, const QList<FileEntry>& files, const PieceWritten& pieceWritten)
{
    QList<QByteArray> digests;
    for (const StoredFile& stored : writeFiles(archiveFile, files, pieceWritten))
        digests.append(stored.sha256);
    return digests;
}

QList<StoredFile> writeFiles(int archiveFile, const QList<FileEntry>& files, const PieceWritten& pieceWritten)
{
    WriteHandle writer;
    if (!writer.handle)
        throw Error(QStringLiteral("Could not create the backup ZIP."));
    if (libarchive().archive_write_set_format_zip(writer.handle) != ARCHIVE_OK
        || libarchive().archive_write_zip_set_compression_store(writer.handle) != ARCHIVE_OK
        // Names as UTF-8 with the flag that says so, whatever the locale.
        || libarchive().archive_write_set_option(writer.handle, "zip", "hdrcharset", "UTF-8") < ARCHIVE_OK)
        libraryError(writer.handle);
    // Each piece goes to the file as it comes, not in libarchive's default blocks of 10 KB.
    if (libarchive().archive_write_set_bytes_per_block(writer.handle, 0) != ARCHIVE_OK
        || libarchive().archive_write_open_fd(writer.handle, archiveFile) != ARCHIVE_OK)
        libraryError(writer.handle);

    QByteArray buffer(pieceSize, Qt::Uninitialized);
    qint64 total = 0;
    QList<StoredFile> stored;
    stored.reserve(files.size());
    for (const FileEntry& file : files) {
        stored.append(writeEntry(writer.handle, file, buffer, total, pieceWritten));
        startWriteback(archiveFile);
    }
    if (libarchive().archive_write_close(writer.handle) != ARCHIVE_OK)
        libraryError(writer.handle);
    return stored;
}

void amendFirstEntry(int archiveFile, const QList<Replacement>& replacements)
{
    // The archive is one this process has just written; anything else in its place is refused.
    const auto unexpected = [] { return Error(QStringLiteral("Could not process the backup ZIP.")); };
    const auto failedWrite = [](int reason) {
        return Error(QStringLiteral("Couldn\u2019t write the backup ZIP: %1.").arg(QString::fromLocal8Bit(std::strerror(reason))));
    };
    const auto writeAt = [&](const char* bytes, qint64 size, qint64 offset) {
        while (size > 0) {
            const ssize_t put = ::pwrite(archiveFile, bytes, size_t(size), off_t(offset));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                throw failedWrite(put < 0 ? errno : EIO);
            bytes += put;
            size -= put;
            offset += put;
        }
    };
    struct stat info {};
    if (::fstat(archiveFile, &info) != 0)
        throw failedWrite(errno);
    const qint64 fileSize = qint64(info.st_size);

    // The central directory's first header, found through the end records.
    const qint64 tail = std::min(fileSize, endSearchSize);
    QByteArray end(tail, Qt::Uninitialized);
    if (tail < endRecordSize || !readAt(archiveFile, end.data(), tail, fileSize - tail))
        throw unexpected();
    qint64 at = tail - endRecordSize;
    while (at >= 0 && std::memcmp(end.constData() + at, "PK\x05\x06", 4) != 0)
        --at;
    if (at < 0)
        throw unexpected();
    quint64 directory = le32(end.constData() + at + 16);
    if (directory == 0xFFFFFFFFu) {
        if (at < locatorSize || std::memcmp(end.constData() + at - locatorSize, "PK\x06\x07", 4) != 0)
            throw unexpected();
        char record[zip64RecordSize];
        const quint64 recordOffset = le64(end.constData() + at - locatorSize + 8);
        if (recordOffset > quint64(fileSize) || !readAt(archiveFile, record, zip64RecordSize, qint64(recordOffset))
            || std::memcmp(record, "PK\x06\x06", 4) != 0)
            throw unexpected();
        directory = le64(record + 48);
    }
    char central[46];
    char local[30];
    if (directory > quint64(fileSize) || !readAt(archiveFile, central, sizeof central, qint64(directory))
        || std::memcmp(central, "PK\x01\x02", 4) != 0 || le32(central + 42) != 0
        || !readAt(archiveFile, local, sizeof local, 0) || std::memcmp(local, "PK\x03\x04", 4) != 0
        || le16(local + 8) != 0 || le32(central + 20) != le32(central + 24) || le32(central + 24) == 0xFFFFFFFFu)
        throw unexpected();
    const qint64 size = le32(central + 24);
    const qint64 dataStart = 30 + qint64(le16(local + 26)) + qint64(le16(local + 28));
    // The CRC-32 a reader checks: the data descriptor's when the entry has one, else the local
    // header's; the central directory's must agree with it.
    qint64 crcAt = 14;
    if (le16(local + 6) & 0x0008) {
        char signature[4];
        if (!readAt(archiveFile, signature, 4, dataStart + size))
            throw unexpected();
        crcAt = dataStart + size + (std::memcmp(signature, "PK\x07\x08", 4) == 0 ? 4 : 0);
    }
    char former[4];
    if (!readAt(archiveFile, former, 4, crcAt) || le32(former) != le32(central + 16))
        throw unexpected();

    for (const Replacement& replacement : replacements) {
        if (replacement.offset < 0 || replacement.offset + replacement.bytes.size() > size)
            throw unexpected();
        writeAt(replacement.bytes.constData(), replacement.bytes.size(), dataStart + replacement.offset);
    }
    QByteArray buffer(std::min<qint64>(std::max<qint64>(size, 1), pieceSize), Qt::Uninitialized);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (qint64 done = 0; done < size;) {
        const qint64 piece = std::min<qint64>(buffer.size(), size - done);
        if (!readAt(archiveFile, buffer.data(), piece, dataStart + done))
            throw unexpected();
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buffer.constData()), uInt(piece));
        done += piece;
    }
    char value[4];
    qToLittleEndian<quint32>(quint32(crc), value);
    writeAt(value, 4, crcAt);
    writeAt(value, 4, qint64(directory) + 16);
}

QHash<QString, QString> extract(const QString& archivePath, const QString& folder, const ReadRules& rules)
{
    const QHash<QString, StagedEntry> entries = extractEntries(archivePath, folder, rules);
    QHash<QString, QString> files;
    files.reserve(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        files.insert(it.key(), it->file);
    return files;
}

QHash<QString, StagedEntry> extractEntries(const QString& archivePath, const QString& folder, const ReadRules& rules,
                                           const PieceRead& pieceRead, const Wanted& wanted)
{
    // The file is opened once: the end records are checked in the very file libarchive then reads,
    // and it is closed only after libarchive is done with it.
    Descriptor source;
    source.fd = ::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (source.fd < 0)
        fileError(QStringLiteral("open"), archivePath, errno);
    struct stat info {};
    if (::fstat(source.fd, &info) != 0)
        fileError(QStringLiteral("read"), archivePath, errno);
    if (!S_ISREG(info.st_mode))
        throw Error(damagedArchive);
    ::fcntl(source.fd, F_SETFL, ::fcntl(source.fd, F_GETFL) & ~O_NONBLOCK);
    checkEndRecords(source.fd, qint64(info.st_size), rules.maxEntries);
    ReadHandle reader;
    if (!reader.handle)
        throw Error(QStringLiteral("Could not open the backup ZIP."));
    if (libarchive().archive_read_support_format_zip(reader.handle) != ARCHIVE_OK
        || libarchive().archive_read_open_fd(reader.handle, source.fd, size_t(pieceSize)) != ARCHIVE_OK)
        libraryError(reader.handle);

    QHash<QString, StagedEntry> staged;
    QSet<QString> seen;
    quint64 total = 0;
    quint64 copied = 0;
    QByteArray buffer(pieceSize, Qt::Uninitialized);
    const QDir destination(folder);
    for (qsizetype position = 0;; ++position) {
        archive_entry* entry = nullptr;
        const int status = libarchive().archive_read_next_header(reader.handle, &entry);
        if (status == ARCHIVE_EOF)
            return staged;
        // A warning (a name the locale cannot convert) still gives the entry; its name is checked below.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            libraryError(reader.handle);

        const std::optional<QString> name = entryName(entry);
        const bool acceptable = name && rules.acceptsName && rules.acceptsName(*name) && !seen.contains(*name)
            && seen.size() < rules.maxEntries && libarchive().archive_entry_filetype(entry) == AE_IFREG
            && libarchive().archive_entry_is_encrypted(entry) == 0 && libarchive().archive_entry_hardlink(entry) == nullptr;
        if (!acceptable)
            throw Error(unsupportedEntry);
        seen.insert(*name);

        const quint64 size = quint64(libarchive().archive_entry_size(entry));
        if (size > rules.maxSize(*name) || size > rules.maxTotal || total > rules.maxTotal - size)
            throw Error(QStringLiteral("A file in this backup exceeds the allowed size."));
        total += size;
        // An entry not wanted is passed over unread: the next header skips its data.
        if (wanted && !wanted(*name, size))
            continue;

        const QString file = destination.filePath(QString::number(position));
        staged.insert(*name, readEntry(reader.handle, file, size, buffer, copied, pieceRead));
    }
}

} // namespace quillmere::zip_archive
