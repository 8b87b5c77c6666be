/*
 * Resolves agent paths with realpath and reads them through posix::readRegularFile; a system error
 * throws when reading, but merely yields the unchanged path when resolving.
 */
#include "agents/AgentLocalFile.h"

#include "base/PosixFile.h"
#include "workspace/WorkspaceError.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quillmere::agents {
namespace {

// ENOENT, for example, reads "No such file or directory." in an English locale.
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
    // Passing the resolved name lets a symlinked path work although the open follows no link.
    const posix::RegularFile file = posix::readRegularFile(QByteArray(resolved), maxBytes);
    if (file.outcome == posix::RegularFile::Outcome::failed)
        systemFailure(file.error);
    // Neither failed nor read means refused, which is reported without throwing.
    if (file.outcome != posix::RegularFile::Outcome::read)
        return std::nullopt;
    return file.bytes;
}

} // namespace quillmere::agents
