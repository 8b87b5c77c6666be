#pragma once
// Streaming SHA-256 of a file, the one routine every caller hashes files with.

#include <QString>

namespace quillmere {

struct FileDigest {
    QString hash; // 64 lowercase hexadecimal digits
    qint64 size = 0;
};

// Blocking; callable from any thread. Throws WorkspaceError "This file exceeds the allowed size."
// when the file holds more than `limit` bytes, and a WorkspaceError when it cannot be read.
FileDigest fileDigest(const QString& path, qint64 limit);
// The same for a regular file this process holds open, read from its first byte without moving
// its offset; `name` names it in a failure.
FileDigest fileDigest(int descriptor, const QString& name, qint64 limit);

} // namespace quillmere
