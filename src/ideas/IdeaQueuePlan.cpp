/*
 * Plans which ideas a queue lacks by comparing its open ideas with the mix of a full queue. Kinds
 * are handled as indexes into queueKinds; after each slot gets its kind, some of the slots are
 * marked long.
 */
#include "ideas/IdeaQueuePlan.h"

#include "workspace/RecordKinds.h"

#include <algorithm>
#include <array>

namespace quillmere::idea_queue_plan {

namespace {

// The order matters: the pattern, kindIndex and the long-slot check refer to these positions.
const std::array<QString, 3> queueKinds{QStringLiteral("trend"), QStringLiteral("work"), QStringLiteral("data")};

// The desired kind at a position of the queue: the pattern trend, work, data, trend, work, repeated.
int desiredKind(int position)
{
    static constexpr std::array<int, 5> pattern{0, 1, 2, 0, 1};
    return pattern[size_t(position % 5)];
}

int kindIndex(const QString& kind)
{
    if (kind == queueKinds[0])
        return 0;
    if (kind == queueKinds[2])
        return 2;
    return 1;
}

} // namespace

QString queueKind(const WorkspaceRecord& idea)
{
    return queueKinds[size_t(kindIndex(idea[RecordField::kind]))];
}

QList<Slot> slots(const QList<WorkspaceRecord>& open, int target, QRandomGenerator* random)
{
    const qsizetype missing = target - open.size();
    if (missing < 1)
        return {};
    // For a target of 5 the mix is 2 trend, 2 work, 1 data. With one trend idea open the gaps are
    // 1, 2, 1, so the slots become work, trend, work, data.
    std::array<qsizetype, 3> desired{};
    for (int i = 0; i < target; ++i)
        ++desired[size_t(desiredKind(i))];
    std::array<qsizetype, 3> present{};
    int longOpen = 0;
    for (const WorkspaceRecord& idea : open) {
        ++present[size_t(kindIndex(idea[RecordField::kind]))];
        if (idea.fields.value(RecordField::longIdea) == QJsonValue(true))
            ++longOpen;
    }
    QList<Slot> plan;
    for (int j = 0; j < missing; ++j) {
        int chosen = 0;
        if (open.isEmpty()) {
            chosen = desiredKind(j);
        } else {
            for (int kind = 1; kind < 3; ++kind) {
                if (desired[size_t(kind)] - present[size_t(kind)] > desired[size_t(chosen)] - present[size_t(chosen)])
                    chosen = kind;
            }
        }
        ++present[size_t(chosen)];
        plan << Slot{j + 1, queueKinds[size_t(chosen)], false};
    }
    QList<int> eligible;
    for (int i = 0; i < plan.size(); ++i) {
        if (plan[i].kind != queueKinds[2])
            eligible << i;
    }
    // Open long ideas count against the wanted number. takeAt removes the drawn position, so no
    // slot is drawn twice.
    int wanted = std::max(0, (target >= 20 ? 2 : 1) - longOpen);
    while (wanted-- > 0 && !eligible.isEmpty())
        plan[eligible.takeAt(int(random->bounded(eligible.size())))].longPost = true;
    return plan;
}

} // namespace quillmere::idea_queue_plan
