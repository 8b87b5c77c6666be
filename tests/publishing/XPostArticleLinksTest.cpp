/*
 * Exercises how an X article becomes a link in a run of posts, either chosen by id on the draft or
 * named by a marker such as [[X article: PRA-001]] in a reply. Records are built in memory and
 * handed with the draft and texts to the XPostArticleLinks constructor, which refuses choices and
 * markers it can't match. resolve() then swaps markers for addresses, and refuses an article that
 * has no usable address and isn't in the pending set. Both stages report by throwing, so errorOf
 * turns each refusal into text to compare.
 */
#include "publishing/XPostArticleLinks.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

WorkspaceRecord article(const QString& id, const QString& reference, const QJsonObject& extra = {})
{
    WorkspaceRecord record("article", QJsonObject{{"id", id}, {"projectId", "p"}, {"referenceId", reference},
                                                  {"title", QString("Essay " + id)}});
    // Runs after the base fields are set, so an extra with the same key replaces the default.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record.fields.insert(it.key(), it.value());
    return record;
}

WorkspaceRecord draft(const QString& opening = QString())
{
    return WorkspaceRecord("draft", QJsonObject{{"id", "d"}, {"projectId", "p"}, {"xArticleID", opening}});
}

} // namespace

// The draft chooses no opening article here, yet the opening post gains a link because the replies
// all name the same article.
TEST(XPostArticleLinks, RepliesLinkingOneArticleAlsoLinkTheOpeningPost)
{
    const QList<WorkspaceRecord> records{article("a", "PRA-001")};
    const QStringList posts{"Opening", "Two\n[[X article: PRA-001]]", "[[X article: PRA-001]]"};
    const XPostArticleLinks links(draft(), posts, records);
    // Two markers with one reference count as a single article.
    ASSERT_EQ(links.articles().size(), 1);
    const QString pending = XPostArticleLinks::pendingURL();
    // The pending set holds record ids ("a"), not references. A marker that is the whole post
    // becomes the bare link, while the opening post gets its link on a new line.
    EXPECT_EQ(links.resolve(posts, {"a"}), (QStringList{"Opening\n" + pending, "Two\n" + pending, pending}));
}

TEST(XPostArticleLinks, LinksMustNameAnAvailableArticleAndAPublishedOneNeedsItsAddress)
{
    const QList<WorkspaceRecord> records{
        article("a", "PRA-001", {{"state", "published"}, {"articleURL", "https://x.com/i/web/status/5/"}}),
        article("b", "PRA-002", {{"platform", "linkedin"}})};
    const QString reply = "Choose an available X article for this reply.";
    // No record has the id "zzz", so the constructor itself refuses.
    EXPECT_EQ(test::errorOf([&] { XPostArticleLinks(draft("zzz"), {"Hi"}, records); }),
              "Choose an available X article for the opening post.");
    // A marker in the opening post is refused even though PRA-001 exists; the opening article
    // comes from the draft.
    EXPECT_EQ(test::errorOf([&] { XPostArticleLinks(draft(), {"Hi [[X article: PRA-001]]"}, records); }), reply);
    // Text after the marker on the same line is refused.
    EXPECT_EQ(test::errorOf([&] { XPostArticleLinks(draft(), {"Hi", "[[X article: PRA-001]] more"}, records); }), reply);
    // PRA-002 exists but belongs to another platform.
    EXPECT_EQ(test::errorOf([&] { XPostArticleLinks(draft(), {"Hi", "[[X article: PRA-002]]"}, records); }), reply);

    // Construction succeeds although the stored address ends in a slash; only resolve() looks at
    // the address.
    const XPostArticleLinks links(draft("a"), {"Hi"}, records);
    EXPECT_EQ(test::errorOf([&] { links.resolve({"Hi"}, {}); }), "Publish the X article “Essay a” before sending its link.");

    // An address whose post id is longer than any X post id is no published address.
    const QList<WorkspaceRecord> overlong{
        article("a", "PRA-001", {{"state", "published"}, {"articleURL", "https://x.com/i/web/status/1234567890123456789012345"}})};
    // The id has 25 digits, while an unsigned 64-bit number has at most 20.
    EXPECT_EQ(test::errorOf([&] { XPostArticleLinks(draft("a"), {"Hi"}, overlong).resolve({"Hi"}, {}); }),
              "Publish the X article “Essay a” before sending its link.");
}

TEST(XPostArticleLinks, ResolvesOrRefusesEachLinkByTheArticleItNames)
{
    const QString published = "https://x.com/i/web/status/81";
    // Most records share this address, so the resolved text can't tell which article supplied it;
    // the expected ids in each case do.
    QJsonObject out{{"state", "published"}, {"articleURL", published}};
    WorkspaceRecord bare = article("n", "NOP-001", out);
    // Makes sure the key is absent, whatever building the record put there.
    bare.fields.remove("platform");
    WorkspaceRecord elsewhere = article("e", "ELS-001", out);
    elsewhere.setText("projectId", "q");
    const QList<WorkspaceRecord> records{
        article("a", "PRA-001", out),
        article("b", "PRA-002", out),
        article("s", "PRA-003", {{"state", "published"}, {"articleURL", QString(published + "/")}}),
        article("q", "PRA-004", {{"state", "published"}, {"articleURL", QString(published + "?s=20")}}),
        article("d", "PRA-005", {{"state", "draft"}, {"articleURL", published}}),
        bare,
        elsewhere,
    };
    const QString reply = "Choose an available X article for this reply.";
    const struct {
        const char* name;
        QString opening;
        QStringList posts;
        QSet<QString> pending;
        QStringList resolved; // empty when `error` is expected
        QString error;
        // Expected ids in order: the opening article first, then replies in the order they name
        // theirs, not the order of the records. With opening "b" and a reply naming PRA-001 this
        // is b, a.
        QStringList articles;
    } cases[]{
        {"replies naming two articles link no opening post", "", {"Open", "One\n[[X article: PRA-002]]", "Two\n[[X article: PRA-001]]"}, {},
         {"Open", "One\n" + published, "Two\n" + published}, "", {"b", "a"}},
        {"an opening article and a reply's", "b", {"Open", "[[X article: PRA-001]]"}, {"a"},
         {"Open\n" + published, XPostArticleLinks::pendingURL()}, "", {"b", "a"}},
        {"an article without a platform is an X article", "", {"Open", "More\n[[X article: NOP-001]]"}, {},
         {"Open\n" + published, "More\n" + published}, "", {"n"}},
        {"another project's article is none", "", {"Open", "More\n[[X article: ELS-001]]"}, {}, {}, reply, {}},
        {"an opening id of another project is none", "e", {"Open"}, {}, {},
         "Choose an available X article for the opening post.", {}},
        {"two markers in one reply", "", {"Open", "[[X article: PRA-001]]\n[[X article: PRA-002]]"}, {}, {}, reply, {}},
        {"an unfinished marker", "", {"Open", "More\n[[X article: PRA-001"}, {}, {}, reply, {}},
        {"an address with a trailing slash", "s", {"Open"}, {}, {}, "Publish the X article “Essay s” before sending its link.", {"s"}},
        {"an address with a query", "q", {"Open"}, {}, {}, "Publish the X article “Essay q” before sending its link.", {"q"}},
        {"an article not yet published", "d", {"Open"}, {}, {}, "Publish the X article “Essay d” before sending its link.", {"d"}},
        {"the same article pending", "d", {"Open"}, {"d"}, {"Open\n" + XPostArticleLinks::pendingURL()}, "", {"d"}},
    };
    for (const auto& c : cases) {
        QStringList resolved;
        QStringList ids;
        const QString error = test::errorOf([&] {
            const XPostArticleLinks links(draft(c.opening), c.posts, records);
            // Collected before resolve() runs, so ids show which stage refused: empty when the
            // constructor threw, filled when resolve() did.
            for (const WorkspaceRecord& linked : links.articles())
                ids << linked["id"];
            resolved = links.resolve(c.posts, c.pending);
        });
        EXPECT_EQ(error, c.error) << c.name;
        // Stays empty after a refusal, since the assignment is never reached.
        EXPECT_EQ(resolved, c.resolved) << c.name;
        EXPECT_EQ(ids, c.articles) << c.name;
    }
}
