#pragma once
// The research step in front of an idea refresh: every platform the writer chose in the personal
// profile gets recent platform research before the content studio writes ideas from it. Research
// saved within the hour for the project's current revision is kept; stale research is renewed with
// a discovery run, or a warning says why it cannot be (a missing key or connection, or the run's own
// failure). In automatic mode the workspace is read again before each platform, and research stops
// once automatic refills are off or the queue holds enough open ideas.

#include "base/CancellationToken.h"
#include "research/SourceItems.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace quillmere {
class ContentStudio;
class SecretStore;
class Workspace;
} // namespace quillmere

namespace quillmere::research {

// One discovery run for a platform of a project: plans the searches, ranks what they find and
// saves the project's research record of that platform, which it returns.
using DiscoveryRun = std::function<QCoro::Task<WorkspaceRecord>(
    ResearchPlatform platform, QString projectID, QDateTime now, bool includeUnrankedSources, CancellationToken cancellation)>;

// A saved research record younger than this, for the project's current revision, is kept.
inline constexpr qint64 researchFreshSeconds = 3'600;

// What renewing research reaches outside the workspace.
struct RefillServices {
    // Asked whether the "x" and "apify" provider keys are stored, never for the keys.
    SecretStore& secrets;
    // Whether an X connection made with the writer's own developer app is saved.
    std::function<QCoro::Task<bool>()> xAccountSaved;
    // Renews one platform's research.
    DiscoveryRun discover;
};

// The research platforms of the personal profile, in the order x, news, instagram, linkedin: its
// `researchSources` once normalised; x and news when the profile is not a valid one.
QList<ResearchPlatform> profilePlatforms(const Workspace& workspace);

// The project's ideas that wait in the queue: status "draft" and no draft made from them yet (a
// `versions` that is not an object of texts counts as none).
int openIdeaCount(const Workspace& workspace, const QString& projectID);

// Whether the saved research can be kept at `now`: its `searchedAt` at most an hour before now and
// not after it, and its `profileUpdatedAt` empty or the project's `updatedAt` (`projectRevision`,
// none when the project is gone).
bool researchIsFresh(const WorkspaceRecord& saved, const std::optional<QString>& projectRevision, const QDateTime& now);

// Renews the stale research of each profile platform in turn and returns the warnings collected, in
// the order they arose. Before each platform a cancelled studio fails the whole step; in automatic
// mode the workspace is read again first (its failure fails the step) and the loop ends when the
// setting ideaQueueAutomatic is not true or the project's open ideas reach the queue target. A
// platform without the key or connection it needs gets a warning instead of a run: "Connect X or add
// an Apify key for X research.", "<Platform> research needs an Apify key."; news always runs. A run
// that fails adds its sentence and the next platform follows.
QCoro::Task<QStringList> renewResearch(const ContentStudio& studio, QString projectID, bool automatic, QDateTime now,
                                       RefillServices services);

} // namespace quillmere::research
