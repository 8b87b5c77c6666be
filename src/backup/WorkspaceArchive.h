#pragma once
// Writing a workspace's backup archive: the records and safe settings as data.json, then every
// image of the "images" folder and every local video, stored uncompressed. The archive is built
// under a hidden name beside the destination and moved onto it only when it is complete and every
// media file is still what was looked at before writing (hashed then, or unchanged since), so a
// destination is always either the whole new archive or what was there before. Each media file is
// read once, as it is stored. Videos are read from the workspace's own "videos" folder by their
// content name, never from the path a record holds. Nothing secret is written.

#include "base/CancellationToken.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::WorkspaceArchive {

// Writes the archive of `records` (as the store's snapshot gives them, newest first) and the
// workspace settings `preferences`, with the media of the workspace folder `directory`, to
// `destination`, replacing what is there; `exportedAt` is the time the archive says it was made. The working folder goes in `stagingParent`, else in
// `directory`. Blocking, for a worker thread; throws WorkspaceError (or the ZIP layer's Error)
// with one sentence, leaving the destination as it was and no working file behind. A failure
// about one record names it.
// `progress`, when given, hears the share of the archive's bytes written so far (0 to 1), from the
// thread that writes; a cancelled token stops the writing between two pieces.
using Progress = std::function<void(double done)>;
void write(const QList<WorkspaceRecord>& records, const QJsonObject& preferences, const QString& directory,
           const QString& destination, const QDateTime& exportedAt, const std::optional<QString>& stagingParent = std::nullopt,
           const CancellationToken& cancel = CancellationToken(), const Progress& progress = {});

// How long before the export looks at a media file the file's last change must lie for `write` not
// to read it until it stores it, hashing it then; a file changed more recently is hashed first,
// since its times could miss a change made in the same tick of the file system's clock. Tests
// set 0 to take the first way at once.
void setSettledAge(qint64 nanoseconds);

// Backs up the open workspace to `destination`: its snapshot is read here, the archive is written
// on a worker thread. Throws "The workspace is unavailable." without an open database or folder.
QCoro::Task<void> exportWorkspace(Workspace& workspace, QString destination,
                                  CancellationToken cancel = CancellationToken(), Progress progress = {});

// The file name proposed for a manual backup: "Quillmere-backup-" + the UTC date + ".zip".
QString proposedFileName(const QDateTime& now);

} // namespace quillmere::WorkspaceArchive
