/*
 * Finds the folder in which the media chooser opens and records it for the next time: the setting
 * written by the second function is the first candidate the other one tries.
 */
#include "records/MediaFolder.h"

#include "base/Error.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFileInfo>

namespace quillmere::editors {

std::optional<QString> mediaStartFolder(const Workspace& workspace)
{
    QStringList candidates;
    const QJsonValue remembered = workspace.settings().value(QStringLiteral("lastMediaDirectory"));
    // A setting that is not text or not an absolute path is passed over.
    if (remembered.isString() && remembered.toString().startsWith(QLatin1Char('/')))
        candidates << remembered.toString();
    if (workspace.directory())
        candidates << QDir(*workspace.directory()).filePath(QStringLiteral("images"));
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isDir())
            return candidate;
    }
    return std::nullopt;
}

void rememberMediaFolder(Workspace& workspace, const QString& chosenFile)
{
    const QString folder = QFileInfo(chosenFile).absolutePath();
    // A std::exception ends here, so failing to store this setting does not interrupt the caller.
    try {
        workspace.set(QStringLiteral("lastMediaDirectory"), folder);
    } catch (const std::exception& error) {
        workspace.setError(errorDescription(error));
    }
}

} // namespace quillmere::editors
