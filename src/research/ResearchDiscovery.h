#pragma once
// Research discovery around a writing pipeline: finds material and refills the idea queue.
//
// Platform research for one project on one platform: discover() has the writing model plan three
// searches (the writer's followed hashtags first, rotating from run to run), searches live, keeps
// a shortlist, has the model assess it, and saves the best as the project's feed record; browse()
// searches one topic and saves the shortlist unassessed, without any model.

#include "base/CancellationToken.h"
#include "providers/ContentStudio.h"
#include "research/LiveSearch.h"
#include "research/ResearchPageLoader.h"
#include "research/SourceItems.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere::research::research_discovery {

// One search of a platform for a query, the topic stamped on each item it returns.
using SearchFunction =
    std::function<QCoro::Task<QList<QJsonObject>>(ResearchPlatform platform, QString query, QString topic)>;
// The writer's connected account name on the platform (empty when none), so their own posts stay out.
using OwnUsername = std::function<QCoro::Task<QString>(ResearchPlatform platform)>;

// What a run works with. The searches go to `search` when it is set, else to the live search.
struct DiscoveryServices {
    ContentStudio studio;
    std::optional<LiveSearchServices> live{};
    SearchFunction search{};
    OwnUsername ownUsername{};
    CancellationToken cancellation{};
};

// The project says nothing discovery could search for: neither a description nor a research
// focus. The writer fixes the project, not the writing connection.
class MissingSubjectError final : public WorkspaceError {
public:
    MissingSubjectError()
        : WorkspaceError(QStringLiteral("Add a project description or research focus first."))
    {
    }
};

// The sentence a cancelled run or browse ends with.
inline const QString cancelledSentence = QStringLiteral("The search was cancelled.");

// One planned search: the topic people read, the query the platform is searched for.
struct PlannedSearch {
    QString topic;
    QString query;
    bool operator==(const PlannedSearch&) const = default;
};

// The searches for the followed hashtags (lower case, no number sign): on X groups of ten joined
// with " OR "; on Instagram and LinkedIn up to three single tags starting at `offset`; none on news.
QList<PlannedSearch> followedSearches(const QStringList& hashtags, ResearchPlatform platform, int offset);

// An assessed item's score: relevance x 0.65 + traction x 0.25 + freshness x 0.1, halves rounded
// away from zero.
qint64 score(qint64 relevance, double traction, double freshness);

// The complete run for one project on one platform; returns the feed record as stored (a newer
// one stored meanwhile is returned untouched). Throws the first failing step's sentence, the model's
// failure unchanged, or cancelledSentence; nothing is stored then.
QCoro::Task<WorkspaceRecord> discover(DiscoveryServices services, ResearchPlatform platform, QString projectID,
                                      QDateTime now, bool includeUnrankedSources);

// One search for `topic` (on Instagram only its letters and numbers, at most 60), its shortlist
// saved unassessed with `note` as the focus. Keeps the hashtag rotation of an earlier run. Throws
// "Choose an existing project.", the search's failure unchanged, or cancelledSentence.
QCoro::Task<WorkspaceRecord> browse(DiscoveryServices services, ResearchPlatform platform, QString projectID,
                                    QString topic, QString note, QDateTime now);

} // namespace quillmere::research::research_discovery
