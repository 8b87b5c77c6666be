#pragma once
// Posting-slot rules shared by scheduling and the pages that offer times.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quillmere {

class WorkspaceRecord;

namespace post_scheduling {

// Another draft of the same platform that already holds the slot (queued, due, posting or posted
// within the same minute for a custom X or LinkedIn time, the same hour on X and TikTok, the same
// day otherwise), or nothing. On LinkedIn only posts to the same destination count.
std::optional<WorkspaceRecord> occupyingPost(const QDateTime& slot, const WorkspaceRecord& draft,
                                             const QList<WorkspaceRecord>& records, const QTimeZone& zone,
                                             const std::optional<QString>& linkedInPersonalURN, bool customTime);

} // namespace post_scheduling
} // namespace quillmere
