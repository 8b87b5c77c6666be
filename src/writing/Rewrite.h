#pragma once
// Carrying out a revision request on an existing piece: an idea, a post or thread keeps its earlier
// wording for undo; a long-form piece (newsletter, script, article) is merged with the edits the
// writer made while the model worked. Also the revision-comment rules the rewrite relies on.

#include "workspace/RevisionComments.h"
#include "workspace/WorkspaceRecord.h"
#include "providers/ContentStudio.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace quillmere::writing {

// Ids of the record's review comments that carry a revision request not yet applied.
QStringList pendingRevisionCommentIDs(const WorkspaceRecord& record);

// Revises the record following the notes and stores it; `revisionCommentIDs` are the pending
// requests this rewrite carries out. Long-form kinds take the merging path.
QCoro::Task<WorkspaceRecord> rewrite(const ContentStudio& studio, WorkspaceRecord record, QString notes,
                                     QStringList revisionCommentIDs = {});

// Swaps an idea's or post's wording with the kept earlier wording and stores it: undoing twice
// brings the rewrite back.
WorkspaceRecord undoRewrite(const ContentStudio& studio, WorkspaceRecord record);

} // namespace quillmere::writing
