#pragma once
// Rules of the open-ideas queue: how many open ideas a project's queue should hold, and, when it
// is short, which slots are to be filled next, of which kind, and which of them become long ideas.

#include "model/IdeaQueueTarget.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonValue>
#include <QList>
#include <QRandomGenerator>
#include <QString>

namespace quillmere {

// One missing idea of the queue: numbered from 1, of kind "trend", "work" or "data", and whether it
// should suit a long post.
struct IdeaQueueSlot {
    int id = 0;
    QString kind;
    bool longPost = false;

    bool operator==(const IdeaQueueSlot&) const = default;
};

namespace idea_queue_plan {

using Slot = IdeaQueueSlot;

// The queue kind an open idea counts toward: "trend" and "data" as written, "work" for anything else.
QString queueKind(const WorkspaceRecord& idea);

// One slot per idea the queue lacks (target minus open ideas). An empty queue follows the repeating
// mix trend, work, data, trend, work; otherwise each slot takes the kind furthest below its share of
// that mix, earlier kinds first on a tie. Randomly chosen non-data slots become long until the queue
// would hold one long open idea (two when the target is 20 or more).
QList<Slot> slots(const QList<WorkspaceRecord>& open, int target,
                  QRandomGenerator* random = QRandomGenerator::global());

} // namespace idea_queue_plan
} // namespace quillmere
