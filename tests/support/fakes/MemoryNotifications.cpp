/*
 * Records each delivery in a list and replays a click by emitting activated with the chosen
 * notification's draft.
 */
#include "support/fakes/MemoryNotifications.h"

namespace quillmere {

QCoro::Task<void> MemoryNotifications::deliver(NotificationRequest request)
{
    delivered << request;
    co_return;
}

QCoro::Task<bool> MemoryNotifications::canShow() { co_return answering; }

void MemoryNotifications::click(qsizetype index)
{
    // The bounds come first, so a bad index emits nothing.
    if (index >= 0 && index < delivered.size() && !delivered[index].draftID.isEmpty())
        Q_EMIT activated(delivered[index].draftID);
}

} // namespace quillmere
