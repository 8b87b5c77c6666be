/*
 * Turns stored records into one account's figures over a span of days: follower history and
 * growth, ranked posts, and the posts confirmed by publication records. The constructor does this
 * work in one pass over the records, followed by sorting and merging; total and value then only
 * read what it left behind. Post metrics and follower counts pass through integerMetric, which the
 * platform requests use as well, so both sides agree on what a valid count is. A figure that is
 * missing stays missing throughout and is not taken for 0.
 */
#include "audience/AnalyticsReport.h"

#include "model/ScheduleDate.h"
#include "workspace/RecordKinds.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace quillmere::audience {

namespace {

// Up to this limit a double holds every whole number exactly; from 2^53 on, neighbouring numbers
// can collapse into one.
constexpr double largestWhole = 9007199254740991.0; // 2^53 - 1

const QLatin1StringView metricsKey{"metrics"};
const QLatin1StringView firstKey{"first"};
const QLatin1StringView lastKey{"last"};
const QLatin1StringView followersKey{"followers"};
const QLatin1StringView accountPostsKey{"accountPosts"};
const QLatin1StringView replyToIdKey{"replyToId"};

// The stored key of each metric but engagement, in the order of Metric.
constexpr std::array<QLatin1StringView, 6> metricKeys{QLatin1StringView(), QLatin1StringView("likes"),
                                                      QLatin1StringView("replies"), QLatin1StringView("shares"),
                                                      QLatin1StringView("views"), QLatin1StringView("score")};

// The whole numbers of a post's stored metrics; the net score alone may be negative.
AnalyticsReport::Metrics metricNumbers(const QJsonValue& stored)
{
    AnalyticsReport::Metrics metrics;
    if (!stored.isObject())
        return metrics;
    const QJsonObject values = stored.toObject();
    for (AnalyticsReport::Metric metric : AnalyticsReport::allMetrics) {
        // Engagement is computed, not stored. It is also position 0 of Metric, so the index below
        // would be -1 for it.
        if (metric == AnalyticsReport::Metric::engagement)
            continue;
        const auto number = AnalyticsReport::integerMetric(values.value(metricKeys[size_t(metric)]),
                                                           metric == AnalyticsReport::Metric::score);
        if (number) {
            // Metric n is kept in numbers[n - 1] and flagged by bit n of `present`: likes, at
            // position 1, go to numbers[0] with flag 2. The flag is what tells a stored 0 from no
            // number.
            metrics.numbers[size_t(metric) - 1] = *number;
            metrics.present |= quint8(1u << size_t(metric));
        }
    }
    return metrics;
}

// Reads one follower observation. Time and follower count are both required; the number of account
// posts may be missing without spoiling the rest.
std::optional<AnalyticsReport::Followers> observation(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue at = object.value(RecordField::at);
    if (!at.isString())
        return std::nullopt;
    const auto time = scheduleDate(at.toString());
    if (!time)
        return std::nullopt;
    const auto count = AnalyticsReport::integerMetric(object.value(followersKey), false);
    if (!count)
        return std::nullopt;
    return AnalyticsReport::Followers{*time, *count, AnalyticsReport::integerMetric(object.value(accountPostsKey), false)};
}

QString textField(const WorkspaceRecord& record, QLatin1StringView key)
{
    return record[key];
}

} // namespace

// Accepts JSON numbers only, and only whole ones: 12.0 gives 12, while 12.5 and the text "12" give
// none. Negative numbers pass only with `isSigned`. The range tests come before the cast, which
// would be undefined for a number that does not fit.
std::optional<qint64> AnalyticsReport::integerMetric(const QJsonValue& value, bool isSigned)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number > largestWhole)
        return std::nullopt;
    if (number < (isSigned ? -largestWhole : 0.0))
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<qint64> AnalyticsReport::Metrics::number(Metric metric) const
{
    // Engagement must be turned away before the array is read, because its index would be -1.
    if (metric == Metric::engagement || !(present & (1u << size_t(metric))))
        return std::nullopt;
    return numbers[size_t(metric) - 1];
}

std::optional<double> AnalyticsReport::Metrics::value(Metric metric) const
{
    if (metric != Metric::engagement) {
        const std::optional<qint64> whole = number(metric);
        return whole ? std::optional(double(*whole)) : std::nullopt;
    }
    // Interactions: the likes, replies and shares the post has, none when it has none of them.
    std::optional<double> sum;
    // Views and score stay out of the sum. A post with 10 likes, 2 shares and no reply count gives
    // 12; one with only views gives none, not 0.
    for (Metric part : {Metric::likes, Metric::replies, Metric::shares}) {
        if (const std::optional<qint64> whole = number(part))
            sum = sum.value_or(0) + double(*whole);
    }
    return sum;
}

std::optional<double> AnalyticsReport::Post::value(Metric metric) const
{
    return metrics.value(metric);
}

// `covered` counts the posts that have the metric, so a sum can be judged by how many posts stand
// behind it: likes of 4, none and 0 give 4 over 2 posts. With no such post the sum itself stays
// unset.
AnalyticsReport::Total AnalyticsReport::total(Metric metric) const
{
    Total total;
    for (const Post& post : posts) {
        if (const auto value = post.value(metric)) {
            total.value = total.value.value_or(0) + *value;
            ++total.covered;
        }
    }
    return total;
}

// Collects the confirmed posts of the publication records, one entry per platform, account and
// post id, however many records mention the same post.
AnalyticsReport::Receipts AnalyticsReport::receipts(const QList<WorkspaceRecord>& records)
{
    Receipts result;
    for (const WorkspaceRecord& record : records) {
        if (record.kind != RecordKind::publication)
            continue;
        std::optional<QDateTime> fallback = scheduleDate(record[RecordField::publishedAt]);
        if (!fallback)
            fallback = scheduleDate(record[RecordField::createdAt]);

        // Each item: its id and its own time, when it has one.
        QList<std::pair<QString, std::optional<QDateTime>>> items;
        const QJsonValue steps = record.fields.value(RecordField::steps);
        const QJsonArray list = steps.toArray();
        // Steps count only as a non-empty array made up of objects; anything else makes the record
        // be treated as a single post.
        const bool stepsListed = steps.isArray() && !list.isEmpty()
                                 && std::all_of(list.begin(), list.end(), [](const QJsonValue& step) { return step.isObject(); });
        if (stepsListed) {
            // With steps listed, the record's status is not asked: each step that has an id
            // counts, so a record that is not marked published still contributes them.
            for (const QJsonValue& step : list) {
                const QJsonObject object = step.toObject();
                const QJsonValue id = object.value(RecordField::id);
                const QJsonValue at = object.value(RecordField::at);
                items.append({id.isString() ? id.toString() : QString(),
                              at.isString() ? scheduleDate(at.toString()) : std::nullopt});
            }
        } else if (record.publicationStatus() == PublicationStatus::published) {
            // Without steps, the record's own id stands in for the post id, and its time is the
            // record's publication or creation time.
            items.append({record.id(), std::nullopt});
        }

        const bool reply = !textField(record, replyToIdKey).isEmpty();
        for (const auto& [id, at] : items) {
            if (id.isEmpty())
                continue;
            const std::optional<QDateTime> time = at ? at : fallback;
            if (!time)
                continue;
            const Receipt key{textField(record, RecordField::platform), textField(record, RecordField::accountId), id};
            auto found = result.find(key);
            if (found == result.end()) {
                result.insert(key, ReceiptEntry{*time, reply});
            } else {
                // For a repeated post the earliest time wins, and one mention as a reply is enough
                // to make it a reply: entries of 3 May and 1 May become one of 1 May.
                found->date = std::min(found->date, *time);
                found->reply = found->reply || reply;
            }
        }
    }
    return result;
}

AnalyticsReport::AnalyticsReport(const QList<WorkspaceRecord>& records, SocialPlatform platform,
                                 const std::optional<QString>& accountID, int days, Metric sort, const QDateTime& now,
                                 qsizetype keptRecords)
{
    // Without an account the report keeps its default, empty values.
    if (!accountID)
        return;
    // Zero days means no limit. Otherwise the range begins exactly that many times 24 hours before
    // `now`, not at midnight, and includes its first instant.
    const std::optional<QDateTime> start = days == 0 ? std::nullopt : std::optional(now.addSecs(-qint64(days) * 86'400));
    auto inRange = [&start](const QDateTime& time) { return !start || time >= *start; };

    // Keyed by time, which sorts the observations and merges duplicates: a day whose first and
    // last observation are the same one counts once.
    std::map<QDateTime, Followers> observations;
    QList<WorkspaceRecord> publications;
    // Each post in range, read once and pointing at its record in `records`, and what it is ranked
    // by: sorting moves plain numbers, and the posts are made once, in their order, copying only
    // the records that are kept.
    struct Found {
        // Points into `records`, which must therefore not change until the posts have been built
        // below.
        const WorkspaceRecord* record;
        Metrics metrics;
    };
    struct Ranked {
        double value;
        qint64 publishedAt;
        qsizetype index;
    };
    // Room for every post row at once: lists that grow copy what they hold each time they do.
    const qsizetype postRows = std::count_if(records.begin(), records.end(), [](const WorkspaceRecord& record) {
        return record.kind == RecordKind::analyticsPost;
    });
    std::vector<Found> found;
    std::vector<Ranked> ranked;
    found.reserve(size_t(postRows));
    ranked.reserve(size_t(postRows));
    for (const WorkspaceRecord& record : records) {
        const bool analytics = record.kind == RecordKind::analyticsDay || record.kind == RecordKind::analyticsPost;
        if (!analytics && record.kind != RecordKind::publication)
            continue;
        // The account as text (no other JSON value matches), compared without a JSON value made
        // of the wanted id for every record.
        const QJsonValue account = record.fields.value(RecordField::accountId);
        if (!account.isString() || account.toString() != *accountID || record.platform() != platform)
            continue;
        if (record.kind == RecordKind::analyticsDay) {
            for (QLatin1StringView key : {firstKey, lastKey}) {
                if (auto seen = observation(record.fields.value(key)))
                    observations[seen->at] = *seen;
            }
        } else if (record.kind == RecordKind::analyticsPost) {
            const auto published = scheduleDate(record[RecordField::publishedAt]);
            // A post without a readable time is left out even when the range is unlimited.
            if (!published || !inRange(*published))
                continue;
            const Metrics metrics = metricNumbers(record.fields.value(metricsKey));
            const qint64 at = published->toMSecsSinceEpoch();
            // Minus infinity ranks posts without the metric below all others, negative scores
            // included. The index is taken before the matching entry is appended to `found`, so
            // the order of these two statements matters.
            ranked.push_back({metrics.value(sort).value_or(-std::numeric_limits<double>::infinity()), at,
                              qsizetype(found.size())});
            found.push_back({&record, metrics});
        } else {
            publications.append(record);
        }
    }

    for (const auto& [at, seen] : observations) {
        // Runs from oldest to newest, so the last assignment leaves the newest observation, even
        // one that lies before the range.
        latestFollowers = seen;
        if (inRange(at))
            followers.append(seen);
    }
    // Growth needs two observations in the range and may be negative: 130 followers falling to 100
    // gives -30.
    if (followers.size() >= 2)
        growth = double(followers.last().count - followers.first().count);

    // Highest value first, then the newest, then the smaller record id, so equal posts get the
    // same order on every run. `found` is not sorted along, which is why the id is looked up
    // through the index.
    std::sort(ranked.begin(), ranked.end(), [&found](const Ranked& a, const Ranked& b) {
        if (a.value != b.value)
            return a.value > b.value;
        if (a.publishedAt != b.publishedAt)
            return a.publishedAt > b.publishedAt;
        return found[size_t(a.index)].record->id() < found[size_t(b.index)].record->id();
    });
    posts.reserve(qsizetype(ranked.size()));
    std::optional<qint64> oldest;
    const WorkspaceRecord unkept;
    for (const Ranked& entry : ranked) {
        const Found& post = found[size_t(entry.index)];
        if (!oldest || entry.publishedAt < *oldest)
            oldest = entry.publishedAt;
        // A negative limit keeps every record. With a limit of 2, the two best-ranked posts carry
        // their record and the rest a blank one, but their time and metrics remain, so totals
        // still cover all posts.
        const bool kept = keptRecords < 0 || posts.size() < keptRecords;
        posts.append(Post{kept ? *post.record : unkept, QDateTime::fromMSecsSinceEpoch(entry.publishedAt, Qt::UTC),
                          post.metrics});
    }
    if (oldest)
        oldestPostAt = QDateTime::fromMSecsSinceEpoch(*oldest, Qt::UTC);

    std::map<QDateTime, int> perDay;
    const Receipts confirmed = receipts(publications);
    for (auto it = confirmed.begin(); it != confirmed.end(); ++it) {
        // The range is tested after merging, on the earliest time of each post; testing single
        // records first could count an old post as new because of a later mention.
        if (!inRange(it->date))
            continue;
        ++confirmedCount;
        if (it->reply)
            ++replyCount;
        // Days are UTC days: a post at 23:30 in UTC-2 falls on the next day. Days without a
        // confirmed post get no entry.
        const QDateTime utc = it->date.toUTC();
        ++perDay[QDateTime(utc.date(), QTime(0, 0), Qt::UTC)];
    }
    for (const auto& [day, count] : perDay)
        activity.append(Activity{day, count});
}

size_t qHash(const AnalyticsReport::Receipt& receipt, size_t seed)
{
    return qHashMulti(seed, receipt.platform, receipt.account, receipt.post);
}

QString metricTitle(AnalyticsReport::Metric metric)
{
    switch (metric) {
    case AnalyticsReport::Metric::engagement:
        return QStringLiteral("Interactions");
    case AnalyticsReport::Metric::likes:
        return QStringLiteral("Likes");
    case AnalyticsReport::Metric::replies:
        return QStringLiteral("Replies");
    case AnalyticsReport::Metric::shares:
        return QStringLiteral("Shares");
    case AnalyticsReport::Metric::views:
        return QStringLiteral("Views");
    case AnalyticsReport::Metric::score:
        return QStringLiteral("Net score");
    }
    return {};
}

} // namespace quillmere::audience
