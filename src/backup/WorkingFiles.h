#pragma once
// The working items of exports, restores and imports, and their removal once abandoned. Each
// working item (a ".transfer-…", ".workspace-import-…" or ".quillmere-migration-…" folder, a
// ".quillmere-….zip" archive being written, a ".restore-…" copy) is made under a new UUID and locked with flock by the process
// that made it, for as long as it works on it; the system drops that lock when the process ends in
// any way, SIGKILL included. So an item of one of those names that no process holds was left by a
// process that ended early, and it is removed. A restore links each staged media file into the
// workspace under its content name, so a file in "images" or "videos" that is the very file of an
// abandoned staging folder was placed by a restore that never committed: it goes too, unless a
// record names it. Nothing else is ever touched: not a file of another name, not another user's,
// not one reached through a link.

#include "base/PosixFile.h"
#include "workspace/WorkspaceRecord.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace quillmere::working {

// The lock on a working item, held while any copy of it lives.
using Hold = std::shared_ptr<const posix::Descriptor>;

struct Folder {
    QString path;
    Hold hold;
};

// A new folder (0700) `prefix` + a new upper-case UUID directly inside the existing folder
// `parent`, locked. Throws WorkspaceError with `failure` (a sentence taking the parent as %1 and
// the system's reason as %2) when it cannot be made.
Folder makeFolder(const QString& parent, QLatin1StringView prefix, const QString& failure);

// A new file (0600, created exclusively, never through a link) at `folder` + "/" + `prefix` + a new
// upper-case UUID + `suffix`, open for reading and writing and locked; `path` receives its path.
// -1 with errno when it cannot be made.
struct File {
    QString path;
    std::unique_ptr<posix::Descriptor> descriptor;
};
File makeFile(const QString& folder, QLatin1StringView prefix, QLatin1StringView suffix);

// What a clean-up removed.
struct Removed {
    int folders = 0;
    int files = 0;
    int media = 0;
};

// Removes the abandoned working items of the workspace folder `directory`: its ".transfer-…" and
// ".workspace-import-…" folders, the ".restore-…" copies in its "images" and "videos" folders, and
// the media that a restore placed from an abandoned staging folder and that no record names.
// `records` is asked for every record of the store only when such media are found.
Removed removeAbandoned(const QString& directory, const std::function<QList<WorkspaceRecord>()>& records);

// Removes the abandoned ".quillmere-….zip" archives of an export in `folder`.
int removeAbandonedArchives(const QString& folder);

// Removes the abandoned ".quillmere-migration-…" folders of a workspace copy in `folder`.
int removeAbandonedMigrations(const QString& folder);

} // namespace quillmere::working
