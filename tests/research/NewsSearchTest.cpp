/*
 * Tests how a Google News RSS feed becomes JSON source items, first from bytes in memory and then
 * over HTTP. Small builders assemble the XML for an element, an item and a whole feed, and the
 * NewsFeed tests hand the result straight to readNewsFeed. The NewsFetch tests serve the same kind
 * of feed from a fake server, so that fetchNews goes through the request, the status and size
 * checks and the parsing. Errors are turned into their description and a success into "(read)",
 * which lets one table column hold either outcome. The last test uses no fake server and looks at
 * the error of a failed connection.
 */
#include "research/NewsSearch.h"

#include "SearchServices.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::research;
using test::answer;
using test::FakeResponse;
using test::RecordedRequest;

namespace {

const QUrl newsService = ServiceEndpoints::base(ServiceEndpoints::Service::newsSearch);
// The default link of feedItem. Cases that vary the source or the date have to pass it explicitly,
// because those parameters come after it.
const QString newsArticle = QStringLiteral("https://news.google.com/rss/articles/CBMiA1");

// The channel has a title and a link of its own, and that link lies under the articles path. A
// reader that took channel elements for those of an item would therefore show up in the item
// counts and titles.
QByteArray newsFeed(const QByteArray& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>Top stories</title>"
           "<link>https://news.google.com/rss/articles/channel</link>"
        + items + "</channel></rss>";
}

// No value leaves the element out altogether, while an empty value still writes an empty element.
// The text goes in unescaped, so callers can pass entities or CDATA and must escape anything meant
// literally.
QByteArray feedElement(const char* name, const std::optional<QByteArray>& text)
{
    return text ? "<" + QByteArray(name) + ">" + *text + "</" + QByteArray(name) + ">" : QByteArray();
}

// Passing std::nullopt removes an element, whereas omitting the argument gives the valid default.
// A case can thus break one element and leave the rest of the item acceptable.
QByteArray feedItem(std::optional<QByteArray> title, std::optional<QByteArray> link = newsArticle.toUtf8(),
                std::optional<QByteArray> source = QByteArray("The Harbour Times"),
                std::optional<QByteArray> pubDate = QByteArray("Mon, 24 Mar 2025 09:30:00 GMT"))
{
    return "<item>" + feedElement("title", title) + feedElement("link", link) + feedElement("source", source)
        + feedElement("pubDate", pubDate) + "</item>";
}

// Gives the error's description, or "(read)" when parsing did not throw. It says nothing about how
// many items were found, so a feed whose items were all dropped also counts as read.
QString feedRefusal(const QByteArray& feed)
{
    try {
        readNewsFeed(feed, QStringLiteral("ports"), newsService);
    } catch (const std::exception& error) {
        return errorDescription(error);
    }
    return QStringLiteral("(read)");
}

// Two refusals are kept apart: this one answers document type and entity declarations, the next
// one answers input that cannot be parsed as an RSS feed.
const QString unsupportedFeed = QStringLiteral("The news feed uses unsupported XML.");
const QString unreadableFeed = QStringLiteral("The news feed was unreadable.");

TEST(NewsFeed, AnItemBecomesAPlainTextSourceItem)
{
    // Entities are decoded exactly once, so the escaped b tags end up as literal characters in the
    // title and are not stripped as markup. The outer blanks go, and so does the ending " - The
    // Harbour Times", because it repeats the item's source.
    const QList<QJsonObject> items = readNewsFeed(
        newsFeed(feedItem("  Tides &amp; &lt;b&gt;ports&lt;/b&gt; reopen - The Harbour Times \n")), QStringLiteral("ports"), newsService);
    ASSERT_EQ(items.size(), 1);
    // Whole objects are compared, so an additional or missing field fails the test as well. An
    // item has no body of its own here, which is why text repeats the title.
    EXPECT_EQ(items[0], (QJsonObject{{"title", "Tides & <b>ports</b> reopen"},
                                     {"text", "Tides & <b>ports</b> reopen"},
                                     {"url", newsArticle},
                                     {"author", "The Harbour Times"},
                                     {"origin", "News \u00B7 Google News RSS"},
                                     {"topic", "ports"},
                                     {"sourceType", "news"},
                                     {"postedAt", "2025-03-24T09:30:00.000Z"}}));
}

// An unusable item is left out without an error, so the feed around it still reads.
TEST(NewsFeed, ItemsAreKeptOrLeftOutByTheirLinkTitleAndDate)
{
    const struct {
        const char* name;
        QByteArray item;
        // An empty string differs from none: the title of blanks is expected to be kept as an item
        // with an empty title, while a missing or CDATA title drops the item.
        std::optional<QString> title; // none: left out
        // Left empty, it skips the date check for cases about something else. Dates are expected
        // in UTC: 23:00 PDT on 23 March is seven hours behind, which makes 06:00 on 24 March, and
        // 09:30 EST becomes 14:30.
        QString postedAt = {};
        // The suffix is removed from a title only when it matches the trimmed source exactly,
        // including case. Without a source the title stays whole and the author is empty.
        QString author = QStringLiteral("The Harbour Times");
    } cases[] = {
        {"a named North American zone", feedItem("Ferry news", newsArticle.toUtf8(), QByteArray("The Harbour Times"),
                                             QByteArray("Mon, 24 Mar 2025 09:30:00 EST")),
         "Ferry news", "2025-03-24T14:30:00.000Z"},
        {"a daylight zone", feedItem("Ferry news", newsArticle.toUtf8(), QByteArray("The Harbour Times"),
                                 QByteArray("Sun, 23 Mar 2025 23:00:00 PDT")),
         "Ferry news", "2025-03-24T06:00:00.000Z"},
        {"a numeric zone", feedItem("Ferry news", newsArticle.toUtf8(), QByteArray("The Harbour Times"),
                                QByteArray("Mon, 24 Mar 2025 11:30:00 +0200")),
         "Ferry news", "2025-03-24T09:30:00.000Z"},
        {"an ISO 8601 date", feedItem("Ferry news", newsArticle.toUtf8(), QByteArray("The Harbour Times"),
                                  QByteArray("2025-03-24T09:30:00Z")),
         std::nullopt},
        {"no date", feedItem("Ferry news", newsArticle.toUtf8(), QByteArray("The Harbour Times"), std::nullopt), std::nullopt},
        {"an http link", feedItem("Ferry news", QByteArray("http://news.google.com/rss/articles/CBMiA1")), std::nullopt},
        {"another host", feedItem("Ferry news", QByteArray("https://news.example.com/rss/articles/CBMiA1")), std::nullopt},
        {"user information", feedItem("Ferry news", QByteArray("https://me@news.google.com/rss/articles/CBMiA1")), std::nullopt},
        {"a port", feedItem("Ferry news", QByteArray("https://news.google.com:8443/rss/articles/CBMiA1")), std::nullopt},
        {"a path outside the articles", feedItem("Ferry news", QByteArray("https://news.google.com/rss/topics/CBMiA1")),
         std::nullopt},
        {"a script link", feedItem("Ferry news", QByteArray("javascript:alert(1)")), std::nullopt},
        {"no link", feedItem("Ferry news", std::nullopt), std::nullopt},
        {"no title", feedItem(std::nullopt), std::nullopt},
        {"a title in a CDATA section", feedItem(QByteArray("<![CDATA[Ferry news]]>")), std::nullopt},
        {"a title of blanks", feedItem(QByteArray("   ")), QString()},
        {"a namespaced title is another element",
         "<item><title>Ferry news</title><media:title xmlns:media=\"http://search.yahoo.com/mrss/\">Photo caption</media:title>"
         "<link>" + newsArticle.toUtf8() + "</link><source>The Harbour Times</source>"
         "<pubDate>Mon, 24 Mar 2025 09:30:00 GMT</pubDate></item>",
         "Ferry news"},
        {"the source in another case stays", feedItem("Ferry news - the harbour times"), "Ferry news - the harbour times"},
        {"no source", feedItem("Ferry news - The Harbour Times", newsArticle.toUtf8(), std::nullopt),
         "Ferry news - The Harbour Times", {}, QString()},
        {"a source with blanks around it", feedItem("Ferry news - The Harbour Times", newsArticle.toUtf8(),
                                                QByteArray("  The Harbour Times ")),
         "Ferry news"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QJsonObject> items = readNewsFeed(newsFeed(c.item), QStringLiteral("ports"), newsService);
        if (!c.title) {
            EXPECT_TRUE(items.isEmpty());
            continue;
        }
        // The assertion ends the whole test when it fails, so the cases after it do not run. It
        // has to come first because items[0] needs an element to exist.
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0]["title"].toString(), *c.title);
        EXPECT_EQ(items[0]["author"].toString(), c.author);
        if (!c.postedAt.isEmpty()) {
            EXPECT_EQ(items[0]["postedAt"].toString(), c.postedAt);
        }
    }
}

TEST(NewsFeed, TextsAreCutByCharactersAndTheFeedByItems)
{
    // 600 family emoji: one character each, eleven UTF-16 units.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // The title is cut to 500 whole families and the source to 200 letters. Counting code units or
    // code points instead would cut far earlier and could split a family in the middle.
    const QList<QJsonObject> cut =
        readNewsFeed(newsFeed(feedItem(family.repeated(600).toUtf8(), newsArticle.toUtf8(), QByteArray("P").repeated(300))),
                     QStringLiteral("ports"), newsService);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut[0]["title"].toString(), family.repeated(500));
    EXPECT_EQ(cut[0]["author"].toString(), QString(200, u'P'));

    // 60 items: the first 20 are mapped, and items past them never stand in for a dropped one.
    QByteArray many;
    // Item 3 gets a link that is refused, and it lies within the first 20. Items 0 to 19 are
    // examined and one is dropped, which leaves 19 ending with "Story 19"; if a later item filled
    // the gap, there would be 20 ending with "Story 20".
    for (int i = 0; i < 60; ++i)
        many += feedItem("Story " + QByteArray::number(i), i == 3 ? QByteArray("http://elsewhere/") : newsArticle.toUtf8());
    const QList<QJsonObject> items = readNewsFeed(newsFeed(many), QStringLiteral("ports"), newsService);
    ASSERT_EQ(items.size(), 19);
    EXPECT_EQ(items.first()["title"], "Story 0");
    EXPECT_EQ(items.last()["title"], "Story 19");
}

TEST(NewsFeed, DeclarationsAndUnreadableFeedsAreRefused)
{
    const QByteArray valid = newsFeed(feedItem("Ferry news"));
    QByteArray utf16;
    {
        // In UTF-16 a zero byte sits beside each ASCII byte, so a search of the raw bytes for
        // "<!DOCTYPE" would find nothing. This feed is refused only if the encoding is taken into
        // account before looking for declarations.
        QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        utf16 = encoder.encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                              "<!DOCTYPE rss [<!ENTITY t \"Ferry news\">]>"
                                              "<rss><channel><item><title>&t;</title></item></channel></rss>"));
    }
    QByteArray utf16WithoutDeclaration;
    {
        // The counterpart in the other byte order and without a document type shows that UTF-16 as
        // such is accepted. The encoding named in the XML declaration is changed too, so that it
        // agrees with the bytes.
        QStringEncoder encoder(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
        utf16WithoutDeclaration = encoder.encode(QString::fromUtf8(valid).replace(
            QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"UTF-16\"")));
    }
    // The first two feeds are not well-formed XML either, yet they expect the unsupported message,
    // so the look for declarations must win over the parser's own error. The broken feed loses its
    // last 10 bytes, which leaves it ending in "</chan".
    const struct {
        const char* name;
        QByteArray feed;
        QString outcome;
    } cases[] = {
        {"a document type in lower case", "<!doctype rss>" + valid.mid(valid.indexOf("<rss")), unsupportedFeed},
        {"an entity declaration alone", valid + "<!ENTITY x \"y\">", unsupportedFeed},
        {"a UTF-16 feed with a byte-order mark and a document type", utf16, unsupportedFeed},
        {"a UTF-16 feed without any", utf16WithoutDeclaration, "(read)"},
        {"an undeclared entity", newsFeed(feedItem("Ferry &lol; news")), unreadableFeed},
        {"an Atom feed", "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><entry/></feed>", unreadableFeed},
        {"broken XML", valid.left(valid.size() - 10), unreadableFeed},
        {"no XML at all", "{\"items\": []}", unreadableFeed},
        {"a valid feed", valid, "(read)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feedRefusal(c.feed), c.outcome);
    }
    // The table only shows that this feed did not throw; here its item must also survive the
    // decoding.
    EXPECT_EQ(readNewsFeed(utf16WithoutDeclaration, QStringLiteral("ports"), newsService).size(), 1);
}

// GoogleTest builds a new fixture for each test, so recorded requests and handlers do not carry
// over from one test to another. Within one test they are shared.
class NewsFetch : public ::testing::Test {
protected:
    test::SearchServices services;

    QString failureOf(const FakeResponse& response)
    {
        // The handler copies the response because the server outlives this call, and a captured
        // reference could dangle.
        services.server.on("GET", "/rss/search", [response](const RecordedRequest&) { return response; });
        try {
            test::await(fetchNews(services.client, QStringLiteral("ports"), QStringLiteral("ports"), 7));
        } catch (const std::exception& error) {
            return errorDescription(error);
        }
        return QStringLiteral("(read)");
    }
};

TEST_F(NewsFetch, AsksForTheQueryOverTheDaysAndReadsTheFeed)
{
    services.server.on("GET", "/rss/search", [](const RecordedRequest&) {
        FakeResponse feed = answer(200, newsFeed(feedItem("Ferry news")));
        feed.contentType = "application/rss+xml";
        return feed;
    });
    // The query holds a plus, an ampersand and quotes, which would turn into a blank or end the
    // parameter if they were not percent-encoded. The topic differs from the query on purpose, to
    // show which of the two reaches the items.
    const QList<QJsonObject> items =
        test::await(fetchNews(services.client, QStringLiteral("C++ & \"ports\""), QStringLiteral("harbours"), 30));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]["topic"], "harbours");

    const auto requests = services.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& sent = requests.front();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/rss/search");
    EXPECT_EQ(sent.header("host"), "news.google.com");
    // The number of days is appended to the search text itself, so 30 becomes "when:30d" inside q
    // and not a parameter of its own.
    EXPECT_EQ(sent.query.queryItemValue("q", QUrl::FullyDecoded), "C++ & \"ports\" when:30d");
    EXPECT_EQ(sent.query.queryItemValue("hl", QUrl::FullyDecoded), "en-US");
    EXPECT_EQ(sent.query.queryItemValue("gl", QUrl::FullyDecoded), "US");
    EXPECT_EQ(sent.query.queryItemValue("ceid", QUrl::FullyDecoded), "US:en");
    EXPECT_FALSE(sent.hasHeader("authorization"));
    EXPECT_TRUE(sent.body.isEmpty());
}

TEST_F(NewsFetch, TheCapHoldsWhileTheFeedArrivesAndOnlyA200IsAFeed)
{
    const QString unavailable = QStringLiteral("Google News returned an unavailable feed.");
    const QString tooLarge = QStringLiteral("The news feed is too large.");
    // A valid feed padded with blanks to an exact size.
    const auto padded = [](qint64 size) {
        QByteArray feed = newsFeed(feedItem("Ferry news"));
        feed.append(QByteArray(size - feed.size(), ' '));
        return feed;
    };
    // A chunked answer announces no length, so the cap can only be enforced by counting the bytes
    // as they arrive.
    const auto chunked = [](QByteArray body, int status = 200) {
        FakeResponse response = answer(status, std::move(body));
        response.contentType = "application/octet-stream"; // sent as it is, never compressed
        response.chunked = true;
        return response;
    };
    const auto declared = [](QByteArray body, int status = 200) {
        FakeResponse response = answer(status, std::move(body));
        response.contentType = "application/octet-stream";
        return response;
    };
    // The status is weighed before the size: a 301 with a body one byte past the cap is
    // unavailable, not too large. A 204 is refused although it is a success status. A length
    // announced above the cap also gives the unavailable message, unlike a stream that grows past
    // it.
    const struct {
        const char* name;
        FakeResponse response;
        QString outcome;
    } cases[] = {
        {"exactly the cap, streamed", chunked(padded(newsFeedLimit)), "(read)"},
        {"one byte over, streamed", chunked(padded(newsFeedLimit + 1)), tooLarge},
        {"a declared length over the cap", declared(padded(3000000)), unavailable},
        {"a redirect", answer(301, {}, {{"Location", "https://news.google.com/rss/search?q=x"}}), unavailable},
        {"a redirect whose body runs past the cap", chunked(padded(newsFeedLimit + 1), 301), unavailable},
        {"a 404", answer(404, "gone"), unavailable},
        {"a 204", answer(204), unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.response), c.outcome);
    }
}

TEST(NewsFetchOffline, NoAnswerPassesTheExchangesOwnErrorOn)
{
    // The host is mapped to port 1 of the local machine, where a connection is expected to be
    // refused, so the test needs no outside network.
    HttpClient closed(ServiceEndpoints::fromJson(R"({"hosts": {"news.google.com": "http://127.0.0.1:1"}})"));
    try {
        test::await(fetchNews(closed, QStringLiteral("ports"), QStringLiteral("ports"), 7));
        // Without this line a fetch that returned normally would let the test pass.
        ADD_FAILURE() << "the fetch did not fail";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::unreachable);
        // The message names the public host, not the local address it was mapped to.
        EXPECT_EQ(error.message(), "news.google.com could not be reached.");
    }
}

} // namespace
