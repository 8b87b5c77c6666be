#pragma once
// Media files kept in the workspace folder: images referred to by stored name, local videos by
// their record, and objects uploaded to R2.

#include "publishing/r2/R2Hosting.h"
#include "workspace/WorkspaceRecord.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::media {

// A local picture read and checked, ready to be copied into the workspace: reading and decoding
// it takes a while for a large file, so it happens before any transaction begins.
struct CheckedImage {
    QByteArray bytes;
    // The extension the copy is named with.
    QString extension;
};
CheckedImage readImage(const Workspace& workspace, const QString& path);
// Copies a checked picture into the workspace's images; the attachment that refers to it.
QJsonObject storeImage(Workspace& workspace, const CheckedImage& image);
QJsonObject attachImage(Workspace& workspace, const QString& path);
// Test seam: called while a picture is being decoded.
void setDecodeObserver(std::function<void()> observer);
QString writeGeneratedImage(Workspace& workspace, const QByteArray& bytes, const QString& fileExtension);
std::optional<QString> imageURL(const Workspace& workspace, const WorkspaceRecord& record);
std::optional<QString> videoThumbnailURL(const Workspace& workspace, const WorkspaceRecord& record);
std::optional<QString> videoURL(const Workspace& workspace, const WorkspaceRecord& record);
std::optional<QString> mediaURL(const Workspace& workspace, const WorkspaceRecord& record);
QString videosFolder(const Workspace& workspace);
// Recorded where publishing records the objects it puts in R2.
using quillmere::saveR2Media;

} // namespace quillmere::media
