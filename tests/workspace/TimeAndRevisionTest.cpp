/*
 * Checks the text forms of workspace data: timestamps written by workspaceTimestamp and read back
 * by scheduleDate, then ContentRevision's limits, JSON form and equality. The two meet in a
 * revision's savedAt, which is kept as text and read as a moment only by date().
 */
#include "model/ContentRevision.h"
#include "base/IsoTime.h"
#include "base/Json.h"
#include "model/ScheduleDate.h"
#include "workspace/WorkspaceRecord.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(StoredTime, WritesMillisecondsInUtc)
{
    const QDateTime moment(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC);
    EXPECT_EQ(workspaceTimestamp(moment), QStringLiteral("2025-01-02T03:04:05.678Z"));
    // At +01:00 the same moment reads 04:04:05, yet it is stored as 03:04:05.678Z, so one instant
    // has one text.
    EXPECT_EQ(workspaceTimestamp(moment.toOffsetFromUtc(3600)), QStringLiteral("2025-01-02T03:04:05.678Z"));
    EXPECT_EQ(scheduleDate(workspaceTimestamp(moment)), moment);
}

TEST(StoredTime, ScheduleDateIsStrict)
{
    // An accepted text needs the T, the seconds and a zone: Z, or a four-digit offset with or
    // without a colon. A dot needs digits after it, hour 24 is refused in both time and offset,
    // and 30 February is refused rather than rolled into March.
    struct Case {
        const char* text;
        bool parses;
    } cases[] = {
        {"2025-01-02T03:04:05.678Z", true},
        {"2025-01-02T03:04:05Z", true},
        {"2025-01-02T03:04:05.1Z", true},
        {"2025-01-02T03:04:05.123456Z", true},
        {"", false},
        {"2025-01-02", false},
        {"2025-01-02T03:04Z", false},
        {"2025-01-02 03:04:05Z", false},
        {"2025-01-02T03:04:05", false},
        {"2025-01-02T03:04:05+0100", true},
        {"2025-01-02T03:04:05.678-05:30", true},
        {"2025-01-02T03:04:05+01", false},
        {"2025-01-02T03:04:05+2400", false},
        {"2025-01-02T03:04:05.Z", false},
        {"2025-02-30T03:04:05Z", false},
        {"2025-01-02T24:00:00Z", false},
        {"2025-01-02T03:04:05Zjunk", false},
        {" 2025-01-02T03:04:05Z", false},
        {"25-01-02T03:04:05Z", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scheduleDate(QString::fromLatin1(c.text)).has_value(), c.parses) << c.text;
    // The fraction is a decimal part of a second: .1 is 100 ms, not 1 ms.
    EXPECT_EQ(scheduleDate(QStringLiteral("2025-01-02T03:04:05.1Z"))->time().msec(), 100);
    // An offset gives the absolute instant.
    EXPECT_EQ(scheduleDate(QStringLiteral("2025-01-02T04:04:05+0100")), scheduleDate(QStringLiteral("2025-01-02T03:04:05Z")));
    // Behind UTC the offset is added: 21:34:05.678 plus 5:30 is 03:04:05.678 on the next day, so
    // the date moves too.
    EXPECT_EQ(scheduleDate(QStringLiteral("2025-01-01T21:34:05.678-05:30")),
              scheduleDate(QStringLiteral("2025-01-02T03:04:05.678Z")));
}

TEST(ContentRevisionTest, ValidityLimits)
{
    // A fresh valid revision to start each group from, so a refusal comes from the field just
    // changed. It also shows that empty title, text and source are allowed.
    auto revision = [] { return ContentRevision{QStringLiteral("id"), std::nullopt, {}, {}, std::nullopt, std::nullopt, {}}; };
    EXPECT_TRUE(revision().valid());

    ContentRevision r = revision();
    r.id = QString(200, u'a');
    EXPECT_TRUE(r.valid());
    r.id = QString(201, u'a');
    EXPECT_FALSE(r.valid());
    // The limit of 200 is in bytes: 67 of these characters make 201.
    r.id = QString(67, QChar(0x20AC)); // three UTF-8 bytes each
    EXPECT_FALSE(r.valid());
    r.id.clear();
    EXPECT_FALSE(r.valid());

    r = revision();
    r.text = QString(200000, u'a');
    EXPECT_TRUE(r.valid());
    // 199,999 letters and one emoji are 200,000 characters but 200,001 UTF-16 units, one too many.
    r.text.chop(1);
    r.text += QString::fromUcs4(U"\U0001F600");
    EXPECT_FALSE(r.valid()); // a scalar beyond the BMP counts two units

    r = revision();
    r.text = QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b");
    EXPECT_FALSE(r.valid());

    r = revision();
    r.subtitle = QString(1001, u's');
    EXPECT_FALSE(r.valid());
    r = revision();
    r.format = QString(101, u'f');
    EXPECT_FALSE(r.valid());
    r = revision();
    r.source = QString(101, u's');
    EXPECT_FALSE(r.valid());
    r = revision();
    r.title = QString(301, u't');
    EXPECT_FALSE(r.valid());
}

TEST(ContentRevisionTest, JsonFormAndDate)
{
    // An unreadable savedAt leaves the revision valid and only without a date.
    ContentRevision r{QStringLiteral("abc"), QStringLiteral("not a date"), QStringLiteral("T"), QStringLiteral("x"),
                      std::nullopt, std::nullopt, QStringLiteral("Mac")};
    EXPECT_TRUE(r.valid());
    EXPECT_FALSE(r.date());
    const QJsonObject json = r.toJson();
    // Absent optional fields are left out of the object, not written as null.
    EXPECT_FALSE(json.contains(QStringLiteral("format")));
    EXPECT_FALSE(json.contains(QStringLiteral("subtitle")));
    EXPECT_EQ(ContentRevision::fromJson(json), r);

    QJsonObject missing = json;
    missing.remove(QStringLiteral("source"));
    EXPECT_FALSE(ContentRevision::fromJson(missing));
    QJsonObject wrongType = json;
    wrongType.insert(QStringLiteral("title"), 3);
    EXPECT_FALSE(ContentRevision::fromJson(wrongType));

    r.savedAt = QStringLiteral("2025-01-02T03:04:05.678Z");
    EXPECT_TRUE(r.date());
    r.savedAt = QStringLiteral("2025-01-02T03:04:05Z");
    EXPECT_TRUE(r.date());
    r.savedAt = QStringLiteral("2025-01-02T04:04:05+0100");
    ASSERT_TRUE(r.date());
    // 04:04:05+0100 comes back as hour 3, so date() answers in UTC and not in the written offset.
    EXPECT_EQ(r.date()->time().hour(), 3);
    r.savedAt = QStringLiteral("2025-01-02");
    EXPECT_FALSE(r.date());
}

TEST(ContentRevisionTest, JsonTextIsTheWrittenJsonForm)
{
    // Gathers what JSON escaping can get wrong: quotes, backslashes, control characters, a
    // surrogate pair, U+2028, and a backslash followed by the plain letters ud800, which must not
    // turn into an escape.
    const QString hard = QStringLiteral("\"quoted\" \\ back\tslash\n\x01\x1f caf\u00e9 \u4e2d ") + QChar(0xD83D) + QChar(0xDE00)
        + QStringLiteral(" \u2028 \\ud800");
    const ContentRevision bare{QStringLiteral("id-1"), std::nullopt, QString(), QString(), std::nullopt, std::nullopt,
                               QStringLiteral("Mac")};
    const ContentRevision full{QStringLiteral("id-2"), QStringLiteral("2025-01-02T03:04:05.678Z"), hard, hard,
                               QStringLiteral("thread"), hard, QStringLiteral("Mac")};
    ContentRevision lone = full;
    // A high surrogate without its partner is not valid Unicode; both writers must still treat it
    // alike.
    lone.text = QStringLiteral("half ") + QChar(0xD800);
    // json::write is the reference here, so a change to its output needs the same change in
    // toJsonText().
    for (const ContentRevision& revision : {bare, full, lone})
        EXPECT_EQ(revision.toJsonText(), json::write(revision.toJson())) << qPrintable(revision.id);
}

TEST(ContentRevisionTest, EqualityComparesTextsByCanonicalEquivalence)
{
    const ContentRevision r{QStringLiteral("id"), std::nullopt, QStringLiteral("Caf\u00E9"), QStringLiteral("x"),
                            QStringLiteral("post"), std::nullopt, QStringLiteral("Mac")};
    ContentRevision decomposed = r;
    // A plain e with a combining accent is five units against four, yet canonically the same word.
    decomposed.title = QStringLiteral("Cafe\u0301");
    EXPECT_EQ(decomposed, r);

    ContentRevision other = r;
    other.title = QStringLiteral("Cafe");
    EXPECT_NE(other, r);
    other = r;
    other.format.reset(); // absent equals only absent
    EXPECT_NE(other, r);
    other = r;
    // A null QString still fills the optional, so it differs from an absent savedAt.
    other.savedAt = QString();
    EXPECT_NE(other, r);
}
