#pragma once
// The schedule the phone companion sees, read from the workspace: which records are upcoming
// posts and with which values (companionPost), the whole list in schedule order (companionPosts)
// and the records it is read from (mirroredRecords), and the settings that hold the sync state of
// this workspace. Pure reads of the workspace in memory, except companionWorkspaceID when it is
// asked to create the identity.

#include "model/CompanionSchedule.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::companion {

namespace CompanionSetting {
inline constexpr QLatin1StringView sharing{"companionSharing"};
inline constexpr QLatin1StringView setupPending{"companionSetupPending"};
inline constexpr QLatin1StringView workspaceID{"companionWorkspaceID"};
inline constexpr QLatin1StringView accountKey{"companionAccountKey"};
inline constexpr QLatin1StringView librarySharing{"companionLibrarySharing"};
inline constexpr QLatin1StringView autoPost{"autoPost"};
} // namespace CompanionSetting

// The project name shown when a record's project no longer exists.
inline constexpr QLatin1StringView noProjectName{"Quillmere"};
// Titles and project names are cut to this many characters.
inline constexpr qsizetype companionTextLimit = 200;

// Mobile sync is on: the stored Boolean, false when missing or of another type.
bool companionSharing(const QJsonObject& settings);
// Library sync is on: the stored Boolean, false when missing or of another type.
bool companionLibrarySharing(const QJsonObject& settings);
// Sync was switched on or moved here and the schedule was not written yet.
bool companionSetupPending(const QJsonObject& settings);
// The stored account key; throws the `missing` failure when none is stored (JSON null included).
QString companionAccountKey(const QJsonObject& settings);
// The workspace's sync identity. A stored text that reads as a UUID is returned; otherwise, with
// `create`, a new one is stored first (a failed store throws), and without it `missing` is thrown.
QUuid companionWorkspaceID(Workspace& workspace, bool create);
// The identity's stored form: upper case, 8-4-4-4-12.
QString companionIDText(const QUuid& id);

// The entry of one record, or none when the record is not an upcoming post.
std::optional<CompanionPost> companionPost(const Workspace& workspace, const WorkspaceRecord& record);
// Every upcoming post of `records` (the drafts and newsletters of records() among them): earlier
// first, then by id.
QList<CompanionPost> companionPosts(const Workspace& workspace, const QList<WorkspaceRecord>& records);
// The records the phone's schedule and its posts' previews are read from: records() once they are
// read; before, the drafts, newsletters, publications, articles and projects the store picks by
// their summaries, so that a pass never reads every record.
QList<WorkspaceRecord> mirroredRecords(const Workspace& workspace);

} // namespace quillmere::companion
