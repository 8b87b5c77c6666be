#pragma once
// Cutting a platform search's raw finds down before anyone reads them, and spreading the final
// picks afterwards. shortlist() keeps the readable, recent, original posts with some traction
// (news needs none), drops hidden links, the writer's own posts and repeats of a link or of a text,
// scores each kept item by traction and freshness and returns the best 36. diversify() takes the
// items the relevance assessment kept and returns at most 12, highest score first, with at most 2
// per author and 5 per topic. Both are plain functions of their arguments.

#include "research/SourceItems.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

namespace quillmere::research {

// One shortlisted source item with its scores.
struct Candidate {
    QJsonObject source;    // the item exactly as it came in
    double traction = 0;   // engagement, 0 to 100; always 0 for news
    double freshness = 0;  // recency, from 22.22 at seven days old up to 97.96 at an hour old or newer
    bool operator==(const Candidate&) const = default;
};

inline constexpr qsizetype shortlistLimit = 36;
inline constexpr qsizetype diversifyLimit = 12;
inline constexpr int perAuthorLimit = 2;
inline constexpr int perTopicLimit = 5;

// The items worth assessing, best first (traction + 0.3 x freshness, ties in input order), at
// most 36. `excluded` is the writer's own account name on the platform (blanks and at signs
// around it, and letter case, do not matter; empty leaves no author out); `hidden` the links the
// writer dismissed. An item is kept only when it has a text link that is not hidden, a text, a
// stored time from now back to seven days before, is neither a reply nor a repost, is not the
// writer's, has at least 40 characters after trimming (10 for news), has an engagement of likes
// + 2 x (reposts + replies) of at least 10 (not for news), and repeats neither the link nor the
// text (letter case, spacing and links ignored) of an item kept before it. A text that is nothing
// but links is told apart by its link alone.
QList<Candidate> shortlist(const QList<QJsonObject>& items, ResearchPlatform platform, const QDateTime& now,
                           const QString& excluded, const QSet<QString>& hidden);

// The assessed items to keep, in order of their whole-number "score" (highest first, ties in
// input order, no score counting as 0), skipping an item whose author (its "source"'s "author",
// trimmed of blanks and at signs, lower-cased) already has 2 kept items or whose "topic" (exactly
// as stored) already has 5; at most 12, each unchanged.
QList<QJsonObject> diversify(const QList<QJsonObject>& assessed);

// An account name as shortlist and diversify compare it: trimmed of white space and at signs at
// both ends, lower-cased.
QString authorKey(const QString& name);

} // namespace quillmere::research
