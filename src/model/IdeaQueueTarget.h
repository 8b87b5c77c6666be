#pragma once
// How many open ideas a project's queue should hold, as the setting ideaQueueTarget says. Both the
// idea queue and the research that feeds it read it.

#include <QJsonValue>

namespace quillmere::idea_queue_plan {

// The stored `ideaQueueTarget` when it is 10, 20, 30, 40 or 50; otherwise 20.
int target(const QJsonValue& stored);

} // namespace quillmere::idea_queue_plan
