#include "backup/DailyBackup.h"

#include "workspace/WorkspaceError.h"

#include <QDir>
#include <QStandardPaths>

namespace quillmere::DailyBackup {

QString directory()
{
    const QString overridden = qEnvironmentVariable("QUILLMERE_NATIVE_WORKSPACE");
    if (!overridden.isEmpty())
        return QDir::cleanPath(overridden);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        throw WorkspaceError(QStringLiteral("Could not locate the folder for application data."));
    return QDir(data).filePath(QStringLiteral("Quillmere Native"));
}

} // namespace quillmere::DailyBackup
