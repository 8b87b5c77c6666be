#pragma once
// Whether the workspace's last announced change to its records reaches a view: views over one
// record (and the few kinds it shows beside it) let every other change pass without reading the
// records again. A whole reload reaches every view.

#include "workspace/Workspace.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace quillmere {

// The change took out or put in the record of this kind and id, or one of `kinds`.
inline bool changeReaches(const Workspace::RecordsChange& change, const QString& kind, const QString& id,
    const QStringList& kinds = {})
{
    if (change.whole)
        return true;
    const auto reaches = [&](const WorkspaceRecord& record) {
        return kinds.contains(record.kind) || (record.kind == kind && record.id() == id);
    };
    return std::any_of(change.removed.begin(), change.removed.end(), reaches)
        || std::any_of(change.added.begin(), change.added.end(), reaches);
}

// The record of this kind and id as the change put it in, when it did.
inline const WorkspaceRecord* changedRecord(const Workspace::RecordsChange& change, const QString& kind, const QString& id)
{
    for (const WorkspaceRecord& record : change.added)
        if (record.kind == kind && record.id() == id)
            return &record;
    return nullptr;
}

} // namespace quillmere
