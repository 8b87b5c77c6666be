#include "library/ui/PublishedLink.h"

#include "design/controls/StudioLinks.h"
#include "model/CompanionSchedule.h"
#include "workspace/Workspace.h"

namespace quillmere::library {

bool openPublishedLink(const QString& link)
{
    // Exactly as stored: the link is shown only when this same rule accepts it.
    const std::optional<QUrl> address = CompanionPublication::postURL(link);
    return address && StudioLinks::open(*address);
}

bool openPublishedLink(const QString& link, Workspace& workspace)
{
    if (!CompanionPublication::postURL(link)) {
        workspace.setError(QStringLiteral("Quillmere opens published links only when they are secure https addresses."));
        return false;
    }
    return openPublishedLink(link);
}

} // namespace quillmere::library
