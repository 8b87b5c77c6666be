#pragma once
// Reading a file an agent names. The path is resolved first, must name a regular file and is
// opened without following a link and without waiting, so a FIFO, a device or /dev/stdin is refused
// at once rather than hanging the server; the size is checked before anything is read.

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillmere::agents {

// The file's bytes; nothing when it is not a regular file or holds more than `maxBytes`. A path
// that cannot be resolved or opened throws WorkspaceError with the system's description.
std::optional<QByteArray> readAgentFile(const QString& path, qint64 maxBytes);

// The path with every link and dot resolved, for a service that opens the file without following
// a link; the path as given when it cannot be resolved, so the service reports it in its own words.
QString resolvedAgentPath(const QString& path);

} // namespace quillmere::agents
