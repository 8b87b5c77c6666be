#pragma once
// Small POSIX file routines shared by the layers: writing a whole buffer past short writes and
// interrupted calls, and taking a lock file.

#include <QByteArray>

namespace quillmere::posix {

// True when every byte was written; otherwise errno says why.
bool writeAll(int fd, const QByteArray& bytes);

// Opens `path` (created 0600 when missing, never through a symbolic link, closed on exec) and takes
// an exclusive flock on it without waiting; the system drops the lock when its holder ends in any
// way. The descriptor when taken; otherwise -1 with errno saying why (EWOULDBLOCK: held elsewhere).
int lockFile(const QByteArray& path);

} // namespace quillmere::posix
