#pragma once
// A draft's local video, checked before it is scheduled or posted.

#include <QString>

#include <optional>

namespace quillmere {

class Workspace;
class WorkspaceRecord;

// Whether the draft must carry a native video upload: X, LinkedIn and Instagram drafts with a
// video attached or in the "video" format.
bool needsNativePostVideo(const WorkspaceRecord& draft);

// The stored file of a "local-video" record: used only when the record's path is exactly
// `<videosFolder>/<hash>.<ext>` for the record's own hash and an accepted video extension, the
// folder is a real folder (not a link) and the file, opened without following a link or waiting,
// is a regular file. A path that a restore, an import or an agent pointed elsewhere, or a link put
// in the file's place, counts as missing.
std::optional<QString> localVideoFile(const WorkspaceRecord& video, const QString& videosFolder);

struct PostVideo {
    QString path;
    QString name;
    qint64 size = 0;
    QString hash;

    bool operator==(const PostVideo&) const = default;

    // Nothing for drafts that need no native video; otherwise the checked video, read from the
    // workspace by its id (as records() holds it), so that the check never reads every record.
    // Throws WorkspaceError with the sentence of the first failed check.
    static std::optional<PostVideo> forDraft(const WorkspaceRecord& draft, const Workspace& workspace,
                                             const QString& videosFolder);
};

} // namespace quillmere
