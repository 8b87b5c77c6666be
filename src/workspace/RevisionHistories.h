#pragma once
// The revision histories of many records read together, for a reader of the whole file (a
// backup's snapshot) that would otherwise ask for each record's history with a statement of its own.

#include "model/ContentRevision.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace quillmere {

class WorkspaceDatabase;

// The revision histories of the records `recordIDs` names, each as the JSON text of its array of
// revisions (the bytes json::write gives for WorkspaceDatabase::revisionHistory's list as JSON),
// read with one statement; a record without revisions has none. A revision stored
// as this program writes it is taken as its text stands, without being decoded and written again.
QHash<QString, QByteArray> revisionHistoryTexts(WorkspaceDatabase& database, const QSet<QString>& recordIDs);

} // namespace quillmere
