#pragma once
// ZIP files through libarchive, and nothing else touches them. Writing stores prepared files as
// uncompressed entries (name, size, regular file, 0600) into a new archive created exclusively,
// never through a link. Reading is for archives nobody vouches for: only the names and sizes the
// caller's rules accept pass, only regular, unencrypted, unlinked entries, each once, and each is
// copied out under a file name made of its position alone, so that no entry name ever becomes a
// path. Data is streamed a megabyte at a time both ways, and hashed (SHA-256) as it streams past,
// so a caller never reads an entry a second time to learn its digest. Every failure is one
// sentence (an Error): this file's own, or libarchive's text.

#include "base/PosixFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace quillmere::zip_archive {

// One entry to write: its name inside the archive, the file its bytes come from, and the number
// of bytes that file must hold (written into the entry's header before its data).
struct FileEntry {
    QString path;
    QString file;
    qint64 size = 0;
};

// What a reader accepts; sizes are the entries' declared sizes, taken as unsigned.
struct ReadRules {
    // Whether an entry name is acceptable (the whole name).
    std::function<bool(const QString& name)> acceptsName;
    // The most entries an archive may hold.
    qsizetype maxEntries = 0;
    // The largest declared size of an entry of this name.
    std::function<quint64(const QString& name)> maxSize;
    // The largest sum of the declared sizes of all entries.
    quint64 maxTotal = 0;
};

// Called after each piece copied out of an archive with the bytes of entry data copied so far; it
// may throw to stop the reading (a cancelled restore).
using PieceRead = std::function<void(quint64 copied)>;

// The pieces data is copied in.
inline constexpr qint64 pieceSize = 1024 * 1024;

// Called after each piece is written with the bytes of entry data written so far; it may throw to
// stop the writing (a cancelled backup).
using PieceWritten = std::function<void(qint64 written)>;

// What was stored for one file: the SHA-256 (32 bytes) of its bytes, and the identity of the file
// as it was after its last byte was read, so that a caller can tell whether it changed since an
// earlier look.
struct StoredFile {
    QByteArray sha256;
    posix::FileIdentity identity;
};

// Writes `files`, in order, into a new archive at `archivePath`. Nothing may exist at that path,
// not even a link. A partly written archive is left for the caller to delete. Returns the SHA-256
// (32 bytes) of the bytes stored for each file, in order.
QList<QByteArray> write(const QString& archivePath, const QList<FileEntry>& files, const PieceWritten& pieceWritten = {});
// The same into `archive`, a new, empty file the caller created and keeps open (and may hold a
// lock on). The archive's data is handed to the system as it is written.
QList<QByteArray> write(int archive, const QList<FileEntry>& files, const PieceWritten& pieceWritten = {});
// The same, with what was stored for each file.
QList<StoredFile> writeFiles(int archive, const QList<FileEntry>& files, const PieceWritten& pieceWritten = {});

// Rewrites bytes of the first entry's data in the finished archive `archive` (as `write` made it):
// each replacement puts its bytes at its offset into the entry's data, within the entry. The
// entry's CRC-32 in its data descriptor and its central directory header is set to that of the
// new data, so that the archive reads back as if those bytes had been written in the first place.
// Lets a writer put first a file whose contents depend on the entries after it, without reading
// those twice.
struct Replacement {
    qint64 offset = 0;
    QByteArray bytes;
};
void amendFirstEntry(int archive, const QList<Replacement>& replacements);

// One extracted entry: its copy's path, the SHA-256 (32 bytes) and number of the bytes copied, and
// the copy's identity as it was closed, so that a later reader can tell it is untouched without
// reading it again.
struct StagedEntry {
    QString file;
    QByteArray sha256;
    quint64 size = 0;
    posix::FileIdentity identity;
};

// Whether to copy out an entry of this name and declared size (every entry has passed the rules);
// it may throw to stop the reading before a byte of the entry is written.
using Wanted = std::function<bool(const QString& name, quint64 size)>;

// Copies every entry of the archive into the existing, empty `folder` as "0", "1", … (its position
// in the archive); returns each entry's name with its copy's path. Files copied before a failure
// stay in the folder for the caller to delete.
QHash<QString, QString> extract(const QString& archivePath, const QString& folder, const ReadRules& rules);
// The same, with each entry's digest and the identity of its copy, for the entries `wanted` takes
// (all when it is empty); every entry is still checked against the rules. The system is asked to
// start writing each copy to the disk as soon as it is complete.
QHash<QString, StagedEntry> extractEntries(const QString& archivePath, const QString& folder, const ReadRules& rules,
                                           const PieceRead& pieceRead = {}, const Wanted& wanted = {});

} // namespace quillmere::zip_archive
