/*
 * Checks that single JSON values of several kinds parse and are written back to the same text, and
 * that malformed text or the wrong outer type gives no value.
 */
#include "base/Json.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(Json, BareValuesRoundTrip)
{
    struct Case {
        QByteArray text;
        QJsonValue value;
    };
    const Case cases[] = {
        {"true", QJsonValue(true)},
        {"12", QJsonValue(12)},
        {"\"a \\\"b\\\"\"", QJsonValue(QStringLiteral("a \"b\""))},
        {"null", QJsonValue(QJsonValue::Null)},
        {"{\"k\":[1,2]}", QJsonValue(QJsonObject{{"k", QJsonArray{1, 2}}})},
    };
    for (const Case& c : cases) {
        const auto parsed = json::parseValue(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text.constData();
        EXPECT_EQ(*parsed, c.value) << c.text.constData();
        // The inputs have no spare spaces, so the written bytes can be compared directly.
        EXPECT_EQ(json::write(*parsed), c.text);
    }
}

TEST(Json, RejectsMalformedAndSmuggledValues)
{
    // Put inside brackets, `1,2` would read as an array of two, yet it is not one value.
    for (const QByteArray& text : {QByteArray(""), QByteArray("1,2"), QByteArray("{"), QByteArray("tru"),
                                  QByteArray("1] [2")}) {
        EXPECT_FALSE(json::parseValue(text).has_value()) << text.constData();
    }
    EXPECT_FALSE(json::parseObject("[1]").has_value());
    EXPECT_FALSE(json::parseArray("{}").has_value());
}
