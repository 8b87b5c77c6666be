#pragma once
// Local videos attached to drafts. The chosen file is opened once without following a link, checked
// to be a regular file of 1 byte to 4 GiB, inspected, then hashed while it is copied (one read) on a
// worker thread into the workspace's owner-only `videos` folder: first under a temporary name, then
// moved to `<sha256>.<ext>` without ever replacing a file already there, so equal bytes share one
// stored copy and a stored copy never changes. When a stored copy of the same size is there already,
// the video is hashed first, and bytes stored before are not copied again. The attach can be cancelled and reports its
// progress; it ends by storing a "local-video" record, and a copy it made whose record could not be
// stored (or whose attach was cancelled) is removed again.

#include "base/CancellationToken.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

#include <time.h>

namespace quillmere {
class Workspace;
}

namespace quillmere::media {

// The largest video a writer may attach: 4 GiB.
inline constexpr qint64 largestVideo = 4294967296LL;

// What the record keeps of the video itself.
struct VideoFacts {
    double duration = 0; // seconds
    int width = 0;       // as shown
    int height = 0;
};
// Reads a video's facts, refusing one the program cannot take with its one sentence. Called on a
// worker thread after the file passed the type and size checks, with a path that opens the very
// file checked (its open descriptor under /proc/self/fd, so a name swapped meanwhile for a FIFO or
// another file is never read) and the chosen file's extension in lower case.
using VideoInspector = std::function<VideoFacts(const QString& openFile, const QString& extension)>;
// A video's facts for its attachment, refusing one that is longer than ten minutes or whose shown
// width or height lies outside 360 to 4,096 pixels; blocking, any thread. The reader goes by the
// file's bytes, not its extension.
VideoFacts inspectAttachableVideo(const QString& path, const QString& extension = {});

struct VideoAttachOptions {
    CancellationToken token{};
    // Bytes copied so far and the file's size, on the calling thread, each whole percent or so.
    std::function<void(qint64 copied, qint64 total)> progress{};
    // Stores the record as an agent's change: refused, and the copy removed, once agent access is off.
    bool fromAgent = false;
};

struct AttachedVideo {
    // The draft's `video` object: id, name, size, duration, width and height.
    QJsonObject video;
    WorkspaceRecord record;
};

// The MIME type a video extension (lower case, without the dot) is stored with; none for any other.
std::optional<QString> videoType(const QString& extension);

// Makes the attached video the draft's one attachment (its image goes, and so do the cover and
// cover time of another video) and gives the draft the format a video takes: "video" where the
// platform offers it, else "post" in place of "image"; any other format stays.
void putVideo(WorkspaceRecord& draft, const QJsonObject& video);

// Checks, inspects, copies and records the video at `path`. Throws WorkspaceError with a one-sentence
// refusal, the inspector's error, or "Attaching the video was cancelled." once the token fires.
QCoro::Task<AttachedVideo> attachVideo(Workspace& workspace, QString path, VideoInspector inspect,
                                       VideoAttachOptions options);

// The copy step alone, blocking (any thread): streams the open regular file `source` (expected to
// hold `expectedSize` bytes) through SHA-256 into `folder`/<hash>.<extension>.
struct StoredVideo {
    QString path;
    QString hash;
    // This call put the file in place (false: an equal copy was there already).
    bool created = false;
};
// `firstSeen` is the source's modification time at the first look: a source modified since, or
// during the copy, is refused with "The video changed while it was being attached.".
using CopyProgress = std::function<void(qint64 copied)>;
StoredVideo storeVideo(int source, const QString& folder, const QString& extension, qint64 expectedSize,
                       const CancellationToken& token, const CopyProgress& progress = {},
                       std::optional<struct timespec> firstSeen = std::nullopt);

} // namespace quillmere::media
