#pragma once
// Each record kind's own part of the save rules, in one table: which field holds its title,
// whether it belongs to a project, how its incoming copy is tidied, the checks of its fields, and
// how it meets the stored copy. Workspace::saveCurrent runs the steps every kind shares and calls
// these in their places; a kind without an entry gets the rules of any other record.

#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceRecord.h"

#include <QLatin1StringView>
#include <QList>
#include <QStringView>

#include <functional>
#include <optional>

namespace quillmere {

// The listed record (out of the trash) of the kind with the id, as a kind's checks see it;
// nothing when there is none.
using ListedRecordFinder = std::function<std::optional<WorkspaceRecord>(const QString& kind, const QString& id)>;
// The finder over records already in hand (the first of the kind and id).
ListedRecordFinder findIn(const QList<WorkspaceRecord>& records);

struct RecordRules {
    // The field that must not be blank ("Enter a title before saving.").
    QLatin1StringView titleField = RecordField::title;
    // Whether `projectId` must name an existing project ("Choose an existing project.").
    bool belongsToProject = true;
    // Tidies the incoming copy before anything is checked: the kind's fixed fields and defaults.
    // May refuse.
    void (*normalize)(WorkspaceRecord& record) = nullptr;
    // The kind's own field checks, after the title and the project; `find` gives the listed
    // records (not the trash) they look at.
    void (*validate)(const WorkspaceRecord& record, const ListedRecordFinder& find) = nullptr;
    // Meets the stored copy (none for a new item), after the bookmark and the phone's generation
    // were carried over: refuses a stale or forbidden edit and carries over what only other
    // operations may change. `scheduling` is true only when the caller queues a draft for posting
    // and writes its schedule itself.
    void (*reconcile)(WorkspaceRecord& record, const std::optional<WorkspaceRecord>& stored, bool scheduling) = nullptr;
};

// The rules of the kind.
const RecordRules& recordRules(QStringView kind);

} // namespace quillmere
