#include "workspace/WorkspaceLocation.h"

#include "workspace/WorkspaceError.h"

#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QtGlobal>

#include <cstdio>

namespace quillmere {

std::optional<QString> workspaceEnvironmentError()
{
    if (!qEnvironmentVariableIsSet(workspaceEnvironmentVariable))
        return std::nullopt;
    const QString value = qEnvironmentVariable(workspaceEnvironmentVariable);
    if (value.isEmpty() || !QDir::isAbsolutePath(value))
        return QStringLiteral("Set QUILLMERE_NATIVE_WORKSPACE to an absolute folder.");
    // A name that is not UTF-8 would be read with replacement characters: another folder, shared by every such name.
    if (QFile::encodeName(value) != qgetenv(workspaceEnvironmentVariable))
        return QStringLiteral("Set QUILLMERE_NATIVE_WORKSPACE to a folder whose name is valid UTF-8.");
    return std::nullopt;
}

bool usesTestWorkspace() { return qEnvironmentVariableIsSet(workspaceEnvironmentVariable); }

void writeLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

QString defaultWorkspaceDirectory()
{
    // An empty or relative folder would put the workspace wherever the process started.
    if (const auto refused = workspaceEnvironmentError())
        throw WorkspaceError(*refused);
    if (qEnvironmentVariableIsSet(workspaceEnvironmentVariable))
        return QDir::cleanPath(qEnvironmentVariable(workspaceEnvironmentVariable));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        throw WorkspaceError(QStringLiteral("Could not locate the folder for application data."));
    return QDir(data).filePath(QStringLiteral("Quillmere Native"));
}

} // namespace quillmere
