/*
 * Stateless search helpers: matches() builds a list in ascending order, and step() and status()
 * work on that list, step() relying on its order.
 */
#include "design/writing/WritingTextFinder.h"

namespace quillmere {

QList<WritingTextMatch> WritingTextFinder::matches(const QString& text, const QString& query)
{
    QList<WritingTextMatch> found;
    // Besides finding nothing, an empty query would never advance the loop below.
    if (query.isEmpty())
        return found;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        found.append({int(at), int(query.size())});
        // Continuing after the whole match prevents overlaps: "aa" in "aaaa" gives 0 and 2.
        from = at + query.size();
    }
    return found;
}

std::optional<int> WritingTextFinder::step(const QList<WritingTextMatch>& matches, int position, bool backward,
                                           bool inclusive)
{
    if (matches.isEmpty())
        return std::nullopt;
    // With starts 2, 8 and 15 and position 8, backward gives index 0, forward 2, and inclusive
    // forward 1; forward from 15 wraps to 0.
    if (backward) {
        for (int i = int(matches.size()) - 1; i >= 0; --i)
            if (matches[i].start < position)
                return i;
        return int(matches.size()) - 1;
    }
    for (int i = 0; i < matches.size(); ++i)
        if (inclusive ? matches[i].start >= position : matches[i].start > position)
            return i;
    return 0;
}

QString WritingTextFinder::status(const QList<WritingTextMatch>& matches, std::optional<int> current, bool queryEmpty)
{
    if (queryEmpty)
        return {};
    if (matches.isEmpty())
        return QStringLiteral("Not found");
    if (current)
        return QStringLiteral("%1 of %2").arg(*current + 1).arg(matches.size());
    return matches.size() == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(matches.size());
}

} // namespace quillmere
