#pragma once
// Small POSIX file routines shared by the layers: an owned descriptor, writing a whole buffer past short writes and
// interrupted calls, taking a lock file, and reading a file named from outside without
// following a link, waiting on a pipe or device, or holding more than a bound.

#include <QByteArray>

#include <optional>
#include <sys/types.h>
#include <unistd.h>

namespace quillmere::posix {

// An open file descriptor, closed when its holder goes; -1 holds none.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int descriptor)
        : fd(descriptor)
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// What tells one file's content from another without reading it: the file itself (device and
// inode), its size, and the times the system sets on every write or change of the file. Equal
// identities taken at two moments mean nothing wrote to the file in between.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedNanoseconds = 0;
    long long changedNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the open file `fd`; none when fstat fails (errno says why).
std::optional<FileIdentity> identityOf(int fd);

// True when every byte was written; otherwise errno says why.
bool writeAll(int fd, const QByteArray& bytes);

// Opens `path` (created 0600 when missing, never through a symbolic link, closed on exec) and takes
// an exclusive flock on it without waiting; the system drops the lock when its holder ends in any
// way. The descriptor when taken; otherwise -1 with errno saying why (EWOULDBLOCK: held elsewhere).
int lockFile(const QByteArray& path);

// Makes `path` and each missing folder above it, each 0700 whatever the umask; folders that exist
// are left as they are. True when `path` is a folder at the end.
bool makeOwnerFolders(const QByteArray& path);

// A whole regular file of at most `maxBytes`, read without following a final symbolic link and
// without ever blocking on a FIFO or device (which are refused before any read).
struct RegularFile {
    enum class Outcome { read, notRegular, tooLarge, failed };
    Outcome outcome = Outcome::failed;
    QByteArray bytes;
    // Set when failed: why, as errno.
    int error = 0;
};
RegularFile readRegularFile(const QByteArray& path, qint64 maxBytes);

} // namespace quillmere::posix
