// The X article document against golden content states: each Markdown document of the table is
// converted and compared, member by member, with its JSON file under fixtures/x/articles/. The
// offsets in those files were counted by hand in UTF-16 code units (an emoji outside the Basic
// Multilingual Plane counts 2, a combining mark 1, a CJK character 1). Then the refusals.

#include "social/x/XArticleDocument.h"

#include "support/ErrorText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace quillmere;
namespace document = quillmere::social::x_article_document;
using quillmere::test::errorOf;

namespace {

// Reads a golden file from the folder named by the environment variable. A missing or malformed
// file is recorded as a failure but does not stop the test: an empty object is returned, so the
// comparison fails as well.
QJsonObject golden(const QString& name)
{
    QFile file(QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath(QStringLiteral("x/articles/") + name + ".json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(file.readAll(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << name.toStdString();
    return parsed.object();
}

struct Golden {
    // Serves both as the label in the trace and as the file name without its ending, so a new row
    // needs a JSON file of the same name.
    const char* name;
    QString markdown;
};

TEST(XArticleDocument, MarkdownBecomesTheGoldenContentState)
{
    const QList<Golden> table{
        {"headings", QStringLiteral("# Harbour\n\nThe **old *pier*** reopened.\n\n### Notes\n\nPlain text.\n")},
        {"lists-and-quotes",
         QStringLiteral("> Quoted line\n>\n> - listed in the quote\n\n1. first\n2. second\n   - nested *one*\n")},
        {"links-code-and-rules",
         QStringLiteral("See [the **map**](https://example.com/map), `inline code` and [no target]().\n\n"
                        "```swift\nlet x = 1\n```\n\n---\n\n    indented\n")},
        // "Tea 🍵 " is 7 units (the emoji is 2); "e" + U+0301 is 2; "漢字" is 2; "😀" is 2.
        {"unicode-offsets",
         QStringLiteral("Tea 🍵 **bold** e\u0301t\u00e9 漢字 ~~gone~~ [🔗](https://example.com/k)\n\n"
                        "line one  \nline two 😀 *end*\n")},
        {"images",
         QStringLiteral("![Harbour at dawn](https://example.com/a.jpg)\n\n"
                        "Before ![](https://example.com/b.jpg) after\n\n"
                        "- ![  ](https://example.com/c.jpg)\n\n"
                        "![no source]()\n")},
    };
    for (const Golden& entry : table) {
        SCOPED_TRACE(entry.name);
        // All rows share this title, so the golden files have to contain it too.
        const QJsonObject converted = document::payload(QStringLiteral("The harbour"), entry.markdown);
        const QJsonObject expected = golden(QString::fromLatin1(entry.name));
        // The order of members in an object does not matter here, the order of elements in an
        // array does. On a mismatch the converted document is printed as JSON, ready to set beside
        // the golden file.
        EXPECT_EQ(converted, expected) << QJsonDocument(converted).toJson().constData();
    }
}

TEST(XArticleDocument, KeysAreTextInTheEntityListAndIntegersInTheRanges)
{
    // One link over the single letter "a" gives one entity, numbered 0, and one range at offset 0
    // with length 1.
    const QJsonObject converted = document::payload(QStringLiteral("T"), QStringLiteral("[a](https://example.com)"));
    const QJsonObject state = converted.value("content_state").toObject();
    const QJsonValue listed = state.value("entities").toArray().first().toObject().value("key");
    // Checked first because toString() on a number gives an empty string, which would hide the
    // real cause.
    ASSERT_TRUE(listed.isString());
    EXPECT_EQ(listed.toString(), "0");
    // Searched as text to see the key written as 0 and not "0". This works because the compact
    // form has no spaces and Qt writes the members of an object in alphabetical order: key,
    // length, offset.
    const QByteArray text = QJsonDocument(converted).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(text.contains(R"("entity_ranges":[{"key":0,"length":1,"offset":0}])")) << text.constData();
}

TEST(XArticleDocument, ARefusalNamesWhatToChange)
{
    // Shared by several refusals: a title that is blank or too long, and a source without text.
    const QString addText = QStringLiteral("Add an article title and text before publishing.");
    const QString nested = QStringLiteral("Simplify the article’s nested formatting.");
    const QString cannot = QStringLiteral("This article contains formatting X cannot publish. Check the source before continuing.");
    const QString body = QStringLiteral("Text");
    struct Case {
        const char* what;
        QString title;
        QString markdown;
        QString error; // empty: converts
    };
    // Limits are tested from both sides. A title may have 300 UTF-16 units: 299 letters and an
    // emoji make 299 + 2 = 301 and are refused, and so are a space and 300 letters. Quotes may be
    // 30 deep, and 31 is refused. An image without a source counts as no content, so a document of
    // nothing else is refused with a sentence of its own.
    const QList<Case> cases{
        {"a title of 300 units", QString(300, u'a'), body, {}},
        {"a title of 301 units (an emoji counts 2)", QString(299, u'a') + QStringLiteral("🍵"), body, addText},
        {"spaces count toward the limit", QStringLiteral(" ") + QString(300, u'a'), body, addText},
        {"a title of spaces", QStringLiteral("   "), body, addText},
        {"no text", QStringLiteral("T"), QStringLiteral(" \n\t\n"), addText},
        {"quotes 30 deep", QStringLiteral("T"), QString(30, u'>') + QStringLiteral(" deep"), {}},
        {"quotes 31 deep", QStringLiteral("T"), QString(31, u'>') + QStringLiteral(" deep"), nested},
        {"raw HTML block", QStringLiteral("T"), QStringLiteral("<div>\nhello\n</div>\n"), cannot},
        {"only images without a source", QStringLiteral("T"), QStringLiteral("![a]()\n\n![b]()"),
         QStringLiteral("Write the article before publishing.")},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.what);
        // The payload is dropped, since just the error text matters here; a conversion that
        // succeeds has to yield the empty text of its row.
        EXPECT_EQ(errorOf([&] { document::payload(entry.title, entry.markdown); }), entry.error);
    }
    // Spaces around the title are neither trimmed nor refused as long as something else is in it.
    EXPECT_EQ(document::payload(QStringLiteral(" Padded "), body).value("title"), QStringLiteral(" Padded "))
        << "the title goes out as written";
}

} // namespace
