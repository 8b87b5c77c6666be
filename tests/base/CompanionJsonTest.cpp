/*
 * Fixes the exact bytes the companion JSON writer produces and the limits of what its reader
 * accepts. Most round trips write a value with CompanionJsonWriter or encodeCompanionJson, compare
 * the bytes, then read them back through parseCompanionJson or decodeCompanionJson. Refusals must
 * surface as JsonReadError or JsonWriteError, except that decodeStrictBase64 answers with an empty
 * optional. Sample is the small record behind the golden object and the error message tests.
 */
#include "base/CompanionJson.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace quillmere;
using namespace quillmere::json;

namespace {

// Combines a required text, an optional one, a list that may hold nulls and a date. decode fills
// the aggregate by position, so its initialisers must keep the order in which the fields are
// declared.
struct Sample {
    QString name;
    std::optional<QString> note;
    QList<std::optional<QString>> states;
    QDateTime at;

    void encode(CompanionJsonWriter& w) const
    {
        // The order of these calls is the key order in the output, and the golden bytes depend on
        // it.
        w.beginObject();
        field(w, u"name", name);
        optionalField(w, u"note", note);
        field(w, u"states", states);
        field(w, u"at", at);
        w.endObject();
    }
    static Sample decode(const JsonNode& n)
    {
        return {n.required<QString>("name"), n.optional<QString>("note"),
                n.required<QList<std::optional<QString>>>("states"), n.required<QDateTime>("at")};
    }
};

// Takes milliseconds since 1970, while the JSON counts seconds from 2001; the two starting points
// lie 978307200000 ms apart.
QDateTime utc(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()); }

} // namespace

TEST(CompanionJson, NumbersAreWrittenAsThePlatformPrintsDoubles)
{
    // Plain digits are expected for 0.0001 and still for 2^54 (18014398509481984), while 0.00001
    // and 3e16 already switch to an exponent, which carries a sign and at least two digits.
    // Negative zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {786297600.0, "786297600"},
        {786297600.5, "786297600.5"},
        {786297600.123, "786297600.123"},
        {-978307200.0, "-978307200"},
        {0.1, "0.1"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {9007199254740992.0, "9007199254740992"},
        {18014398509481984.0, "18014398509481984"},
        {3e16, "3e+16"},
        {1e20, "1e+20"},
        {-2.5, "-2.5"},
        {1e300, "1e+300"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(companionJsonNumber(value), QByteArray(text)) << text;
}

TEST(CompanionJson, StringsEscapeSlashQuotesAndControlsAndKeepUnicode)
{
    // The slash is escaped as well as the quote and backslash. Controls with a short escape use
    // it, other controls below 0x20 become four lower-case hex digits, and DEL, accented letters,
    // emoji and U+2028 go out as raw UTF-8.
    const std::pair<QString, QByteArray> cases[] = {
        {QStringLiteral("https://x.com/a"), R"("https:\/\/x.com\/a")"},
        {QStringLiteral("say \"hi\" \\ now"), R"("say \"hi\" \\ now")"},
        {QStringLiteral("a\nb\tc\rd\be\ff"), R"("a\nb\tc\rd\be\ff")"},
        {QString(QChar(0)) + QChar(0x1f) + QChar(0x0b) + QChar(0x7f), "\"\\u0000\\u001f\\u000b\x7f\""},
        {QStringLiteral("caf\u00e9 \U0001F600 \u2028"), "\"caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x80\xa8\""},
        {QString(), "\"\""},
    };
    for (const auto& [value, text] : cases) {
        CompanionJsonWriter w;
        w.string(value);
        EXPECT_EQ(w.bytes(), text);
        EXPECT_EQ(parseCompanionJson(text).string(), value) << text.constData();
    }
}

TEST(CompanionJson, GoldenObjectKeepsKeyOrderAndLeavesOutAbsentFields)
{
    // 86400500 ms past the reference date is written as 86400.5 seconds. The absent note drops its
    // key altogether, but the absent list entry must stay as null, or the entries after it would
    // shift.
    const Sample sample{QStringLiteral("a/b"), std::nullopt, {QStringLiteral("applied"), std::nullopt},
                        utc(978307200000LL + 86400500)};
    const QByteArray golden = R"({"name":"a\/b","states":["applied",null],"at":86400.5})";
    EXPECT_EQ(encodeCompanionJson(sample), golden);

    const Sample back = decodeCompanionJson<Sample>(golden);
    EXPECT_EQ(back.name, sample.name);
    EXPECT_FALSE(back.note.has_value());
    EXPECT_EQ(back.states, sample.states);
    EXPECT_EQ(back.at, sample.at);

    // Keys may arrive in any order and the unknown extra is passed over; encoding again gives the
    // order set by encode, without extra.
    const Sample withNote = decodeCompanionJson<Sample>(R"({"at":0,"note":"n","states":[],"name":"x","extra":{"y":1}})");
    EXPECT_EQ(withNote.note, QStringLiteral("n"));
    EXPECT_EQ(withNote.at, referenceDate());
    EXPECT_EQ(encodeCompanionJson(withNote), QByteArray(R"({"name":"x","note":"n","states":[],"at":0})"));
}

TEST(CompanionJson, DatesAreSecondsSince2001)
{
    // The written number is the milliseconds since 1970 less 978307200000, divided by 1000: utc(0)
    // gives -978307200, and one millisecond past the reference gives 0.001.
    const std::pair<QDateTime, QByteArray> cases[] = {
        {referenceDate(), "0"},
        {utc(0), "-978307200"},
        {QDateTime(QDate(2025, 12, 1), QTime(8, 0), QTimeZone::utc()), "786268800"},
        {utc(978307200000LL + 1), "0.001"},
        {utc(978307200000LL + 786268800123LL), "786268800.123"},
    };
    for (const auto& [date, text] : cases) {
        CompanionJsonWriter w;
        w.date(date);
        EXPECT_EQ(w.bytes(), text);
        EXPECT_EQ(parseCompanionJson(text).date(), date) << text.constData();
    }
    // A finer time from another writer is read to the nearest millisecond.
    EXPECT_EQ(parseCompanionJson("0.0004999").date(), referenceDate());
    // 0.0015 s is 1.5 ms and rounds up to 2, whereas the 0.4999 ms above rounds down to 0.
    EXPECT_EQ(parseCompanionJson("0.0015").date(), utc(978307200002LL));
    // So many seconds cannot fit a 64-bit millisecond count, so the reader must refuse before
    // converting.
    EXPECT_THROW(parseCompanionJson("1e300").date(), JsonReadError);
    EXPECT_THROW(parseCompanionJson("\"2025-01-01T00:00:00Z\"").date(), JsonReadError);
    CompanionJsonWriter w;
    // An invalid date and NaN have no JSON number, so the writer throws instead of emitting a
    // document that cannot be read.
    EXPECT_THROW(w.date(QDateTime()), JsonWriteError);
    EXPECT_THROW(w.number(std::nan("")), JsonWriteError);
}

TEST(CompanionJson, UuidsAreUpperCaseAndReadInEitherCase)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2a9e-0b7d-4e4b-9d8e-3c2f1a0b9c8d"));
    CompanionJsonWriter w;
    w.uuid(id);
    EXPECT_EQ(w.bytes(), QByteArray("\"6F1C2A9E-0B7D-4E4B-9D8E-3C2F1A0B9C8D\""));
    EXPECT_EQ(parseCompanionJson("\"6f1c2a9e-0b7d-4e4b-9d8e-3c2f1a0b9c8d\"").uuid(), id);
    EXPECT_EQ(parseCompanionJson("\"6F1C2A9E-0B7D-4E4B-9D8E-3C2F1A0B9C8D\"").uuid(), id);
    // Only the bare hyphenated form passes. QUuid::fromString alone would take the braced one, so
    // the reader has to check the shape itself.
    for (const QByteArray& bad : {QByteArray("\"{6F1C2A9E-0B7D-4E4B-9D8E-3C2F1A0B9C8D}\""),
                                 QByteArray("\"6F1C2A9E0B7D4E4B9D8E3C2F1A0B9C8D\""),
                                 QByteArray("\"6F1C2A9E-0B7D-4E4B-9D8E-3C2F1A0B9C8G\""), QByteArray("\"\""),
                                 QByteArray("17")})
        EXPECT_THROW(parseCompanionJson(bad).uuid(), JsonReadError) << bad.constData();
}

TEST(CompanionJson, DataIsStrictStandardBase64)
{
    CompanionJsonWriter w;
    // The explicit length matters: without it the array would end at the zero byte.
    w.data(QByteArray("\xff\xfe\x00?", 4));
    EXPECT_EQ(w.bytes(), QByteArray("\"\\/\\/4APw==\"")); // "//4APw==" with its slashes escaped
    EXPECT_EQ(parseCompanionJson(w.bytes()).data(), QByteArray("\xff\xfe\x00?", 4));
    // Empty text is valid and yields an empty array, which is distinct from the nullopt that marks
    // a refusal.
    EXPECT_EQ(decodeStrictBase64(u""), QByteArray());
    // In turn: missing padding, a space inside, the URL-safe alphabet, padding in the middle, a
    // single character that carries only 6 bits, and a trailing newline.
    for (const QString& bad : {QStringLiteral("//4APw"), QStringLiteral("//4A Pw=="), QStringLiteral("_-4APw=="),
                              QStringLiteral("//4=APw="), QStringLiteral("A==="), QStringLiteral("//4APw==\n")})
        EXPECT_FALSE(decodeStrictBase64(bad).has_value()) << qPrintable(bad);
}

TEST(CompanionJson, IntegersMustBeWholeNumbers)
{
    EXPECT_EQ(parseCompanionJson("2").integer(), 2);
    EXPECT_EQ(parseCompanionJson("2.0").integer(), 2);
    EXPECT_EQ(parseCompanionJson("0").integer(), 0);
    // The magnitude is 2^53 + 1, which a double cannot hold; read through one, it would come back
    // ending in 992.
    EXPECT_EQ(parseCompanionJson("-9007199254740993").integer(), -9007199254740993LL);
    EXPECT_THROW(parseCompanionJson("1.5").integer(), JsonReadError);
    EXPECT_THROW(parseCompanionJson("\"2\"").integer(), JsonReadError);
    EXPECT_THROW(parseCompanionJson("true").integer(), JsonReadError);
    // A whole number, but far outside the range of int.
    EXPECT_THROW(parseCompanionJson("1e30").as<int>(), JsonReadError);
}

TEST(CompanionJson, ReadingChecksSizeNestingAndTextBeforeParsing)
{
    // Allows 20 bytes and 3 levels. The four-level text below is only 14 bytes long, so it is the
    // nesting that refuses it.
    const ReadLimits limits{20, 3};
    EXPECT_NO_THROW(parseCompanionJson(R"([[["ok"]]])", limits));
    EXPECT_THROW(parseCompanionJson(R"([[[["deep"]]]])", limits), JsonReadError);
    // Brackets inside strings do not count as nesting.
    EXPECT_NO_THROW(parseCompanionJson(R"(["[[[[\"{{{{"])", limits));
    EXPECT_THROW(parseCompanionJson(QByteArray(21, ' ') , limits), JsonReadError);
    // In turn: a lead byte without its continuation, a surrogate encoded as three bytes, and an
    // overlong slash. The catch block checks the message, to tell this refusal from a plain syntax
    // error.
    for (const QByteArray& notUtf8 : {QByteArray("\"\xc3\x28\""), QByteArray("\"\xed\xa0\x80\""), QByteArray("\"\xc0\xaf\"")}) {
        try {
            parseCompanionJson(notUtf8);
            ADD_FAILURE() << notUtf8.toHex().constData();
        } catch (const JsonReadError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("The companion document is not UTF-8 text.")) << notUtf8.toHex().constData();
        }
    }
    // Escapes of half a surrogate pair are no text; a whole pair is.
    EXPECT_THROW(parseCompanionJson(R"("\ud800")").string(), JsonReadError);
    // Both halves are present but low comes before high, so they form no pair.
    EXPECT_THROW(parseCompanionJson(R"("\udc00\ud800")").string(), JsonReadError);
    // The extra parentheses keep the comma in the QMap type from splitting the macro's arguments.
    EXPECT_THROW((parseCompanionJson(R"({"\ud800":"x"})").as<QMap<QString, QString>>()), JsonReadError);
    EXPECT_EQ(parseCompanionJson(R"("\ud83d\ude00")").string(), QStringLiteral("\U0001F600"));
    EXPECT_THROW(parseCompanionJson("{\"a\":1"), JsonReadError);
    EXPECT_THROW(parseCompanionJson("{\"a\":1} x"), JsonReadError);
    EXPECT_THROW(parseCompanionJson(""), JsonReadError);
    // A deeply nested bomb is refused without the parser ever seeing it.
    EXPECT_THROW(parseCompanionJson(QByteArray(100000, '[') + QByteArray(100000, ']')), JsonReadError);
}

// No value is fetched here, so parseCompanionJson itself must throw, even for a lone surrogate
// under a key nobody reads. The form feed fails because JSON white space is only space, tab, line
// feed and carriage return.
TEST(CompanionJson, ReadingHoldsToTheStrictGrammar)
{
    // What the Qt parser alone would let through but the phone's decoder refuses.
    for (const QByteArray& bad :
         {QByteArray("[\"a\nb\"]"), QByteArray("[\"a\tb\"]"), QByteArray("[\"\\x\"]"), QByteArray("[1.]"),
          QByteArray("[.5]"), QByteArray("[01]"), QByteArray("[+1]"), QByteArray("[1e]"), QByteArray("[\"\\u12\"]"),
          QByteArray("{\"k\":\"\\udc00\"}"), QByteArray("{\"ignored\":\"\\ud800\",\"k\":1}"),
          QByteArray("\f[1]"), QByteArray("[1,]"), QByteArray("{\"a\" 1}")})
        EXPECT_THROW(parseCompanionJson(bad), JsonReadError) << bad.constData();
    // The counterpart, so that strictness does not go too far: blanks around the document,
    // negative zero, either case and sign of exponent, empty containers, the escapes and a raw DEL
    // are all valid JSON.
    for (const QByteArray& good :
         {QByteArray(" [0, -0, 1.5, -2e-3, 3E+2, true, false, null] "), QByteArray("{\"a\":{},\"b\":[]}"),
          QByteArray("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\""), QByteArray("\"\x7f\"")})
        EXPECT_NO_THROW(parseCompanionJson(good)) << good.constData();
}

TEST(CompanionJson, ErrorsNameWhereTheDocumentFailed)
{
    // Gives the error text, or an empty string when decoding succeeds, so a refusal that fails to
    // happen shows up as a mismatch below.
    const auto message = [](const QByteArray& text) {
        try {
            decodeCompanionJson<Sample>(text);
        } catch (const JsonReadError& error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(message(R"({"states":[],"at":0})"),
              QStringLiteral("The companion document could not be read because the required key \u201Cname\u201D is missing."));
    // A required key that is present but null is reported differently from a missing one.
    EXPECT_EQ(message(R"({"name":null,"states":[],"at":0})"),
              QStringLiteral("The companion document could not be read because name is null."));
    // The path adds a zero-based index to the key. A null entry would be accepted here, but the
    // number 1 is neither null nor text.
    EXPECT_EQ(message(R"({"name":"n","states":[1],"at":0})"),
              QStringLiteral("The companion document could not be read because states[0] holds no text."));
    // A null optional reads as absent.
    EXPECT_FALSE(decodeCompanionJson<Sample>(R"({"name":"n","note":null,"states":[],"at":0})").note.has_value());
}
