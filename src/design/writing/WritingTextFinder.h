#pragma once
// Find in a writing text view: every occurrence of the query, ignoring letter case, and stepping
// from one to the next with wrap-around, as a find bar does.

#include <QList>
#include <QString>

#include <optional>

namespace quillmere {

struct WritingTextMatch {
    int start = 0;
    int length = 0;
    bool operator==(const WritingTextMatch&) const = default;
};

class WritingTextFinder final {
public:
    // Non-overlapping occurrences, left to right; none for an empty query.
    static QList<WritingTextMatch> matches(const QString& text, const QString& query);

    // The index of the match to step to from a selection starting at `position`: the first match
    // after it going forward (the first one at or after it when `inclusive`), the last one before
    // it going backward; wrapping around the text's end. None when there are no matches.
    static std::optional<int> step(const QList<WritingTextMatch>& matches, int position, bool backward,
                                   bool inclusive = false);

    // "3 of 7", "Not found" or empty for an empty query.
    static QString status(const QList<WritingTextMatch>& matches, std::optional<int> current, bool queryEmpty);
};

} // namespace quillmere
