#pragma once
// Filling the gaps in a project's queue of open post ideas with one request to the writing back
// end: the missing slots are planned, the project's numbered evidence offered, every answer held
// against its slot and the material it cites, repeats of the project's ideas dropped, and the new
// ideas numbered for the day and saved in one transaction that re-reads everything it relies on.

#include "ideas/IdeaQueuePlan.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillmere {

class ContentStudio;

namespace ideas {

struct RefreshResult {
    // Idea records saved by this run.
    int written = 0;
    // The open queue holds at least its target.
    bool full = false;
    // The caller's warnings, then this run's; each one sentence.
    QStringList warnings;
    // The project's ideas whose status is "draft", in workspace order.
    QList<WorkspaceRecord> open;
};

// Fills the project's open-ideas queue from its research and saved references. `automatic` runs
// only while the setting ideaQueueAutomatic is on. Throws "Choose an existing project.", "The model
// returned an unreadable idea list.", "The project changed while ideas were being written. Refresh
// ideas again.", the back end's error or the save's; nothing is saved when it throws.
QCoro::Task<RefreshResult> refresh(const ContentStudio& studio, QString projectID, QStringList warnings,
                                   bool automatic, QDateTime now);

} // namespace ideas
} // namespace quillmere
