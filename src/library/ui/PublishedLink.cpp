#include "library/ui/PublishedLink.h"

#include "design/controls/StudioLinks.h"
#include "model/CompanionSchedule.h"

namespace quillmere::library {

bool openPublishedLink(const QString& link)
{
    const std::optional<QUrl> address = CompanionPublication::postURL(link.trimmed());
    return address && StudioLinks::open(*address);
}

} // namespace quillmere::library
