#include "agents/PlanIntelligence.h"

namespace quillmere::PlanIntelligence {

std::optional<QString> unavailable()
{
    return QStringLiteral("This computer has no on-device model. You can still edit manually.");
}

} // namespace quillmere::PlanIntelligence
