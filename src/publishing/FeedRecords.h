#pragma once
// The records that what is scheduled and what went out are read from, chosen by the store's
// summaries, so that the schedule page and the companion's mirror of the schedule do not walk
// every record.

#include "workspace/WorkspaceRecord.h"

#include <QList>

namespace quillmere {
class Workspace;
}

namespace quillmere::publishing {

// The drafts in any schedule state, the newsletters in any state, the publication receipts, the
// articles and the projects, out of the trash and shown as records() shows them (newest row
// first), and the drafts the receipts name in whatever state (after them): everything the
// schedule's listing, PublishedPostFeed::entries, the X posting hours and the companion's posts
// take from records(), so that each gives over these what it gives over records(). records()
// itself while the workspace opens in the background, inside a transaction, or when the store
// cannot choose by summaries.
QList<WorkspaceRecord> feedRecords(const Workspace& workspace);

} // namespace quillmere::publishing
