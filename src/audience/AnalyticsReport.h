#pragma once
// What the analytics page shows for one platform, one account and one date range, built from the
// stored records on every redraw: the follower observations of the day records as a series with
// its growth, the account's imported posts ranked by a chosen metric, and the posts the program
// saw confirmed (its publication receipts) counted in the range and per UTC day. A plain value with
// no failure; records it cannot read are passed over. It also owns the one reader of a whole-number
// metric in stored JSON, which the profile and post readers use as well.

#include "base/RawValues.h"
#include "model/SocialPlatform.h"
#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace quillmere::audience {

class AnalyticsReport {
public:
    enum class Metric { engagement, likes, replies, shares, views, score };
    static constexpr std::array<Metric, 6> allMetrics{Metric::engagement, Metric::likes, Metric::replies,
                                                     Metric::shares,     Metric::views, Metric::score};

    struct Followers {
        QDateTime at;
        qint64 count = 0;
        std::optional<qint64> accountPosts;
        bool operator==(const Followers&) const = default;
    };

    // The whole numbers of a post's stored "metrics", read once, by Metric (engagement, a sum of
    // three of them, has no place of its own).
    struct Metrics {
        std::array<qint64, 5> numbers{};
        // One bit per Metric: the post has that number.
        quint8 present = 0;
        std::optional<qint64> number(Metric metric) const;
        // The value a post with these numbers has for the metric; none when it has none.
        std::optional<double> value(Metric metric) const;
    };

    struct Post {
        // Empty beyond the posts the report was asked to keep records for.
        WorkspaceRecord record;
        QDateTime publishedAt;
        Metrics metrics;
        // The post's value for the metric; none when the post has none.
        std::optional<double> value(Metric metric) const;
    };

    struct Activity {
        QDateTime day; // midnight UTC
        int count = 0;
        bool operator==(const Activity&) const = default;
    };

    struct Total {
        std::optional<double> value;
        int covered = 0;
        bool operator==(const Total&) const = default;
    };

    // One item the platform confirmed, once per platform and account however many attempts
    // recorded it.
    struct Receipt {
        QString platform;
        QString account;
        QString post;
        bool operator==(const Receipt&) const = default;
    };
    struct ReceiptEntry {
        QDateTime date; // the earliest time the item was recorded
        bool reply = false;
    };
    using Receipts = QHash<Receipt, ReceiptEntry>;

    // The top posts the analytics page lists.
    static constexpr qsizetype listedPosts = 50;

    AnalyticsReport() = default;
    // `days` 0: all time; otherwise whole days of 86,400 seconds back from `now`. No account: an
    // empty report. Every post in range is ranked and counted, but only the first `keptRecords`
    // carry a copy of their record (all when negative): a page lists a few, and copying a hundred
    // thousand records costs more than ranking them.
    AnalyticsReport(const QList<WorkspaceRecord>& records, SocialPlatform platform,
                    const std::optional<QString>& accountID, int days, Metric sort, const QDateTime& now,
                    qsizetype keptRecords = -1);

    std::optional<Followers> latestFollowers;
    QList<Followers> followers;
    std::optional<double> growth;
    QList<Post> posts;
    std::optional<QDateTime> oldestPostAt;
    QList<Activity> activity;
    int confirmedCount = 0;
    int replyCount = 0;

    // The sum of the metric over `posts` and the number of posts that have a value for it.
    Total total(Metric metric) const;

    // The receipts of the publication records among `records`.
    static Receipts receipts(const QList<WorkspaceRecord>& records);

    // A whole number stored as a JSON number without a fraction, from 0 (or, when signed, from
    // -(2^53 - 1)) to 2^53 - 1; anything else (text, booleans, null, fractions) is no value.
    static std::optional<qint64> integerMetric(const QJsonValue& value, bool isSigned);
};

size_t qHash(const AnalyticsReport::Receipt& receipt, size_t seed = 0);

// The metric's title on the analytics page.
QString metricTitle(AnalyticsReport::Metric metric);

} // namespace quillmere::audience

namespace quillmere {
template <> struct RawValueTable<audience::AnalyticsReport::Metric> {
    using Metric = audience::AnalyticsReport::Metric;
    static constexpr RawValue<Metric> values[]{{Metric::engagement, u"engagement"}, {Metric::likes, u"likes"},
                                               {Metric::replies, u"replies"},       {Metric::shares, u"shares"},
                                               {Metric::views, u"views"},           {Metric::score, u"score"}};
};
} // namespace quillmere
