#include "publishing/XPostArticleLinks.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

WorkspaceRecord article(const QString& id, const QString& reference, const QJsonObject& extra = {})
{
    WorkspaceRecord record("article", QJsonObject{{"id", id}, {"projectId", "p"}, {"referenceId", reference},
                                                  {"title", QString("Essay " + id)}});
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record.fields.insert(it.key(), it.value());
    return record;
}

WorkspaceRecord draft(const QString& opening = QString())
{
    return WorkspaceRecord("draft", QJsonObject{{"id", "d"}, {"projectId", "p"}, {"xArticleID", opening}});
}

} // namespace

TEST(XPostArticleLinks, RepliesLinkingOneArticleAlsoLinkTheOpeningPost)
{
    const QList<WorkspaceRecord> records{article("a", "PRA-001")};
    const QStringList posts{"Opening", "Two\n[[X article: PRA-001]]", "[[X article: PRA-001]]"};
    const XPostArticleLinks links(draft(), posts, records);
    ASSERT_EQ(links.articles().size(), 1);
    const QString pending = XPostArticleLinks::pendingURL();
    EXPECT_EQ(links.resolve(posts, {"a"}), (QStringList{"Opening\n" + pending, "Two\n" + pending, pending}));
}

TEST(XPostArticleLinks, LinksMustNameAnAvailableArticleAndAPublishedOneNeedsItsAddress)
{
    const QList<WorkspaceRecord> records{
        article("a", "PRA-001", {{"state", "published"}, {"articleURL", "https://x.com/i/web/status/5/"}}),
        article("b", "PRA-002", {{"platform", "linkedin"}})};
    const QString reply = "Choose an available X article for this reply.";
    EXPECT_EQ(test::errorOf([&] { XPostArticleLinks(draft("zzz"), {"Hi"}, records); }),
              "Choose an available X article for the opening post.");
    EXPECT_EQ(test::errorOf([&] { XPostArticleLinks(draft(), {"Hi [[X article: PRA-001]]"}, records); }), reply);
    EXPECT_EQ(test::errorOf([&] { XPostArticleLinks(draft(), {"Hi", "[[X article: PRA-001]] more"}, records); }), reply);
    EXPECT_EQ(test::errorOf([&] { XPostArticleLinks(draft(), {"Hi", "[[X article: PRA-002]]"}, records); }), reply);

    const XPostArticleLinks links(draft("a"), {"Hi"}, records);
    EXPECT_EQ(test::errorOf([&] { links.resolve({"Hi"}, {}); }), "Publish the X article “Essay a” before sending its link.");

    // An address whose post id is longer than any X post id is no published address.
    const QList<WorkspaceRecord> overlong{
        article("a", "PRA-001", {{"state", "published"}, {"articleURL", "https://x.com/i/web/status/1234567890123456789012345"}})};
    EXPECT_EQ(test::errorOf([&] { XPostArticleLinks(draft("a"), {"Hi"}, overlong).resolve({"Hi"}, {}); }),
              "Publish the X article “Essay a” before sending its link.");
}
