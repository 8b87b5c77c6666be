#pragma once
// The list of what went out: one entry per published post, newsletter or X article, newest first,
// built from the publication receipts (with the links of every step and whether the attempt
// finished) and the records marked published. The schedule page's Published tab shows it, the
// publishing history reads it, and the companion sync sends it to the phone. A pure function over a
// snapshot of the records.

#include "model/CompanionSchedule.h"
#include "workspace/WorkspaceRecord.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::publishing::PublishedPostFeed {

// The entries of `records`, narrowed to a project and a channel ("substack" for newsletters, else
// the platform word) when given; a posted draft and its receipts share one entry, keyed by the
// draft's id.
QList<CompanionPublication> entries(const QList<WorkspaceRecord>& records,
                                    const std::optional<QString>& projectID = std::nullopt,
                                    const std::optional<QString>& channel = std::nullopt);

} // namespace quillmere::publishing::PublishedPostFeed
