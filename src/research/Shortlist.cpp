/*
 * Narrows a platform search's finds to a ranked few, and later spreads the assessed picks over
 * authors and topics. The shortlist is one pass that drops an item at the first test it fails,
 * scores the survivors and sorts them by a combined sum. The spreading step works on items in
 * another shape, with the original post nested under "source", and picks greedily from the highest
 * score down. Both compare account names through the same key function, so a change there moves
 * the writer exclusion and the author cap together. Nothing is remembered between calls.
 */
#include "research/Shortlist.h"

#include "base/UnicodeText.h"
#include "model/ScheduleDate.h"

#include <QHash>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillmere::research {

namespace {

// Seven days in seconds: the oldest an item may be.
constexpr double oldestAge = 7 * 86400.0;

// Missing or unreadable counts weigh nothing instead of rejecting the item. Returning a double
// lets the caller double and add large counts without integer overflow.
double count(const QJsonObject& item, QLatin1StringView key)
{
    const std::optional<qint64> value = metric(item.value(key));
    return value ? double(*value) : 0.0;
}

// Only a JSON true counts; the text "true" or the number 1 reads as false, so such an item is not
// dropped as a reply or repost.
bool isTrue(const QJsonObject& item, QLatin1StringView key)
{
    const QJsonValue value = item.value(key);
    return value.isBool() && value.toBool();
}

// Where the link that starts at `at` ends (the next white space or the end), or -1 when no
// "http://" or "https://" starts there.
qsizetype linkEnd(const QString& text, qsizetype at)
{
    static const QString plain = QStringLiteral("http://");
    static const QString secure = QStringLiteral("https://");
    // The prefixes are compared case-sensitively, so the caller passes text that is already
    // lower-cased.
    const QStringView rest = QStringView(text).mid(at);
    if (!rest.startsWith(plain) && !rest.startsWith(secure))
        return -1;
    qsizetype end = at;
    while (end < text.size() && !text.at(end).isSpace())
        ++end;
    return end;
}

// The text as repeats are recognised: lower-cased, its links left out, its words joined by single
// spaces. Empty when nothing but links and white space is left.
QString textKey(const QString& text)
{
    const QString lower = text.toLower();
    // The key is never longer than the text: written in place, then cut to its length.
    QString key(lower.size(), Qt::Uninitialized);
    QChar* out = key.data();
    qsizetype length = 0;
    bool spaceBefore = false;
    for (qsizetype at = 0; at < lower.size();) {
        const QChar c = lower.at(at);
        if (c.isSpace()) {
            spaceBefore = length > 0;
            ++at;
            continue;
        }
        // A link runs to the next white space, so removing it never joins two words.
        if (c == u'h') {
            // Both prefixes begin with "h", so other characters skip the call. An ordinary word
            // such as "here" gets -1 and is copied below like any other.
            const qsizetype end = linkEnd(lower, at);
            if (end >= 0) {
                at = end;
                continue;
            }
        }
        if (spaceBefore) {
            out[length++] = u' ';
            spaceBefore = false;
        }
        out[length++] = c;
        ++at;
    }
    key.truncate(length);
    return key;
}

} // namespace

// Strips blanks and at signs in any mix from both ends, so " @Ada_L " becomes "ada_l", while an at
// sign inside the name stays. A name of nothing else gives an empty key.
QString authorKey(const QString& name)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    const auto trimmed = [&name](qsizetype at) { return name.at(at).isSpace() || name.at(at) == u'@'; };
    while (begin < end && trimmed(begin))
        ++begin;
    while (end > begin && trimmed(end - 1))
        --end;
    return name.mid(begin, end - begin).toLower();
}

QList<Candidate> shortlist(const QList<QJsonObject>& items, ResearchPlatform platform, const QDateTime& now,
                           const QString& excluded, const QSet<QString>& hidden)
{
    const bool news = platform == ResearchPlatform::news;
    const qsizetype minimumLength = news ? 10 : 40;
    // An empty key switches the author test off; without that guard, items that carry no author
    // would match an unnamed writer and be dropped.
    const QString writer = authorKey(excluded);
    QSet<QString> seenURLs;
    QSet<QString> seenTexts;
    seenURLs.reserve(items.size());
    seenTexts.reserve(items.size());
    // The sum serves the sort alone and is dropped when the candidate moves into the result.
    struct Scored {
        Candidate candidate;
        double sum;
    };
    std::vector<Scored> kept;

    for (const QJsonObject& item : items) {
        const QJsonValue url = item.value(QLatin1StringView("url"));
        if (!url.isString() || hidden.contains(url.toString()))
            continue;
        const QJsonValue text = item.value(QLatin1StringView("text"));
        const QJsonValue postedAt = item.value(QLatin1StringView("postedAt"));
        if (!text.isString() || !postedAt.isString())
            continue;
        const std::optional<QDateTime> posted = scheduleDate(postedAt.toString());
        if (!posted || isTrue(item, QLatin1StringView("isReply")) || isTrue(item, QLatin1StringView("isRepost")))
            continue;
        if (!writer.isEmpty() && authorKey(item.value(QLatin1StringView("author")).toString()) == writer)
            continue;
        // From five minutes ahead (a service's clock runs a little fast) back to seven days.
        const double age = double(posted->msecsTo(now)) / 1000.0;
        // Age is positive for the past. Both limits are inclusive: a post exactly seven days old
        // still passes.
        if (age < -300 || age > oldestAge)
            continue;
        const QString words = text.toString();
        // Length is counted in graphemes, so an emoji built from several code units counts as one
        // character.
        if (unicodeText::graphemeCount(QStringView(words).trimmed()) < minimumLength)
            continue;
        // A repost or reply weighs twice a like: 4 likes, 2 reposts and 1 reply make 4 + 2 x 3 =
        // 10, just enough to pass.
        const double engagement = count(item, QLatin1StringView("likes"))
            + 2 * (count(item, QLatin1StringView("reposts")) + count(item, QLatin1StringView("replies")));
        if (!news && engagement < 10)
            continue;
        const QString address = url.toString();
        if (seenURLs.contains(address))
            continue;
        // A text of nothing but links has no words for the writer to react to.
        const QString key = textKey(words);
        if (key.isEmpty())
            continue;
        // A set that does not grow on insertion already held the key, which finds a repeat with a
        // single lookup. The link is recorded only after this test, so the seen links are those of
        // kept items.
        const qsizetype before = seenTexts.size();
        seenTexts.insert(key);
        if (seenTexts.size() == before)
            continue;
        seenURLs.insert(address);

        Candidate candidate;
        candidate.source = item;
        // The logarithm flattens large numbers: an engagement of 10 scores about 31, and the cap
        // of 100 is reached near 2,190.
        candidate.traction = news ? 0.0 : std::min(13.0 * std::log1p(engagement), 100.0);
        // Freshness halves at 48 hours: 100 / (48 / 48 + 1) = 50. Ages under an hour, including
        // the slightly negative ones let through above, count as one hour.
        candidate.freshness = 100.0 / (std::max(age / 3600.0, 1.0) / 48.0 + 1.0);
        const double sum = candidate.traction + 0.3 * candidate.freshness;
        kept.push_back({std::move(candidate), sum});
    }

    // The sort must be stable to keep input order between equal sums. News has no traction, so
    // freshness alone ranks it.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.sum > b.sum; });
    QList<Candidate> best;
    best.reserve(std::min<qsizetype>(qsizetype(kept.size()), shortlistLimit));
    for (Scored& scored : kept) {
        if (best.size() == shortlistLimit)
            break;
        best.append(std::move(scored.candidate));
    }
    return best;
}

QList<QJsonObject> diversify(const QList<QJsonObject>& assessed)
{
    struct Scored {
        // Points into the caller's list, which stays unchanged during the call, so sorting moves
        // pointers instead of whole objects.
        const QJsonObject* item;
        double score;
    };
    std::vector<Scored> order;
    order.reserve(size_t(assessed.size()));
    for (const QJsonObject& item : assessed) {
        const QJsonValue score = item.value(QLatin1StringView("score"));
        const double value = score.toDouble();
        // A fraction such as 87.5 or a score stored as text counts as 0 and sorts last among
        // non-negative scores; the item is still eligible.
        const bool whole = score.isDouble() && std::isfinite(value) && std::trunc(value) == value;
        order.push_back({&item, whole ? value : 0.0});
    }
    std::stable_sort(order.begin(), order.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

    QHash<QString, int> perAuthor;
    QHash<QString, int> perTopic;
    QList<QJsonObject> chosen;
    for (const Scored& scored : order) {
        if (chosen.size() == diversifyLimit)
            break;
        const QJsonObject& item = *scored.item;
        const QString author =
            authorKey(item.value(QLatin1StringView("source")).toObject().value(QLatin1StringView("author")).toString());
        const QString topic = item.value(QLatin1StringView("topic")).toString();
        // Both caps are tested before either counter rises, so an item refused for its topic does
        // not use up a place of its author. Items without an author share the empty key, and with
        // it one cap of 2.
        if (perAuthor.value(author) >= perAuthorLimit || perTopic.value(topic) >= perTopicLimit)
            continue;
        ++perAuthor[author];
        ++perTopic[topic];
        chosen.append(item);
    }
    return chosen;
}

} // namespace quillmere::research
