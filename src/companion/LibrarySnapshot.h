#pragma once
// The library the phone companion reads, built afresh from the workspace at every publish:
// projects, drafts and ideas (those in Trash too), newsletters, scripts and articles with their
// notes, revision history and plans, and what this computer can do for the phone. Fixed
// selection rules, sort orders and byte budgets keep the document inside the store's limit.
// Also the merge of a fresh snapshot into the stored document, which keeps the phone's part.

#include "accounts/ManagedSocialAccount.h"
#include "companion/LibraryServices.h"
#include "model/CompanionLibrary.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::companion {

// Budgets of the snapshot, in bytes of the items' index entries as JSON.
inline constexpr qsizetype snapshotGroupLimit = 50;
inline constexpr qsizetype snapshotVideoDraftLimit = 3;
inline constexpr qsizetype snapshotGroupBytes = 52000;
inline constexpr qsizetype snapshotItemBytes = 208000;
inline constexpr qsizetype snapshotLongFormBytes = 260000;
inline constexpr qsizetype snapshotProjectLimit = 100;

inline constexpr qsizetype additionalPreviewBytes = 4'000'000;
// The additional previews stop once less than this is left of their budget.
inline constexpr qsizetype additionalPreviewReserve = 8000;

// The JPEG previews of stored pictures, kept from one snapshot to the next while the file keeps
// its size and modification time, so that an unchanged library decodes no picture again.
class ImagePreviews {
public:
    // The preview of the picture at `path`; none when it is no readable picture.
    std::optional<QByteArray> of(const QString& path);
    // Forgets the pictures not asked for since the previous call, so that only the current
    // library's previews are kept.
    void forgetUnused();

private:
    struct Kept {
        qint64 size = 0;
        QDateTime modified;
        std::optional<QByteArray> preview;
        bool used = false;
    };
    QHash<QString, Kept> m_kept;
};

// What the snapshot takes from the keyring, read before it is built since the keyring answers only
// asynchronously: the writers (with whether the providers' keys are stored) and the saved X
// account made with the writer's own app.
struct SnapshotReads {
    // None: the document offers no writers and no picture maker.
    std::optional<WritingEnvironment> writing;
    // None: no account for X articles.
    std::optional<ManagedSocialAccount> xAccount;
    // Previews kept from earlier snapshots; none: each picture is decoded afresh.
    ImagePreviews* previews = nullptr;
};

// Never fails: a value that cannot be read leaves out only that value or that item.
CompanionLibrary makeCompanionLibrary(Workspace& workspace, const QUuid& workspaceID, const LibraryServices& services,
                                      const SnapshotReads& reads = {});

// Copies the snapshot's fields into the stored document when any of them differs, stamping
// `updatedAt` with `now`; otherwise changes nothing. The phone's queue, the answers, `enabled`,
// `workspaceID` and the additional previews are never touched.
void updateLibrarySnapshot(CompanionLibrary& stored, const CompanionLibrary& snapshot, const QDateTime& now);

} // namespace quillmere::companion
