#pragma once
// Three small rules of the last-30-days brief that the research page leans on: whether a stored
// research record is still fresh enough to show without a new search, the topic a project's
// research focus suggests, and the brief sources that need no key or account.

#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::research {

// The brief sources, by raw value, in the order a full brief searches them.
inline const QStringList allBriefSources{QStringLiteral("news"),   QStringLiteral("hackernews"),
                                         QStringLiteral("github"), QStringLiteral("x"),
                                         QStringLiteral("reddit"), QStringLiteral("youtube")};
// The sources that need no key or account.
inline const QStringList publicSources{QStringLiteral("news"), QStringLiteral("hackernews"), QStringLiteral("github")};

// Searched less than an hour before `now`: the record's "searchedAt" reads as a stored time and
// lies 0 to under 3,600 seconds back. No record, an unreadable time or a time after `now` is not fresh.
bool fresh(const std::optional<WorkspaceRecord>& record, const QDateTime& now);

// The topic a research focus suggests: its first piece (split at ",", ";" and line feeds), of
// which the first five words (runs of letters, numbers and "-") joined by single spaces; "Technology"
// when there is no word.
QString topic(const QString& focus);

} // namespace quillmere::research
