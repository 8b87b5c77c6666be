#pragma once
// The idea sources of each project: a small schedule per project (the setting workSourceSchedules,
// keyed by project id) that says whether recent work in the project folder and the notes folder is
// collected automatically, how often, and what the last pass found; the scheduled pass over all
// projects; and saving collected work as the project's "source" records, skipping what is saved.

#include "base/CancellationToken.h"
#include "ideas/WorkContext.h"
#include "ideas/WorkspaceIdeaRefill.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {
class ProcessRunner;
class Workspace;
}

namespace quillmere::ideas {

class IdeaStatus;

inline constexpr int workSourcesPerPass = 20;

// The project's schedule entry; empty when there is none. Never throws.
QJsonObject workSourceSchedule(const Workspace& workspace, const QString& projectID);
// Merges `fields` into the project's entry in one transaction; `reset` first drops the run state
// (lastAttemptAt, lastCount, unavailable). Throws "Choose an existing project." or the store's error.
void updateWorkSourceSchedule(Workspace& workspace, const QString& projectID, const QJsonObject& fields, bool reset);
// Saves 1 to 20 references as "source" records of the project in one transaction, skipping those
// whose title and trimmed text are already saved; returns how many it created.
int saveWorkReferences(Workspace& workspace, const QList<WorkReference>& references, const QString& projectID);

// The interval the scheduled pass runs an entry at: its hours when exactly 1, 6 or 24, else 24.
int workSourceHours(const QJsonObject& entry);
// On (enabled and approved) and its interval passed since the last attempt.
bool workSourceDue(const QJsonObject& entry, const QDateTime& now);

// Collects the recent work of a project folder and a notes folder, at most `limit` items.
using WorkCollector = std::function<QCoro::Task<WorkContext::Result>(std::optional<QString> code,
                                                                     std::optional<QString> notes, int limit)>;

// The collector over this computer's folders: a work context for the workspace's present moment
// and the user's home folder, with git run by `processes`.
WorkCollector homeWorkCollector(Workspace& workspace, ProcessRunner& processes);

// One scheduled pass over every project, in the writer's order; a second call while one runs
// returns at once. Each due project with a folder is stamped, collected, recorded and followed by
// the idea-queue refill; failures become the workspace's notice. Never throws.
QCoro::Task<void> refreshScheduledWork(Workspace& workspace, IdeaStatus& status, WorkCollector collect,
                                       IdeaRefill refill, CancellationToken cancellation = {});

} // namespace quillmere::ideas
