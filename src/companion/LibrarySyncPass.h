#pragma once
// The library sync pass and the library switch. Every 25 s (and on "Sync library now") a pass
// loads the library document from the companion store, applies the phone's ordinary changes one
// transaction each, publishes a fresh snapshot of the workspace with an answer for every change
// it handled, and keeps the long texts staged beside the document consistent with it. The
// library side is a guest of schedule sync: it never runs while schedule sync is off, and uses
// the workspace identity and account key schedule sync set up, never creating them.
//
// A change whose application throws ends the pass and stays queued, so a passing fault (a busy
// database) costs one pass. A change that throws on several passes in a row is answered with its
// own sentence instead, so it never holds back the changes queued after it.

#include "companion/CloudScheduleStore.h"
#include "companion/CompanionMirror.h"
#include "companion/LibraryServices.h"
#include "companion/LibrarySnapshot.h"
#include "model/CompanionLibrary.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>

namespace quillmere {
class Workspace;
}

namespace quillmere::companion {

class CompanionStatus;

// The settings the library side reads, named as schedule sync names them.
inline constexpr QLatin1StringView librarySharingKey = CompanionSetting::librarySharing;
inline constexpr QLatin1StringView scheduleSharingKey = CompanionSetting::sharing;
inline constexpr QLatin1StringView companionWorkspaceIDKey = CompanionSetting::workspaceID;
inline constexpr QLatin1StringView companionAccountKeyKey = CompanionSetting::accountKey;

// The pass's interval.
inline constexpr std::chrono::seconds libraryPassInterval{25};
// After this many passes in a row that a change failed to apply, it is answered with its error.
inline constexpr int changeFailureLimit = 3;


class LibrarySyncPass final {
public:
    // Makes the store for one run; throws CompanionScheduleError when there is none to use.
    using StoreFactory = std::function<std::shared_ptr<CloudScheduleStore>()>;
    // The schedule push, run after a phone change scheduled a draft.
    using SchedulePush = std::function<QCoro::Task<void>()>;

    // `workspace` and `status` outlive the pass. Without `store`, the app's folder store, when
    // this process has a data folder for it.
    LibrarySyncPass(Workspace& workspace, CompanionStatus& status, LibraryServices services, StoreFactory store = {},
                    SchedulePush pushSchedule = {});

    // One pass; never throws: a failure goes to the status's companionLibraryError.
    QCoro::Task<void> syncCompanionLibrary();
    // Turns library sharing on or off; the setting changes only after the store side succeeded.
    QCoro::Task<void> setCompanionLibrarySharing(bool on);

private:
    using Body = std::function<QCoro::Task<void>(std::shared_ptr<CloudScheduleStore>, QUuid, QString)>;
    QCoro::Task<void> guarded(Body body);
    QCoro::Task<void> pass(std::shared_ptr<CloudScheduleStore> store, QUuid workspaceID, QString account,
                           bool* scheduleChanged);
    // What the snapshot reads from the keyring; a keyring that cannot be read leaves the value out.
    QCoro::Task<SnapshotReads> snapshotReads();
    // Publishes the X articles the phone asked for, through the quick posts' publishers.
    QCoro::Task<void> publishPendingXArticles();
    QCoro::Task<void> publish(std::shared_ptr<CloudScheduleStore> store, QUuid workspaceID, QString account,
                              std::optional<CompanionLibrary> previous, bool enabling,
                              QList<CompanionLibrary::Result> completed);
    // The first request of each kind, in the order the kinds are taken; `mediaChange` receives the
    // media draft handled, whose parts go once its answer is published.
    QCoro::Task<QList<CompanionLibrary::Result>> handleRequests(std::shared_ptr<CloudScheduleStore> store,
                                                                QUuid workspaceID, QString account,
                                                                QList<CompanionLibrary::Change> pending,
                                                                std::optional<CompanionLibrary::Change>* mediaChange);
    QList<CompanionLibrary::Result> applyChanges(const QList<CompanionLibrary::Change>& pending, bool* scheduleChanged);

    Workspace& m_workspace;
    CompanionStatus& m_status;
    LibraryServices m_services;
    StoreFactory m_store;
    SchedulePush m_pushSchedule;
    // Passes in a row each change id failed to apply in.
    QHash<QString, int> m_failures;
    // Passes in a row the media draft's file failed to load in.
    QHash<QString, int> m_mediaFailures;
    // The pictures' previews, decoded again only when a picture changes.
    ImagePreviews m_previews;
};

} // namespace quillmere::companion
