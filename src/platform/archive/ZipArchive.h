#pragma once
// ZIP files through libarchive, and nothing else touches them. Writing stores prepared files as
// uncompressed entries (name, size, regular file, 0600) into a new archive created exclusively,
// never through a link. Reading is for archives nobody vouches for: only the names and sizes the
// caller's rules accept pass, only regular, unencrypted, unlinked entries, each once, and each is
// copied out under a file name made of its position alone, so that no entry name ever becomes a
// path. Data is streamed a megabyte at a time both ways. Every failure is one sentence (an Error):
// this file's own, or libarchive's text.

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

// The pieces data is copied in.
inline constexpr qint64 pieceSize = 1024 * 1024;

// Called after each piece is written with the bytes of entry data written so far; it may throw to
// stop the writing (a cancelled backup).
using PieceWritten = std::function<void(qint64 written)>;

// Writes `files`, in order, into a new archive at `archivePath`. Nothing may exist at that path,
// not even a link. A partly written archive is left for the caller to delete.
void write(const QString& archivePath, const QList<FileEntry>& files, const PieceWritten& pieceWritten = {});

// Copies every entry of the archive into the existing, empty `folder` as "0", "1", … in archive
// order; returns each entry's name with its copy's path. Files copied before a failure stay in
// the folder for the caller to delete.
QHash<QString, QString> extract(const QString& archivePath, const QString& folder, const ReadRules& rules);

} // namespace quillmere::zip_archive
