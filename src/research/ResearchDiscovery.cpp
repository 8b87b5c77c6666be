#include "research/ResearchDiscovery.h"

#include "workspace/WorkspaceError.h"

namespace quillmere {

QCoro::Task<void> ResearchDiscovery::refreshIdeas(QString projectID, bool withResearch, bool automatic)
{
    Q_UNUSED(projectID)
    Q_UNUSED(automatic)
    Q_UNUSED(m_studio)
    // No research source is wired in yet, so a refill with research cannot gather anything.
    if (withResearch)
        throw WorkspaceError(QStringLiteral("No research source could be reached."));
    co_return;
}

} // namespace quillmere
