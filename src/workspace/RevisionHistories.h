#pragma once
// The revision histories of many records read together, for a reader of the whole file (a
// backup's snapshot) that would otherwise ask for each record's history with a statement of its own.

#include "model/ContentRevision.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace quillmere {

class WorkspaceDatabase;

// The histories of the records `recordIDs` names, each as WorkspaceDatabase::revisionHistory gives
// it, read with one statement; a record without revisions has none.
QHash<QString, QList<ContentRevision>> revisionHistories(WorkspaceDatabase& database, const QSet<QString>& recordIDs);

} // namespace quillmere
