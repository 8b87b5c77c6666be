#pragma once
// What the schedule page reads of the workspace: the records its listing, its Published feed and
// the X posting hours can show or count, chosen by the store's summaries, so
// that opening the page does not walk every record.

#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceRecord.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::scheduling {

// The drafts in any schedule state, the newsletters in any state, the publication receipts, the
// articles and the projects, out of the trash and shown as records() shows them (newest row
// first), and the drafts the receipts name in whatever state (after them): everything
// ScheduleListing, PublishedPostFeed::entries and the X posting hours take from records(), so
// that each gives over these what it gives over records(). records() itself while the workspace
// opens in the background, inside a transaction, or when the store cannot choose by summaries.
QList<WorkspaceRecord> scheduleRecords(const Workspace& workspace);

// The drafts records() shows as queued (out of the trash, newest row first), chosen by the store's
// summaries so that the lists stay unread; nothing when the store cannot choose (the workspace
// opens in the background, a transaction is open, or an older workspace's summaries are not
// built), and records() answers then.
std::optional<QList<WorkspaceRecord>> queuedDrafts(const Workspace& workspace);

// The drafts the store picks as those that may hold a posting slot: queued, due, posting or
// posted, as their summaries say. Among records(), only these can take the slot occupyingPost and
// proposedTimes look for; the lists may show one of them otherwise, which those functions read.
const QList<WorkspaceDatabase::SummaryPick>& slotHoldingPicks();

} // namespace quillmere::scheduling
