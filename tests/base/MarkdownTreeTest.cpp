// The Markdown walker: the nodes each small document is read into, in the order the walk visits
// them, and the one rule for which links survive the rendered HTML.
#include "base/MarkdownTree.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Turns each line break into a backslash and an n, so a walk stays on one line and matches the raw
// strings below, where `\n` is two characters. Quotes and backslashes inside the text are left as
// they are.
QString quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    return u'"' + escaped + u'"';
}

// A node on entering: its type and what it carries.
QString described(const MarkdownNode& node)
{
    // There is no default case, so a compiler that checks enum switches can point out a node type
    // added without a description.
    switch (node.type()) {
    case MarkdownNodeType::document: return QStringLiteral("document");
    case MarkdownNodeType::blockQuote: return QStringLiteral("quote");
    case MarkdownNodeType::list:
        // The start number is read for ordered lists only. A loose list gets no suffix: `3. a` and
        // `4. b` on adjacent lines give "ordered 3 tight", while bullets parted by a blank line
        // give just "bullets".
        return (node.listType() == MarkdownListType::ordered ? QStringLiteral("ordered %1").arg(node.listStart())
                                                             : QStringLiteral("bullets"))
            + (node.listTight() ? QStringLiteral(" tight") : QString());
    case MarkdownNodeType::item: return QStringLiteral("item");
    // The fence info comes before the literal, so a swift block reads `codeblock "swift" "let
    // x\n"`, with the final line break kept.
    case MarkdownNodeType::codeBlock: return QStringLiteral("codeblock ") + quoted(node.fenceInfo()) + u' ' + quoted(node.literal());
    case MarkdownNodeType::htmlBlock: return QStringLiteral("htmlblock ") + quoted(node.literal());
    case MarkdownNodeType::paragraph: return QStringLiteral("p");
    case MarkdownNodeType::heading: return QStringLiteral("h%1").arg(node.headingLevel());
    case MarkdownNodeType::thematicBreak: return QStringLiteral("rule");
    case MarkdownNodeType::text: return quoted(node.literal());
    case MarkdownNodeType::softBreak: return QStringLiteral("soft");
    case MarkdownNodeType::lineBreak: return QStringLiteral("hard");
    case MarkdownNodeType::code: return QStringLiteral("code ") + quoted(node.literal());
    case MarkdownNodeType::htmlInline: return QStringLiteral("html ") + quoted(node.literal());
    case MarkdownNodeType::emphasis: return QStringLiteral("em");
    case MarkdownNodeType::strong: return QStringLiteral("strong");
    case MarkdownNodeType::strikethrough: return QStringLiteral("strike");
    case MarkdownNodeType::link: return QStringLiteral("link ") + quoted(node.destination()) + u' ' + quoted(node.title());
    case MarkdownNodeType::image: return QStringLiteral("image ") + quoted(node.destination());
    case MarkdownNodeType::other: return QStringLiteral("other");
    }
    // Reached only by a value outside the enum's cases.
    return {};
}

// The walk as nested parentheses: "(" and the node on entering, ")" on leaving.
QString walked(const QString& markdown)
{
    QString out;
    // Leaves such as text and breaks get a leave event too, so every node closes its own
    // parenthesis: `*a*` alone gives `(document(p(em("a"))))`.
    MarkdownTree(markdown).walk([&](MarkdownTree::Event event, const MarkdownNode& node) {
        out += event == MarkdownTree::Event::enter ? QString(u'(' + described(node)) : QStringLiteral(")");
    });
    return out;
}

} // namespace

TEST(MarkdownTree, WalksEveryNodeInDocumentOrderWithWhatItCarries)
{
    const struct {
        const char* name;
        const char* markdown;
        // The whole walk is compared, so an extra, lost or misplaced node fails the case. Even
        // empty input enters and leaves a document, a tight list item still holds a paragraph, and
        // an image's alt text is a child node.
        const char* walk;
    } cases[] = {
        {"an empty document", "", "(document)"},
        {"a heading and inline styles", "## Title\n\n*a* **b** ~~c~~ `d`",
         R"((document(h2("Title"))(p(em("a"))(" ")(strong("b"))(" ")(strike("c"))(" ")(code "d"))))"},
        {"soft and hard breaks", "one\ntwo  \nthree", R"((document(p("one")(soft)("two")(hard)("three"))))"},
        {"a link with a title and an image",
         "[site](https://example.com/a \"Home\") ![alt](pic.png)",
         R"((document(p(link "https://example.com/a" "Home"("site"))(" ")(image "pic.png"("alt")))))"},
        {"an ordered list from 3 and a loose bullet list", "3. a\n4. b\n\n---\n\n- x\n\n- y",
         R"((document(ordered 3 tight(item(p("a")))(item(p("b"))))(rule)(bullets(item(p("x")))(item(p("y"))))))"},
        {"a quote and a fenced code block", "> said\n\n```swift\nlet x\n```",
         R"((document(quote(p("said")))(codeblock "swift" "let x\n")))"},
        {"raw HTML comes as written", "<div>\nhi\n</div>\n\nan <b>x</b>",
         R"((document(htmlblock "<div>\nhi\n</div>\n")(p("an ")(html "<b>")("x")(html "</b>"))))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(walked(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.walk)) << c.name;
}

TEST(MarkdownTree, OnlyHttpHttpsAndMailtoLinksSurvive)
{
    // Schemes match whatever their case, for allowed and refused ones alike. Destinations without
    // a scheme are refused, including `//example.com/no-scheme`, which does name a host.
    const struct {
        const char* destination;
        bool allowed;
    } cases[] = {
        {"https://example.com/a?b=1", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:me@example.com", true},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"data:text/html,hello", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/f", false},
        {"notes/plan.md", false},
        {"/absolute/path", false},
        {"//example.com/no-scheme", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const QString destination = QString::fromUtf8(c.destination);
        // The rule is asked directly first, then through the rendered HTML, so the two cannot
        // drift apart unnoticed.
        EXPECT_EQ(markdownLinkAllowed(QUrl(destination, QUrl::StrictMode)), c.allowed) << c.destination;
        // The rendered document keeps the allowed link and only the text of the others.
        const QString html = markdownHtml(QStringLiteral("[words](<%1>)").arg(destination));
        EXPECT_EQ(html.contains(QStringLiteral("<a ")), c.allowed) << c.destination << " " << html.toStdString();
        // Refusing a link must not lose its words: the reader still sees the text.
        EXPECT_TRUE(html.contains(QStringLiteral("words"))) << c.destination << " " << html.toStdString();
    }
}

TEST(MarkdownTree, RenderedHtmlLeavesRawHtmlOutAndEscapesText)
{
    // The script and b tags sit inside a paragraph as inline HTML, while the iframe stands alone
    // as a block, so both kinds of raw HTML are covered.
    const QString html = markdownHtml(QStringLiteral("Hi <script>alert(1)</script> & <b>bold</b> 1 < 2\n\n"
                                                     "<iframe src=x></iframe>\n\n~~gone~~ [ok](https://example.com/?a=1&b=2)"));
    // The tag is matched without its closing bracket, so one with attributes would be found too.
    EXPECT_FALSE(html.contains(QStringLiteral("<script"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<iframe"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>"))) << html.toStdString();
    // The space after the entity picks out the ampersand in the text; the one in the link's
    // address is followed by `b=2`.
    EXPECT_TRUE(html.contains(QStringLiteral("&amp; "))) << html.toStdString();
    // A `<` followed by a space opens no tag, so it is text and must come out escaped, not
    // dropped.
    EXPECT_TRUE(html.contains(QStringLiteral("1 &lt; 2"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<del>gone</del>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://example.com/?a=1&amp;b=2\">ok</a>"))) << html.toStdString();
}

// A body longer than the cap is read as Markdown up to its last blank line within the cap; the
// rest comes back as plain paragraphs with every character as written.
TEST(MarkdownTree, ABodyPastTheCapEndsAsPlainText)
{
    // The cap counts UTF-8 bytes, not QString units, which is why the sizes below are taken from
    // toUtf8().
    const qsizetype cap = MarkdownTree::mostParsedBytes;
    // Five bytes repeated cap / 10 times fill about half the cap, leaving room for the head to
    // fit.
    const QString filler = QString(QStringLiteral("word ")).repeated(cap / 10);
    const QString head = QStringLiteral("**early**\n\n") + filler + QStringLiteral("\n\n");
    // The first two lines of the tail run past the cap with no blank line between them, so the
    // last blank line within the cap is the one that ends the head.
    const QString tail = QStringLiteral("**late** [x](https://example.com)\n") + QString(u'w').repeated(cap) + QStringLiteral("\n\n\nend");
    const QString body = head + tail;
    // Both sizes are preconditions: without them the cut would fall elsewhere or not happen, and
    // the expected walk would mean nothing.
    ASSERT_LT(head.toUtf8().size(), cap);
    ASSERT_GT(body.toUtf8().size(), cap);
    // The filler's last space is dropped at the end of its paragraph, hence trimmed(). In the tail
    // the stars and the link stay literal, a single line break becomes a soft break, and the two
    // blank lines before "end" add no empty paragraph.
    EXPECT_EQ(walked(body), QStringLiteral("(document(p(strong(\"early\")))(p(") + quoted(filler.trimmed()) + QStringLiteral("))")
                                + QStringLiteral("(p(\"**late** [x](https://example.com)\")(soft)(\"") + QString(u'w').repeated(cap)
                                + QStringLiteral("\"))(p(\"end\")))"));

    // One hostile line over twice the cap, cut between whole characters: nothing is lost.
    const QString hostile = QString(QStringLiteral("[é](<b")).repeated(cap / 3);
    // Each repeat is six characters but seven bytes, as é takes two, so the line is about 7/3 of
    // the cap. It has no blank line to cut at, and a cut inside an é would damage that character.
    QString kept;
    MarkdownTree(hostile).walk([&](MarkdownTree::Event event, const MarkdownNode& node) {
        // Only text nodes are gathered, so any piece read as a link or as HTML would leave a gap
        // in the result.
        if (event == MarkdownTree::Event::enter && node.type() == MarkdownNodeType::text)
            kept += node.literal();
    });
    // Equality also catches a piece that is repeated or out of order at a cut.
    EXPECT_EQ(kept, hostile);
}
