#pragma once
// Where a draft's attached files are in the workspace folder: its stored image, its local video and
// the video's custom cover. Lookups only; a name that is not one the workspace stores, or a video
// path outside the videos folder, is no file.

#include <QString>

#include <optional>

namespace quillmere {
class Workspace;
class WorkspaceRecord;
}

namespace quillmere::publishing {

// The record's stored image ("image", else "coverImage") in the images folder.
std::optional<QString> imageFile(const Workspace& workspace, const WorkspaceRecord& record);
// The stored cover named by "videoThumbnail" of a draft with a video; none for X drafts.
std::optional<QString> videoThumbnailFile(const Workspace& workspace, const WorkspaceRecord& record);
// The file of the "local-video" record the draft's "video" names, inside the videos folder.
std::optional<QString> videoFile(const Workspace& workspace, const WorkspaceRecord& record);
// The file that goes out with the draft: its video for a video post, its image otherwise.
std::optional<QString> attachedFile(const Workspace& workspace, const WorkspaceRecord& draft);
// The workspace's videos folder; empty without a workspace folder.
QString videosFolder(const Workspace& workspace);

} // namespace quillmere::publishing
