/*
 * Turns the drafts an idea action made into one notice: their count and the id of a single draft
 * to open.
 */
#include "ideas/IdeaActionDrafts.h"

#include "ideas/IdeaStatus.h"
#include "workspace/RecordKinds.h"

#include <algorithm>

namespace quillmere::ideas {

void reportIdeaActionDrafts(IdeaStatus& status, const QList<WorkspaceRecord>& drafts)
{
    if (drafts.isEmpty())
        return;
    const auto xDraft = std::find_if(drafts.begin(), drafts.end(), [](const WorkspaceRecord& r) {
        return r.kind == RecordKind::draft && r.platform() == SocialPlatform::x;
    });
    // Without an X draft the first in the list is chosen; the early return for an empty list keeps
    // first() valid.
    const WorkspaceRecord& chosen = xDraft != drafts.end() ? *xDraft : drafts.first();
    const qsizetype count = drafts.size();
    status.setIdeaDraftNotice(IdeaDraftNotice{
        QStringLiteral("Created %1 %2").arg(count).arg(count == 1 ? QStringLiteral("draft") : QStringLiteral("drafts")),
        chosen.id()});
}

} // namespace quillmere::ideas
