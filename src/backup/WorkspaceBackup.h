#pragma once
// A backup read back for a restore: the chosen file checked and staged (a version-2 ZIP extracted
// into a private working folder inside the workspace folder, or an older version-1 JSON backup read
// whole), its records sanitized and validated, and every media file hashed against the manifest.
// Staging never changes the workspace. The restore plan compares a staged backup with the local
// records and says which backup records are skipped to keep publishing history and which local
// records they replace; it is a pure function the review and the apply both call. `restored`
// rewrites a record so that a restore never posts, sends or publishes anything by itself.

#include "backup/WorkspaceArchiveFormat.h"
#include "base/CancellationToken.h"
#include "base/PosixFile.h"
#include "workspace/WorkspaceRecord.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {

struct WorkspaceBackup {
    using Media = WorkspaceArchive::Media;
    // Entry name ("data.json", "media/images/…") to the extracted file in the staging folder.
    using StagedFiles = QHash<QString, QString>;

    // Which backup records a restore skips and which local records it overwrites. Equal plans at
    // review and at apply mean the matching local records did not change in between.
    struct RestorePlan {
        // Backup records whose local namesake carries publishing history or a Substack link.
        QSet<QString> keptIDs;
        // Backup record id to the "updatedAt" text of the local record it replaces.
        QMap<QString, QString> replaced;
        bool operator==(const RestorePlan&) const = default;
    };

    // The records in the backup's order, already sanitized.
    QList<WorkspaceRecord> records;
    // The settings the backup carries (safe preferences and "theme"; for an older backup only
    // "personalProfile", normalised as every save of it is).
    QJsonObject preferences;
    QList<Media> media;
    // The working folder holding the extracted archive; none for an older JSON backup.
    std::optional<QString> stagingDirectory;
    // The lock on the staging folder, which tells other processes it is in use.
    working::Hold stagingHold;
    // Entry name to the identity of its staged file as it was hashed while staging: a file whose
    // identity is unchanged still holds the hashed bytes, so placing it needs no second reading.
    QHash<QString, posix::FileIdentity> stagedIdentities;
    bool isLegacy = false;

    // Stages the backup file `path` in the workspace folder `directory`: a ".json" name (any case)
    // is read as an older backup, everything else as a ZIP. Throws a one-sentence Error and then
    // leaves no working folder; on success the caller owns the staging folder and removes it.
    // Blocking: copies out and hashes every media file. `progress`, when given, hears the share of
    // the ZIP's bytes copied out so far (0 to 1) from the staging thread; a cancelled token stops
    // the copying between two pieces with "The restore was cancelled.".
    static std::pair<WorkspaceBackup, StagedFiles> stage(const QString& path, const QString& directory,
                                                         const CancellationToken& cancel = CancellationToken(),
                                                         const std::function<void(double done)>& progress = {});

    // The plan against every local record (Trash included). Throws "A backup ID conflicts with a
    // different type of local record." when an id names records of two kinds.
    RestorePlan restorePlan(const QList<WorkspaceRecord>& local) const;

    // The record as a restore writes it: queued drafts lose their slot, newsletters are not
    // e-mailed and linked ones wait as uncertain, unpublished receipts become uncertain.
    static WorkspaceRecord restored(WorkspaceRecord record);

    // Removes the staging folder, if any; errors are ignored.
    void discard() const;

    // The number of records a restore with `plan` adds (neither kept nor replacing).
    qsizetype addedCount(const RestorePlan& plan) const
    {
        return records.size() - plan.keptIDs.size() - plan.replaced.size();
    }
};

// The record's fields compared as a restore compares them: without the revision history, which
// the store keeps apart from the record, and without the project key and content reference the
// store hands out.
QJsonObject comparableFields(const WorkspaceRecord& record);

} // namespace quillmere
