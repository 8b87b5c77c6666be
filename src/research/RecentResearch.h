#pragma once
// Last-30-days briefs: the dated evidence a brief cites, read from loosely typed source items and
// ranked across sources; the brief save, which stores a brief as the project's brief record for
// its topic; and the brief import, which checks a brief an outside agent assembled itself and
// stores it the same way. Apart from the saves, everything here is computation on values.

#include "base/RawValues.h"
#include "research/RecentResearchSource.h"
#include "research/ResearchRecords.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <array>
#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::research {

namespace recent_research {

inline constexpr int briefEvidenceLimit = 24;
inline constexpr int findingLimit = 6;
inline constexpr int angleLimit = 6;

// One dated item a brief cites.
struct Evidence {
    // The item's own id, cleaned, at most 80 characters; empty when it has none.
    QString id;
    // The item's link in canonical form; never empty, unique within a brief.
    QString url;
    // 1 to 200 characters.
    QString title;
    // At most 3,000 characters; the title when the item has no body.
    QString text;
    // Within the 30 days before the time it was read at.
    QDateTime date;
    // The item's date text when it names a day (2025-03-04).
    std::optional<QString> publishedDay;
    // The source's display name, or the platform an outside agent named; never empty.
    QString origin;
    QString author;
    // The source's raw value, or the origin in lower case.
    QString sourceType;
    std::optional<qint64> likes;
    std::optional<qint64> reposts;
    std::optional<qint64> replies;
    std::optional<qint64> views;

    // The evidence of a source item found by `source`, or supplied by an outside agent (no
    // source), read at `now`; nothing when the item lacks a usable https link, a date inside the
    // 30 days before now, a title or an origin.
    static std::optional<Evidence> from(const QJsonObject& item, std::optional<RecentResearchSource> source,
                                        const QDateTime& now);

    // The stored form: url, title, text, postedAt, origin, author, sourceType, and the counts and
    // publishedDay when known.
    QJsonObject fields() const;
    // Engagement (at most 7) plus recency (3 for age 0, falling to 0 at 30 days).
    double rank(const QDateTime& at) const;

    bool operator==(const Evidence&) const = default;
};

// A source item's date: a bare day (2025-03-04) as midnight UTC, refused when no such day
// exists; anything else as a stored time with a zone.
std::optional<QDateTime> sourceDate(const QString& text);
// The one form of a link: https only, no user or port, the host in lower case; X posts, YouTube
// videos and Reddit threads in their canonical form; any other link without its fragment and
// tracking query items. Nothing for a refused link.
std::optional<QString> canonical(const QString& link);
// The evidence of every searched source in one list of at most 24: each source's best first,
// taken round by round across the sources, no link and no body text twice.
QList<Evidence> rank(const QList<QList<Evidence>>& lists, const QDateTime& now);
// How many records each origin gave, in ascending order of origin (by Unicode scalar values).
QList<QPair<QString, int>> evidenceCountByOrigin(const QList<Evidence>& evidence);

// The topic trimmed; refused ("Enter a research topic up to 180 characters.") unless it is text
// of 1 to 180 UTF-16 code units with no NUL character.
QString validateTopic(const QJsonValue& topic);
// The usable findings of a model's or agent's answer, as stored: at most 6, each with a title, a
// text and 1 to 24 cited ids that all name evidence of `byID`, cited as their links.
QJsonArray findings(const QJsonValue& value, const QHash<QString, Evidence>& byID);
// The angles of an answer by the link of the evidence they cite: the first 6 entries considered,
// the first angle for a link kept, empty ones and unknown ids dropped.
QHash<QString, QString> angles(const QJsonValue& value, const QHash<QString, Evidence>& byID);

// What a brief stores besides its topic.
struct BriefContent {
    // In the order to store.
    QList<Evidence> evidence;
    // Checked findings as stored.
    QJsonArray findings;
    // Evidence link to angle.
    QHash<QString, QString> angles;
    // {platform, status, count} per source or origin.
    QJsonArray coverage;
    // Stored as `focus`.
    QString note;
};

// The brief save: call it inside a workspace transaction. Stores the brief as the project's brief
// record (or starter brief) for the topic's key, replacing an older one; when the stored one is
// newer, returns it unchanged. Throws "Choose an existing project." or what Workspace::save throws.
WorkspaceRecord save(Workspace& workspace, const QString& topic, const QString& projectID, const QDateTime& now,
                     const BriefContent& content, BriefVariant storedPlatform);

// The brief import: checks the brief an outside agent assembled (topic, 1 to 24 dated sources
// with unique ids, 1 to 6 findings citing them, optional angles) and saves it as the project's
// brief on the topic, in the caller's transaction. Throws the sentence of the first check that
// fails, before anything is stored.
WorkspaceRecord importBrief(const QJsonObject& input, const QString& projectID, Workspace& workspace,
                            const QDateTime& now);

} // namespace recent_research

} // namespace quillmere::research

