/*
 * Turns each version into a list of edits against the base, then applies both lists in one pass if
 * none collide. `shortestEditScript` marks removed and inserted lines, `edits` gathers the marks
 * into ranges, and `clash` compares ranges across the two sides. Both lists use base line numbers
 * in ascending order, which lets `merge` scan them side by side. Lines are compared in canonical
 * form but copied out in their own text's spelling.
 */
#include "model/NewsletterMerge.h"

#include "base/UnicodeText.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillmere::NewsletterMerge {

namespace {

// With `lower == upper` nothing is replaced and the lines go in before base line `lower`, or at
// the end when that is the base's size.
struct Edit {
    qsizetype lower = 0; // base lines lower..<upper are replaced
    qsizetype upper = 0;
    QStringList replacement;
};

// Lines in canonical form, so that comparisons follow canonical equivalence.
QStringList canonicalLines(const QStringList& lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const QString& line : lines)
        out.append(unicodeText::canonical(line));
    return out;
}

// Myers' greedy shortest edit script, with the path choice that decides where an insertion
// among repeated lines lands. Marks the removed lines of `a` and the inserted lines of `b`.
void shortestEditScript(const QStringList& a, const QStringList& b, std::vector<bool>& removed,
                        std::vector<bool>& inserted)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    removed.assign(n, false);
    inserted.assign(m, false);
    const qsizetype max = n + m;
    const qsizetype offset = max + 1;
    // Diagonal k is x - y and may be negative, so `offset` shifts it into range, with room for the
    // read of k + 1 past `max`.
    std::vector<qsizetype> v(2 * max + 3, 0);
    auto at = [&](qsizetype k) -> qsizetype& { return v[k + offset]; };
    at(1) = 0;

    // After round d the diagonals -d, -d+2, ..., d hold their furthest x. Only those are ever
    // read back, so each round keeps just d + 1 values (x fits 16 bits under the line limit).
    std::vector<std::uint16_t> history;
    std::vector<qsizetype> roundStart;
    qsizetype last = 0;
    for (qsizetype d = 0; d <= max; ++d) {
        bool done = false;
        for (qsizetype k = -d; k <= d; k += 2) {
            // Takes the neighbour with the larger x: k + 1 is an insertion, k - 1 a removal, and a
            // tie goes to the removal. The way back must repeat this comparison exactly to retrace
            // the same path.
            qsizetype x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a.at(x) == b.at(y)) {
                ++x;
                ++y;
            }
            at(k) = x;
            if (x >= n && y >= m) {
                done = true;
                break;
            }
        }
        if (done) {
            last = d;
            break;
        }
        roundStart.push_back(qsizetype(history.size()));
        for (qsizetype k = -d; k <= d; k += 2)
            history.push_back(std::uint16_t(at(k)));
    }

    // The x that round d - 1 left on diagonal k.
    auto before = [&](qsizetype d, qsizetype k) -> qsizetype {
        // A round stores every second diagonal, hence the halving: for d = 3 and k = 0 the index
        // is (0 + 2) / 2 = 1, the middle of -2, 0, 2.
        return history[roundStart[d - 1] + (k + (d - 1)) / 2];
    };
    qsizetype x = n;
    qsizetype y = m;
    for (qsizetype d = last; d >= 1; --d) {
        const qsizetype k = x - y;
        const qsizetype previousK = (k == -d || (k != d && before(d, k - 1) < before(d, k + 1))) ? k + 1 : k - 1;
        const qsizetype previousX = before(d, previousK);
        const qsizetype previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
        }
        if (y != previousY)
            inserted[previousY] = true;
        else if (x != previousX)
            removed[previousX] = true;
        x = previousX;
        y = previousY;
    }
}

std::vector<Edit> edits(const QStringList& base, const QStringList& baseKeys, const QStringList& side)
{
    std::vector<bool> removed;
    std::vector<bool> inserted;
    shortestEditScript(baseKeys, canonicalLines(side), removed, inserted);

    std::vector<Edit> result;
    qsizetype m = 0;
    qsizetype l = 0;
    // Unmarked lines pair up in order, so both sides run out together, and each pair stepped over
    // keeps successive edits at least one base line apart. A B C against A X C gives the single
    // edit {1, 2, [X]}.
    for (;;) {
        qsizetype i = m;
        while (i < base.size() && removed[i])
            ++i;
        qsizetype j = l;
        while (j < side.size() && inserted[j])
            ++j;
        if (i != m || j != l)
            result.push_back({m, i, side.mid(l, j - l)});
        if (i == base.size() && j == side.size())
            break;
        m = i + 1;
        l = j + 1;
    }
    return result;
}

bool sameLines(const QStringList& a, const QStringList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!unicodeText::canonicallyEqual(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

// Ranges that only touch are compatible, such as 1..<2 and 2..<3. An insertion clashes with 1..<3
// at 2, but not at 1 or 3. Two insertions at one place clash because their order is undecided.
bool clash(const Edit& mobile, const Edit& mac)
{
    const bool mobileEmpty = mobile.lower == mobile.upper;
    const bool macEmpty = mac.lower == mac.upper;
    if (!mobileEmpty && !macEmpty)
        return mobile.lower < mac.upper && mac.lower < mobile.upper;
    if (mobileEmpty && !macEmpty)
        return mac.lower < mobile.lower && mobile.lower < mac.upper;
    if (!mobileEmpty && macEmpty)
        return mobile.lower < mac.lower && mac.lower < mobile.upper;
    return mobile.lower == mac.lower;
}

} // namespace

std::optional<QString> merge(const QString& base, const QString& mac, const QString& mobile)
{
    using unicodeText::canonicallyEqual;
    // These shortcuts come before the line limit, so a text of any length passes when only one
    // side changed.
    if (canonicallyEqual(mac, base) || canonicallyEqual(mac, mobile))
        return mobile;
    if (canonicallyEqual(mobile, base))
        return mac;

    const QChar lineFeed(u'\n');
    const QStringList baseLines = base.split(lineFeed);
    const QStringList macLines = mac.split(lineFeed);
    const QStringList mobileLines = mobile.split(lineFeed);
    if (baseLines.size() > lineLimit || macLines.size() > lineLimit || mobileLines.size() > lineLimit)
        return std::nullopt;

    const QStringList baseKeys = canonicalLines(baseLines);
    const std::vector<Edit> macEdits = edits(baseLines, baseKeys, macLines);
    const std::vector<Edit> mobileEdits = edits(baseLines, baseKeys, mobileLines);

    std::vector<Edit> combined = macEdits;
    std::size_t scan = 0;
    for (const Edit& edit : mobileEdits) {
        // Mac edits ending before this one cannot touch later mobile edits either, so `scan` never
        // moves back.
        while (scan < macEdits.size() && macEdits[scan].upper < edit.lower)
            ++scan;
        bool alreadyMade = false;
        for (std::size_t i = scan; i < macEdits.size() && macEdits[i].lower <= edit.upper; ++i) {
            const Edit& other = macEdits[i];
            // Tested before `clash`, which would refuse the same change made on both sides; it is
            // kept once instead.
            if (other.lower == edit.lower && other.upper == edit.upper && sameLines(other.replacement, edit.replacement))
                alreadyMade = true;
            else if (clash(edit, other))
                return std::nullopt;
        }
        if (!alreadyMade)
            combined.push_back(edit);
    }
    // An insertion at 2 must precede a replacement of 2..<4; otherwise the cursor would fall back
    // from 4 to 2 and bring replaced lines back.
    std::stable_sort(combined.begin(), combined.end(), [](const Edit& a, const Edit& b) {
        return a.lower != b.lower ? a.lower < b.lower : a.upper < b.upper;
    });

    // For base A B C, mac A X C and mobile A B C D, the edits {1, 2, [X]} and {3, 3, [D]} give A X
    // C D.
    QStringList result;
    qsizetype cursor = 0;
    for (const Edit& edit : combined) {
        result += baseLines.mid(cursor, edit.lower - cursor);
        result += edit.replacement;
        cursor = edit.upper;
    }
    result += baseLines.mid(cursor);
    return result.join(lineFeed);
}

} // namespace quillmere::NewsletterMerge
