#include "agents/AgentLocalFile.h"

#include "workspace/WorkspaceError.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::agents {
namespace {

[[noreturn]] void systemFailure(int error) { throw WorkspaceError(QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.')); }

} // namespace

QString resolvedAgentPath(const QString& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        return path;
    return QFile::decodeName(resolved);
}

std::optional<QByteArray> readAgentFile(const QString& path, qint64 maxBytes)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved))
        systemFailure(errno);
    const int fd = ::open(resolved, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        systemFailure(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        systemFailure(errno);
    if (!S_ISREG(status.st_mode) || status.st_size > maxBytes)
        return std::nullopt;
    // Read one byte past the limit, so a file that grew after the check is still refused.
    QByteArray bytes;
    bytes.resize(qsizetype(maxBytes) + 1);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            systemFailure(errno);
        if (n == 0)
            break;
        filled += n;
    }
    if (filled > maxBytes)
        return std::nullopt;
    bytes.truncate(filled);
    return bytes;
}

} // namespace quillmere::agents
