#pragma once
// Rules of the open-ideas queue.

#include <QJsonValue>

namespace quillmere::idea_queue_plan {

// The stored `ideaQueueTarget` when it is 10, 20, 30, 40 or 50; otherwise 20.
inline int target(const QJsonValue& stored)
{
    if (stored.isDouble()) {
        const double value = stored.toDouble();
        for (int allowed : {10, 20, 30, 40, 50}) {
            if (value == allowed)
                return allowed;
        }
    }
    return 20;
}

} // namespace quillmere::idea_queue_plan
