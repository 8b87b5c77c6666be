/*
 * Wraps the system calls for file identity, writing, locking, making folders and bounded reading,
 * so that callers get a plain result. The routines share no state and can be called in any order.
 * A failed call leaves its reason in errno, except that readRegularFile copies it into its result.
 */
#include "base/PosixFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::posix {

std::optional<FileIdentity> identityOf(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    const auto nanoseconds = [](const timespec& time) { return (long long)time.tv_sec * 1'000'000'000LL + time.tv_nsec; };
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        // A short write goes on where it stopped: if 4 of 10 bytes were taken, the next call
        // offers the 6 from offset 4.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

int lockFile(const QByteArray& path)
{
    // Closing on exec matters for the lock too: a started program that inherited the descriptor
    // would keep the lock after this process ended.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, which the caller needs from flock.
        const int reason = errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    return fd;
}

bool makeOwnerFolders(const QByteArray& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(path.constData(), &status) == 0)
        return !path.isEmpty() && S_ISDIR(status.st_mode);
    const qsizetype slash = path.lastIndexOf('/');
    // Parents come first: with only /a there, /a/b/c makes /a/b and then itself. A slash at
    // position 0 ends the recursion at the root.
    if (slash > 0 && !makeOwnerFolders(path.left(slash)))
        return false;
    // Another process may make the folder after the check above, so EEXIST passes here and the
    // last stat decides whether it is a folder.
    if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST)
        return false;
    // 0700 less whatever the umask also takes away: never more than the owner's.
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

RegularFile readRegularFile(const QByteArray& path, qint64 maxBytes)
{
    RegularFile result;
    // O_NONBLOCK keeps the open itself from waiting for a FIFO's writer, before the type can be
    // checked.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    // Asking the open descriptor, not the path, ensures that the file checked is the file read.
    if (::fstat(fd, &status) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(status.st_mode)) {
        result.outcome = RegularFile::Outcome::notRegular;
        return result;
    }
    if (status.st_size > maxBytes) {
        result.outcome = RegularFile::Outcome::tooLarge;
        return result;
    }
    // One byte past the bound is asked for, so a file that grew after the check is still refused.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (filled > maxBytes) {
                result.outcome = RegularFile::Outcome::tooLarge;
                return result;
            }
            // With a bound of 100 and a file first seen at 10 bytes, the buffer grows 11, 22, 44,
            // 88, 101; filling all 101 means too large.
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, qsizetype(maxBytes) + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = errno;
            return result;
        }
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    result.outcome = RegularFile::Outcome::read;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace quillmere::posix
