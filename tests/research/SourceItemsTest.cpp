/*
 * Checks, through tables of input and expected answer, the functions that turn values from social
 * services into typed ones: counts, moments, one canonical link per post and platform names. The
 * expected side is an optional or an empty string, so input that cannot be read must come back as
 * no value rather than as zero or a guess. JSON cases go through parsed(), which makes a
 * QJsonValue from literal text. A failing table row prints its input, since the rows of a loop
 * share one expectation.
 */
#include "research/SourceItems.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

using namespace quillmere;
using namespace quillmere::research;

namespace {

// Wraps the text in brackets, so that a bare number, string or null is parsed as the one element
// of an array and can be read back with at(0). Text that is not valid JSON gives an empty array,
// and at(0) then returns Undefined.
QJsonValue parsed(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

} // namespace

TEST(SourceItems, CountsAreReadOnlyFromWholeNumbersAndDigits)
{
    struct Case {
        const char* value;
        std::optional<qint64> count;
    };
    // A string may carry a plus sign or leading zeros, so "0042" reads as 42, but no spaces,
    // fraction or suffix. The pair around 9223372036854775807 marks the end of qint64: the largest
    // value is read, and one more gives nullopt instead of wrapping.
    for (const Case& c : {Case{"12", 12}, Case{"0", 0}, Case{"\"+12\"", 12}, Case{"\"0042\"", 42},
                          Case{"\"9223372036854775807\"", std::numeric_limits<qint64>::max()},
                          Case{"\"9223372036854775808\"", std::nullopt}, Case{"\"1.2K\"", std::nullopt},
                          Case{"\"1.5\"", std::nullopt}, Case{"\" 12\"", std::nullopt}, Case{"\"12 \"", std::nullopt},
                          Case{"\"+\"", std::nullopt}, Case{"\"\"", std::nullopt}, Case{"\"-3\"", std::nullopt},
                          Case{"-3", std::nullopt}, Case{"1.5", std::nullopt}, Case{"1e300", std::nullopt},
                          Case{"true", std::nullopt}, Case{"null", std::nullopt}, Case{"{}", std::nullopt}})
        EXPECT_EQ(metric(parsed(c.value)), c.count) << c.value;
    EXPECT_EQ(metric(QJsonValue(QJsonValue::Undefined)), std::nullopt);
}

TEST(SourceItems, TimesInEveryFormTheServicesUse)
{
    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
    };
    struct Case {
        const char* value;
        std::optional<QDateTime> moment;
    };
    for (const Case& c : {
             Case{"1700000000", utc(2023, 11, 14, 22, 13, 20)},
             Case{"1700000000.5", utc(2023, 11, 14, 22, 13, 20, 500)},
             Case{"100000000000", QDateTime::fromSecsSinceEpoch(100000000000LL, QTimeZone::utc())},
             Case{"100000000001", QDateTime::fromMSecsSinceEpoch(100000000001LL, QTimeZone::utc())},
             Case{"\"2025-03-04T10:20:30.123Z\"", utc(2025, 3, 4, 10, 20, 30, 123)},
             Case{"\"2025-03-04T10:20:30Z\"", utc(2025, 3, 4, 10, 20, 30)},
             Case{"\"2025-03-04T10:20:30+02:00\"", utc(2025, 3, 4, 8, 20, 30)},
             Case{"\"Wed Oct 10 20:19:24 +0000 2018\"", utc(2018, 10, 10, 20, 19, 24)},
             Case{"\"Wed Oct 10 20:19:24 -0230 2018\"", utc(2018, 10, 10, 22, 49, 24)},
             Case{"\"Tue, 10 Jun 2003 04:00:00 GMT\"", utc(2003, 6, 10, 4, 0, 0)},
             Case{"\"Tue, 3 Jun 2003 04:00:00 PDT\"", utc(2003, 6, 3, 11, 0, 0)},
             Case{"\"Tue, 10 Jun 2003 04:00:00 +0100\"", utc(2003, 6, 10, 3, 0, 0)},
             Case{"\"Tue, 10 Jun 2003 04:00:00 GMT+02:00\"", utc(2003, 6, 10, 2, 0, 0)},
             // Names in another language or case, a missing zone, a day that does not exist.
             Case{"\"Di, 10 Jun 2003 04:00:00 GMT\"", std::nullopt},
             Case{"\"Tue, 10 jun 2003 04:00:00 GMT\"", std::nullopt},
             Case{"\"Tue, 10 Jun 2003 04:00:00\"", std::nullopt},
             Case{"\"Tue, 31 Jun 2003 04:00:00 GMT\"", std::nullopt},
             Case{"\"Tue, 10 Jun 2003 04:00:00 XYZ\"", std::nullopt},
             Case{"\"2025-03-04\"", std::nullopt},
             Case{"\"yesterday\"", std::nullopt},
             Case{"true", std::nullopt},
             Case{"null", std::nullopt}})
        EXPECT_EQ(parseDate(parsed(c.value)), c.moment) << c.value;
}

TEST(SourceItems, OneLinkPerPost)
{
    using enum ResearchPlatform;
    struct Case {
        const char* link;
        ResearchPlatform platform;
        const char* canonical; // empty: none
    };
    for (const Case& c : {
             // The account name, query and fragment are dropped and the host is matched without
             // regard to case, so links that differ in these become one.
             Case{"https://x.com/ana/status/123", x, "https://x.com/i/web/status/123"},
             Case{"https://twitter.com/i/web/status/123", x, "https://x.com/i/web/status/123"},
             Case{"https://MOBILE.Twitter.com/ana/status/123?s=20#top", x, "https://x.com/i/web/status/123"},
             Case{"https://x.com/ana/status/123/photo/1", x, ""},
             Case{"https://x.com/ana/status/12a", x, ""},
             Case{"http://x.com/ana/status/123", x, ""},
             Case{"https://x.com:8443/ana/status/123", x, ""},
             Case{"https://me@x.com/ana/status/123", x, ""},
             Case{"https://example.com/ana/status/123", x, ""},
             Case{"https://www.instagram.com/reel/Cab_1-/", instagram, "https://www.instagram.com/p/Cab_1-/"},
             Case{"https://instagram.com/p/Cab", instagram, "https://www.instagram.com/p/Cab/"},
             Case{"https://instagram.com/ana/p/Cab", instagram, ""},
             Case{"https://www.linkedin.com/posts/ana_topic-activity-1/", linkedin,
                  "https://www.linkedin.com/posts/ana_topic-activity-1"},
             Case{"https://linkedin.com/feed/update/urn:li:activity:42", linkedin,
                  "https://www.linkedin.com/feed/update/urn:li:activity:42"},
             Case{"https://linkedin.com/feed/update/urn:li:group:42", linkedin, ""},
             Case{"https://x.com/ana/status/123", news, ""},
             Case{"https://x.com/ana/status/123", instagram, ""}}) {
        const std::optional<QString> found = canonical(QString::fromUtf8(c.link), c.platform);
        EXPECT_EQ(found.value_or(QString()), QString::fromUtf8(c.canonical)) << c.link;
    }
    // The length limit is on the link's UTF-8 bytes.
    const QString base = QStringLiteral("https://x.com/ana/status/1?q=");
    // The padding is ASCII, one byte a character, so the two links are exactly 3000 bytes, still
    // accepted, and 3001, refused.
    EXPECT_TRUE(canonical(base + QString(3000 - base.size(), u'a'), x));
    EXPECT_FALSE(canonical(base + QString(3001 - base.size(), u'a'), x));
}

TEST(SourceItems, PlatformsAreReadExactly)
{
    EXPECT_EQ(fromRaw<ResearchPlatform>(QStringLiteral("news")), ResearchPlatform::news);
    EXPECT_EQ(fromRaw<ResearchPlatform>(QStringLiteral("X")), std::nullopt);
    EXPECT_EQ(fromRaw<ResearchPlatform>(QStringLiteral("x ")), std::nullopt);
}
