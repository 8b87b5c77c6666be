/*
 * Limits the queue size to five exact choices: 30 gives 30, while 35, 30.5, the text "30" or null
 * gives 20.
 */
#include "model/IdeaQueueTarget.h"

namespace quillmere::idea_queue_plan {

int target(const QJsonValue& stored)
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
