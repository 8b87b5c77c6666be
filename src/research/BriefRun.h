#pragma once
// The last-30-days brief run: one topic searched on the chosen sources at once, the dated evidence
// merged and ranked, cited findings and post angles asked of the writing model when wanted, and
// everything stored as the project's brief for the topic. Only the save writes anything; a run
// that fails or is cancelled stores nothing.

#include "base/CancellationToken.h"
#include "research/RecentResearch.h"
#include "research/sources/BriefSources.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace quillmere {
class ContentStudio;
}

namespace quillmere::research::recent_research {

// What a run reaches outside with. `sources` must outlive the run; its cancellation is the run's.
struct BriefRunServices {
    BriefSourceServices sources;
    // Whether an X account connected with the writer's own developer app is saved.
    std::function<QCoro::Task<bool>()> hasXAccount;
    // The connected X account's user name, for leaving the writer's own posts out.
    std::function<QCoro::Task<QString>()> ownXName;
    // Told how every chosen source stands, in source order: once when the searches start, then
    // each time one ends.
    std::function<void(const QList<SourceProgress>&)> progress;
};

// The text every source is searched for: the topic with each run of control or format characters,
// quotation marks and colons made one space, and its white space collapsed. Throws "Enter a
// searchable research topic." when nothing is left.
QString searchQuery(const QString& topic);

// The evidence of one source's items, in the service's order: replies and reposts left out, items
// that make no evidence dropped, and on X the writer's own posts (`ownXName`) left out.
QList<Evidence> evidenceOf(const SearchResult& result, const QDateTime& now, const QString& ownXName);

// The run (see above). `starter` stores the starter brief rather than the topic's brief. Returns
// the stored brief, or the one a later run stored meanwhile. Throws the topic's sentences,
// "Choose an existing project.", "No research source responded. Try again in a moment.", a
// cancellation, or what the save throws ("Turn on agent access in Quillmere Settings." for an
// agent whose access was turned off meanwhile).
QCoro::Task<WorkspaceRecord> run(const ContentStudio& studio, BriefRunServices services, QString topic,
                                 QString projectID, QList<RecentResearchSource> sources, bool synthesize, bool starter,
                                 QDateTime now);

// The run as this process's one run of its project, topic (ignoring letter case and spacing),
// sources and choices: a caller asking for the same run while it goes waits for it and gets its
// brief rather than searching every source again. `start` makes the run with the token it is
// handed, which is cancelled once no caller waits any more. Throws what the run throws, or "The
// search was cancelled." once `cancellation` fires.
QCoro::Task<WorkspaceRecord> runOnce(QString projectID, QString topic, QList<RecentResearchSource> sources,
                                     bool synthesize, bool starter,
                                     std::function<QCoro::Task<WorkspaceRecord>(CancellationToken)> start,
                                     CancellationToken cancellation);

} // namespace quillmere::research::recent_research
