#pragma once
// How research is kept in the workspace. A project has one feed record per research platform
// (kind "discovery", id "research:<project>:<platform>") holding the recommendations of its last
// platform research, one brief record per normalised topic ("research:<project>:last30days:<topic
// key>", and a starter brief under "research-starter"), and beside each of them a feedback record
// ("<research id>:feedback", kind "research-feedback") listing the items the writer dismissed.
// Ids are derived, never random, so each run finds and replaces its own record; a run that
// finishes after a newer one was stored leaves the newer one in place. Here are those ids, the
// lenient readers of the stored fields (a missing key or one of another type counts as absent),
// and the feed save with its unassessed items.

#include "base/RawValues.h"
#include "research/SourceItems.h"
#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::research {

// Which of the two brief records a brief is stored as: the project's brief on a topic, or the
// starter brief the Research page falls back to.
enum class BriefVariant { last30days, researchStarter };

// The span of a last-30-days brief, in seconds.
inline constexpr qint64 briefWindowSeconds = 2'592'000;
// How far ahead of now a stored research time may stand and still count as a newer run; a time
// further ahead comes from a wrong clock and is treated as stale, so it cannot hold a record forever.
inline constexpr qint64 futureToleranceSeconds = 300;

// The topic lower-cased, its white space runs made single spaces, trimmed.
QString normalizedTopic(const QString& topic);
// 64 lower-case hexadecimal digits: SHA-256 of the normalised topic's UTF-8 bytes.
QString topicKey(const QString& topic);

QString feedID(const QString& projectID, ResearchPlatform platform);
QString briefID(const QString& projectID, BriefVariant variant, const QString& topic);
QString feedbackID(const QString& researchID);

// Lenient readers of a stored research record.
// The field when it is a list, else the empty list.
QJsonArray listField(const WorkspaceRecord& record, QLatin1StringView key);
// The record's `searchedAt` as a time; nothing when it does not read as one.
std::optional<QDateTime> searchedAt(const WorkspaceRecord& record);
// Whether the stored record comes from a run newer than one at `now`: its `searchedAt` is later
// than now, but by no more than futureToleranceSeconds.
bool storedIsNewer(const WorkspaceRecord& stored, const QDateTime& now);
// The ids the writer dismissed from the research record: the feedback record's `dismissed` when
// it is a list of texts, else none.
QSet<QString> dismissedIDs(const Workspace& workspace, const QString& researchID);

// The live record of the kind with the id, or a new one of the project made at the workspace's
// now and given that id.
WorkspaceRecord storedOrNew(const Workspace& workspace, QLatin1StringView kind, const QString& id,
                            const QString& projectID);

namespace research_discovery {

// Sets the keys of one run on the feed record, given the ids the writer dismissed.
using FeedUpdate = std::function<void(WorkspaceRecord& record, const QSet<QString>& dismissed)>;

// The feed save: call it inside a workspace transaction. Finds or starts the project's feed record
// of the platform; when the stored one is newer, returns it unchanged without calling `update`.
// Otherwise sets its title, platform, profileUpdatedAt and searchedAt, lets `update` set the run's
// keys (keys neither sets keep their values; `items` is an empty list until one sets it) and stores
// it. Throws what Workspace::save throws.
WorkspaceRecord save(Workspace& workspace, ResearchPlatform platform, const QString& projectID,
                     const QDateTime& now, const QString& profileRevision, const FeedUpdate& update);

// Feed items of the first 12 source items as they came, unassessed: id (the item's url), topic,
// source (the whole item) and headline (its title), each value copied without conversion and
// the empty text where the item has none.
QJsonArray sourceItems(const QList<QJsonObject>& sources);

} // namespace research_discovery

} // namespace quillmere::research

template <> struct quillmere::RawValueTable<quillmere::research::BriefVariant> {
    static constexpr RawValue<quillmere::research::BriefVariant> values[]{
        {quillmere::research::BriefVariant::last30days, u"last30days"},
        {quillmere::research::BriefVariant::researchStarter, u"research-starter"}};
};
