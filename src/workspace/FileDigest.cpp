#include "workspace/FileDigest.h"

#include "platform/crypto/Crypto.h"
#include "workspace/WorkspaceError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillmere {

namespace {

WorkspaceError readError(const QString& path)
{
    return WorkspaceError(QStringLiteral("Couldn’t read %1: %2.")
                              .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

FileDigest fileDigest(const QString& path, qint64 limit)
{
    // Opened without waiting, so a FIFO or a device named as a file is refused instead of blocking
    // until some writer comes; a regular file then reads as usual.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw readError(path);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw readError(path);
    if (!S_ISREG(info.st_mode))
        throw WorkspaceError(QStringLiteral("Couldn\u2019t read %1: it is not a regular file.").arg(path));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fileDigest(fd, path, limit);
}

FileDigest fileDigest(int descriptor, const QString& name, qint64 limit)
{
    constexpr qsizetype block = 1 << 20;
    std::vector<char> buffer(block);
    // OpenSSL's SHA-256 uses the processor's SHA instructions where it has them.
    crypto::Sha256 hash;
    qint64 count = 0;
    for (;;) {
        const ssize_t got = ::pread(descriptor, buffer.data(), block, off_t(count));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw readError(name);
        }
        if (got == 0)
            break;
        count += got;
        if (count > limit)
            throw WorkspaceError(QStringLiteral("This file exceeds the allowed size."));
        hash.add(QByteArrayView(buffer.data(), got));
    }
    return {QString::fromLatin1(hash.finish().toHex()), count};
}

} // namespace quillmere
