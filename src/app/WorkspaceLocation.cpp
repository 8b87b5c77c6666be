/*
 * Picks the folder the workspace lives in and prints lines for the command line. One environment
 * variable steers the three workspace functions: when set, it replaces the per-user data folder
 * and marks the run as a test one.
 */
#include "app/WorkspaceLocation.h"

#include <QDir>
#include <QStandardPaths>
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
    return std::nullopt;
}

QString defaultWorkspaceDirectory()
{
    // A set variable wins even when empty or relative; workspaceEnvironmentError is what turns
    // those values into a message.
    if (qEnvironmentVariableIsSet(workspaceEnvironmentVariable))
        return qEnvironmentVariable(workspaceEnvironmentVariable);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Quillmere Native"));
}

bool usesTestWorkspace() { return qEnvironmentVariableIsSet(workspaceEnvironmentVariable); }

void writeLine(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // Output to a pipe or file is buffered, so the flush sends each line out at once.
    std::fflush(stream);
}

} // namespace quillmere
