#pragma once
// Taking a whole workspace folder somewhere else without changing it. An import copies another
// folder's database (opened defensively: no trigger, view or unknown schema object, a quick check
// first) into a hidden folder inside the open workspace and writes a backup archive from it, which
// the restore review then takes. A move builds a complete copy (database, images, videos) in a
// hidden folder beside the destination, checks every attachment's digest, switches every
// automation off and gives the copy its own companion identity, then renames it into place. That
// folder is a locked working folder: the next move into the same folder removes one a killed move
// left behind.
// Videos are read from the source's "videos" folder by their content name, never from the path a
// record holds. Blocking; for a worker thread or a command-line process.

#include "backup/WorkingFiles.h"
#include "backup/WorkspaceArchive.h"
#include "base/CancellationToken.h"

#include <QDateTime>
#include <QString>

namespace quillmere::WorkspaceMigration {

struct Report {
    qsizetype records = 0;
    qsizetype images = 0;
    qsizetype videos = 0;
};

// An import's archive, in a working folder locked while `hold` lives.
struct ImportArchive {
    QString path;
    working::Hold hold;
};

// Writes "Workspace.zip" from the workspace folder `source` into a new ".workspace-import-…"
// folder inside `current`, exported at `now`. The caller removes its folder. `progress` and
// `cancel` serve the writing of the archive as they serve an export.
ImportArchive prepareImport(const QString& source, const QString& current, const QDateTime& now,
                            const CancellationToken& cancel = CancellationToken(),
                            const WorkspaceArchive::Progress& progress = {});

// Copies the workspace `source` to the new folder `destination`, marking the copy as moved at `now`.
Report stage(const QString& source, const QString& destination, const QDateTime& now);

} // namespace quillmere::WorkspaceMigration
