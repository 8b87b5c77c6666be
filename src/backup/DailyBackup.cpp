#include "backup/DailyBackup.h"

#include "app/WorkspaceLocation.h"
#include "workspace/WorkspaceError.h"

#include <QDir>
#include <QStandardPaths>

namespace quillmere::DailyBackup {

QString directory()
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

} // namespace quillmere::DailyBackup
