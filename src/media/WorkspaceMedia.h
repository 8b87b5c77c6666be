#pragma once
// Media files kept in the workspace folder: images referred to by stored name, local videos by
// their record, and objects uploaded to R2.

#include "publishing/R2Client.h"
#include "workspace/WorkspaceRecord.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::media {

QJsonObject attachImage(Workspace& workspace, const QString& path);
QString writeGeneratedImage(Workspace& workspace, const QByteArray& bytes, const QString& fileExtension);
std::optional<QString> imageURL(const Workspace& workspace, const WorkspaceRecord& record);
std::optional<QString> videoThumbnailURL(const Workspace& workspace, const WorkspaceRecord& record);
std::optional<QString> videoURL(const Workspace& workspace, const WorkspaceRecord& record);
std::optional<QString> mediaURL(const Workspace& workspace, const WorkspaceRecord& record);
QString videosFolder(const Workspace& workspace);
void saveR2Media(Workspace& workspace, const R2Client::Media& media, const R2Configuration& config);

} // namespace quillmere::media
