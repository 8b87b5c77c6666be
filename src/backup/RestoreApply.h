#pragma once
// Carrying out a confirmed restore: under the publishing lock, the backup's media are placed in the
// workspace's "images" and "videos" folders (never overwriting a file of other content), then the
// records and settings are merged in one transaction, every automation switch is turned off, and
// the lists are told. A failure or a cancel before the commit leaves the store as it was and
// removes the files this restore placed; records equal to their local namesake are not written.

#include "backup/WorkspaceBackup.h"
#include "base/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <atomic>
#include <memory>

namespace quillmere {
class Workspace;
}

namespace quillmere::restore {

// How far an apply is: media bytes placed out of all of them. Read from any thread.
struct Progress {
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
};

// Applies `backup` with its staged files and the plan the writer confirmed. Throws a one-sentence
// Error: "The workspace changed after review. Review the restore again." when the plan no longer
// holds, "Wait for the current publishing attempt to finish." while publishing runs, "The restore
// was cancelled." when `cancel` fires before the commit.
QCoro::Task<void> apply(Workspace& workspace, WorkspaceBackup backup, WorkspaceBackup::StagedFiles files,
                        WorkspaceBackup::RestorePlan reviewed, std::shared_ptr<Progress> progress = {},
                        CancellationToken cancel = CancellationToken());

// Throws, naming the record, when a record the restore of `backup` over `local` would write fails
// its kind's field checks; the review runs it so that what it accepts, the apply writes.
void checkRestorable(const WorkspaceBackup& backup, const WorkspaceBackup::RestorePlan& plan,
                     const QList<WorkspaceRecord>& local, const QDateTime& now);

// The settings every restore and import switches off, with the values written.
QList<std::pair<QString, QJsonValue>> quietSettings();
// The content modification time of a file in milliseconds since 1970; none when it has none.
std::optional<double> modificationTime(const QString& path);
// A stored "workSourceSchedules" with every schedule off, when it is a map of maps; none to leave
// it alone.
std::optional<QJsonObject> schedulesOff(const QJsonValue& stored);

} // namespace quillmere::restore
