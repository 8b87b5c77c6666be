#pragma once
// What the research page does each time its request changes: show the saved brief or feed when it
// is still good, otherwise run a search, keeping the page's progress and error. The searches come
// in through ResearchRuns, so the page holds no search of its own and tests script them. A load
// that is cancelled, or whose request is no longer the page's, leaves the page's state alone.

#include "base/CancellationToken.h"
#include "research/ResearchPageState.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <memory>

namespace quillmere {
class Workspace;
}

namespace quillmere::research {

// A last-30-days brief search: the sources by raw value ("news", "hackernews", "github", "x",
// "reddit", "youtube"). A starter brief is the general "Technology" one shown when a topic found
// nothing.
struct BriefRunRequest {
    QString topic;
    QString projectID;
    QStringList sources;
    bool synthesize = false;
    bool starter = false;
    QDateTime now;
    // Told how the run's sources stand as they end (see BriefRunServices).
    std::function<void(const QList<SourceProgress>&)> progress = {};
};

// A platform research search: ranked by the writing model (discover), or the plain feed (browse),
// whose note becomes the feed's focus line.
struct PlatformRunRequest {
    ResearchPlatform platform = ResearchPlatform::x;
    QString projectID;
    QString topic;
    QString note;
    QDateTime now;
    bool includeUnranked = false;
};

// The searches, each saving its record in the workspace and returning it. They watch the token
// and may still finish and save after it is cancelled.
struct ResearchRuns {
    using BriefRun = std::function<QCoro::Task<WorkspaceRecord>(BriefRunRequest, CancellationToken)>;
    using PlatformRun = std::function<QCoro::Task<WorkspaceRecord>(PlatformRunRequest, CancellationToken)>;
    BriefRun brief;
    PlatformRun discover;
    PlatformRun browse;
};

// Asks the keyring and the connections what research may use.
using CredentialsCheck = std::function<QCoro::Task<ResearchCredentials>()>;

// The note a feed carries when the writing model could not rank it.
inline const QString unrankedNote = QStringLiteral(
    "Showing recent sources. Writing suggestions couldn\u2019t load. Check your writing connection in Settings.");

class ResearchPageLoader {
public:
    ResearchPageLoader(Workspace& workspace, ResearchPageState& state, ResearchRuns runs, CredentialsCheck credentials);

    // One load for `request`. Never throws: failures become the state's search error. The
    // workspace and the state may go away meanwhile; the load then stops at its next step. A later
    // load supersedes it, even for an equal request (another project starts from the same one).
    QCoro::Task<void> load(SearchRequest request, CancellationToken cancellation) const;

private:
    // The number of the latest load started.
    std::shared_ptr<quint64> m_latest = std::make_shared<quint64>(0);
    QPointer<Workspace> m_workspace;
    QPointer<ResearchPageState> m_state;
    ResearchRuns m_runs;
    CredentialsCheck m_credentials;
};

} // namespace quillmere::research
