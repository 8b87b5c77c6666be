#include "social/LinkDetection.h"
#include "social/x/XIdeaDraftSplitter.h"

#include "model/XThreadText.h"
#include "support/ErrorText.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <limits>

using namespace quillmere;
using namespace quillmere::social;

namespace {

const QString sep = XThreadText::separator;
const QString openingError = "The generated X opening needs some text. Try again with a little more detail.";
const QString limitsError =
    "The generated X post or its replies exceed X\u2019s limits. Try again with a shorter idea or fewer links.";

QJsonObject caption(const QString& url, const QString& text) { return {{"url", url}, {"text", text}}; }

} // namespace

TEST(LinkDetection, FindsAddressesHostsAndMailLinksButNotFileNames)
{
    const struct {
        QString text;
        QStringList links;
    } cases[] = {
        {"Read https://example.com/a?b=1.", {"https://example.com/a?b=1"}},
        {"See example.com/guide and notes.txt", {"https://example.com/guide"}},
        {"Mail me@example.com or mailto:me@example.org", {"mailto:me@example.org"}},
        {"Shout at HTTPS://Example.COM/Path", {"HTTPS://Example.COM/Path"}},
        {"Bare Docs.Example.co.uk/Intro, done", {"https://Docs.Example.co.uk/Intro"}},
        {"(see https://example.com/x) and https://en.wikipedia.org/wiki/C_(language)",
         {"https://example.com/x", "https://en.wikipedia.org/wiki/C_(language)"}},
        {"A file.txt, a co.uk and v1.2", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xIdeaLinks(c.text), c.links) << c.text.toStdString();
    EXPECT_TRUE(hasPublicSuffix("example.com"));
    EXPECT_FALSE(hasPublicSuffix("com"));
    EXPECT_FALSE(hasPublicSuffix("file.txt"));
}

TEST(LinkDetection, HostileTextCostsAboutAsMuchAsOnePassOverIt)
{
    // Each text once made one pattern start over at every character; now the work grows with
    // the text. Compared with counting "@" over the same text in the same run, so a slow machine
    // moves both sides.
    const auto repeated = [](const QString& piece, qsizetype length) {
        QString text;
        while (text.size() < length)
            text += piece;
        return text;
    };
    const qsizetype n = 250'000;
    // AddressSanitizer checks every access and allocation of the detection, built with the
    // project, but not of Qt's counting, so the sanitized build gets a wider bound. Starting over
    // at every character would still cost thousands of times more.
#ifdef __SANITIZE_ADDRESS__
    const qint64 sanitizerSlowdown = 5;
#else
    const qint64 sanitizerSlowdown = 1;
#endif
    const struct {
        const char* name;
        QString text;
        qsizetype links;
    } cases[] = {
        {"percent signs before @a", QString(n, u'%') + "@a", 0},
        {"dot-ended labels after @", "a@" + repeated("b.", n), 0},
        {"mailto: without @", repeated("mailto:", n), 0},
        {"mail links", repeated("mailto:a@b ", n), 1},
        {"addresses", repeated("a@b.co ", n), 1},
        {"bare hosts", repeated("a.com ", n), 1},
        {"labels without an ending", repeated("1.", n), 0},
        {"beyond the longest stored text", QString(n, u'%') + " example.com", 0},
    };
    // The quickest of three runs, in nanoseconds.
    const auto quickest = [](const auto& work) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer clock;
            clock.start();
            work();
            best = std::min(best, clock.nsecsElapsed());
        }
        return best;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qsizetype signs = 0;
        const qint64 scan = std::max<qint64>(quickest([&] { signs = c.text.count(u'@') + c.text.count(u'.'); }), 20'000);
        QList<DetectedLink> links;
        const qint64 detection = quickest([&] { links = detectLinks(c.text); });
        EXPECT_EQ(!links.isEmpty(), c.links > 0) << signs;
        // Each link found costs an allocation or a suffix lookup of its own, so text that is
        // nothing but links gets a wider bound; both stay far below starting over at every character.
        const qint64 bound = (links.isEmpty() ? 1000 : 5000) * sanitizerSlowdown;
        EXPECT_LE(detection, bound * scan) << "detection " << detection / 1000 << " us, a scan " << scan / 1000 << " us";
    }
}

TEST(XIdeaDraftSplitter, RemovingLinksKeepsLabelsAndTidiesBlanks)
{
    const QString text = "Try the [guide](https://example.com/guide) today , or https://example.com  .";
    EXPECT_EQ(removingXIdeaLinks(text, xIdeaLinkMatches(text)), "Try the guide today, or.");
    EXPECT_EQ(removingXIdeaLinks("  no links  ", {}), "  no links  ");
}

TEST(XIdeaDraftSplitter, OpeningMustKeepText)
{
    EXPECT_EQ(test::errorOf([] { separateXIdeaDraft("https://example.com", {}, {}, {}, false); }), openingError);
    EXPECT_EQ(test::errorOf([] { separateXIdeaDraft("Hi" + sep + "there", {}, {}, {}, false); }), openingError);
    EXPECT_EQ(separateXIdeaDraft("  Plain opening ", {}, {}, {}, false),
              (XIdeaDraftResult{"  Plain opening ", "post"}));
}

TEST(XIdeaDraftSplitter, LinksMoveToCaptionedReplies)
{
    // Supplied links first, then the opening's; a filler reply is dropped and its link collected.
    const XIdeaDraftResult result = separateXIdeaDraft(
        "Big news at example.org/post today", {"Source: https://example.net/x"}, {"https://example.com/a"},
        QJsonArray{caption("https://example.com/a", "https://bad.example.com"),
                   caption("https://example.com/a", "Read  the\nwhole story."),
                   caption("https://example.com/a", "A second caption.")},
        false);
    EXPECT_EQ(result.format, "followup");
    EXPECT_EQ(result.text, "Big news at today" + sep
                               + "Read the whole story.\nhttps://example.com/a\n\nFind more information here:\n"
                                 "https://example.org/post\nhttps://example.net/x");

    // A reply with words of its own stays with its link, which is then not posted twice.
    const XIdeaDraftResult kept = separateXIdeaDraft("Opening", {"More at https://example.com/a for you"},
                                                     {"https://example.com/a", "https://quillmere.app/download"}, {},
                                                     false);
    EXPECT_EQ(kept.format, "thread");
    EXPECT_EQ(kept.text, "Opening" + sep + "More at https://example.com/a for you" + sep
                             + "Download Quillmere for Linux and try it for yourself.\nhttps://quillmere.app/download");
    EXPECT_EQ(separateXIdeaDraft("Opening", {}, {"https://quillmere.app/blog"}, {}, false).text,
              "Opening" + sep + "Find more information here:\nhttps://quillmere.app/blog");
}

TEST(XIdeaDraftSplitter, LimitsOnOpeningPostsAndCount)
{
    const QString heavy(281, QLatin1Char('a'));
    EXPECT_EQ(test::errorOf([&] { separateXIdeaDraft(heavy, {}, {}, {}, false); }), limitsError);
    EXPECT_EQ(separateXIdeaDraft(heavy, {}, {}, {}, true).format, "post");
    EXPECT_EQ(test::errorOf([&] { separateXIdeaDraft(QString(25'001, 'a'), {}, {}, {}, true); }), limitsError);

    QStringList replies;
    for (int i = 0; i < 24; ++i)
        replies << QString("Reply %1").arg(i);
    EXPECT_EQ(separateXIdeaDraft("Opening", replies, {}, {}, false).format, "thread");
    replies << "One too many";
    EXPECT_EQ(test::errorOf([&] { separateXIdeaDraft("Opening", replies, {}, {}, false); }), limitsError);
}
