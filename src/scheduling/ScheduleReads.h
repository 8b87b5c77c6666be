#pragma once
// What scheduling a draft reads of the other records, read before the transaction that schedules it.

#include "workspace/ListedRecord.h"

#include <QString>

namespace quillmere::scheduling {

// The draft's publishing attempts and the drafts that may hold a posting slot, as the store finds
// them before the transaction; inside it they stand for as long as nothing was committed since. A
// caller that opens that transaction itself reads them before opening it.
struct ScheduleReads {
    ScheduleReads(const Workspace& workspace, const QString& draftID);
    ReadBeforeChanges attempts;
    ReadBeforeChanges slotHolders;
};

} // namespace quillmere::scheduling
