/*
 * Turns research finds into drafts and checks the resulting fields, on one path for a saved
 * reference and on another for a found X post. A reference record goes in with a platform, hook
 * and angle, and the brief, title, format and source link are read back from the draft. A raw JSON
 * post goes into a reply instead, which either keeps the post under replyTo or fails with one
 * fixed sentence. Both paths are handed the same fixed time, so no result here depends on the
 * clock.
 */
#include "research/ResearchDraft.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimeZone>

using namespace quillmere;

namespace {

const QDateTime now(QDate(2026, 3, 4), QTime(10, 0), QTimeZone::utc());

WorkspaceRecord reference(const QString& title)
{
    return WorkspaceRecord(QStringLiteral("source"),
                           {{"id", "ref-1"}, {"projectId", "project-b"}, {"title", title}, {"url", "https://example.com/a"}});
}

} // namespace

TEST(ResearchDraft, APostDraftCarriesItsHookAndAngleOrAsksForAnOriginalPost)
{
    struct Case {
        QString hook;
        QString angle;
        QString title;
        QString brief;
    };
    // A hook counts as soon as it is not empty, even if it is blank: two spaces are kept
    // untrimmed, which gives the label, its own space and those two. Only when hook and angle are
    // both empty does the request for an original post appear, with Untitled standing in for an
    // empty title.
    for (const Case& c : {Case{"Stop", "Why teams ship", "Ref", "Original hook: Stop\nWhy teams ship"},
                          Case{"", "Why teams ship", "Ref", "Why teams ship"},
                          Case{"Stop", "", "Ref", "Original hook: Stop"},
                          Case{"  ", "", "Ref", "Original hook:   "},
                          Case{"", "", "Ref", "Write an original post inspired by this reference: Ref"},
                          Case{"", "", "", "Write an original post inspired by this reference: Untitled"}}) {
        const WorkspaceRecord draft = research::postDraft(reference(c.title), QStringLiteral("linkedin"), c.hook, c.angle, now);
        EXPECT_EQ(draft.kind, QStringLiteral("draft"));
        EXPECT_EQ(draft[QStringLiteral("brief")], c.brief) << c.hook.toStdString() << "|" << c.angle.toStdString();
        EXPECT_EQ(draft[QStringLiteral("title")], c.title.isEmpty() ? QStringLiteral("Untitled") : c.title);
        // The reference's project, not the page's.
        EXPECT_EQ(draft.projectID(), QStringLiteral("project-b"));
        EXPECT_EQ(draft.fields.value(QStringLiteral("sourceId")).toArray(), QJsonArray{"ref-1"});
        EXPECT_FALSE(draft.id().isEmpty());
        EXPECT_NE(draft.id(), QStringLiteral("ref-1"));
    }
    // The platform is matched by exact case: instagram gives an image, while Instagram is stored
    // as written and falls to the post format.
    for (const auto& [platform, format] : {std::pair{"instagram", "image"}, std::pair{"linkedin", "post"}, std::pair{"x", "post"},
                                           std::pair{"Instagram", "post"}}) {
        const WorkspaceRecord draft = research::postDraft(reference("Ref"), QString::fromLatin1(platform), {}, {}, now);
        EXPECT_EQ(draft[QStringLiteral("platform")], QString::fromLatin1(platform));
        EXPECT_EQ(draft[QStringLiteral("format")], QString::fromLatin1(format)) << platform;
    }
}

TEST(ResearchDraft, AReplyNeedsAnXPostWithTextAndKeepsTheTextAsFound)
{
    // The old host and the account name drop out of the stored address, which keeps only the
    // status number 123, while the blanks around the text must survive.
    const QJsonObject post{{"url", "https://twitter.com/ana/status/123"}, {"text", "  Hello there \n"}, {"author", "ana"}};
    const WorkspaceRecord draft = research::replyDraft(post, QStringLiteral("project-a"), now);
    EXPECT_EQ(draft[QStringLiteral("title")], QStringLiteral("Reply to an X post"));
    EXPECT_EQ(draft[QStringLiteral("format")], QStringLiteral("reply"));
    EXPECT_EQ(draft[QStringLiteral("platform")], QStringLiteral("x"));
    EXPECT_EQ(draft.projectID(), QStringLiteral("project-a"));
    EXPECT_EQ(draft.fields.value(QStringLiteral("replyTo")).toObject(),
              (QJsonObject{{"text", "  Hello there \n"}, {"url", "https://x.com/i/web/status/123"}, {"author", "ana"}}));

    // An author that is not a string becomes an empty string. The key itself stays, since a
    // missing value would not equal one.
    QJsonObject anonymous = post;
    anonymous.insert(QStringLiteral("author"), 7);
    EXPECT_EQ(research::replyDraft(anonymous, QStringLiteral("p"), now).fields.value(QStringLiteral("replyTo")).toObject().value(QStringLiteral("author")),
              QString());

    // One sentence covers a link that is no X post, blank text, missing text, a missing link and a
    // link that is a number.
    for (const QJsonObject& item : {QJsonObject{{"url", "https://news.example.com/story"}, {"text", "News"}},
                                    QJsonObject{{"url", "https://x.com/ana/status/123"}, {"text", " \n\t"}},
                                    QJsonObject{{"url", "https://x.com/ana/status/123"}},
                                    QJsonObject{{"text", "No link"}},
                                    QJsonObject{{"url", 123}, {"text", "Number"}}}) {
        EXPECT_EQ(test::errorOf([&] { research::replyDraft(item, QStringLiteral("p"), now); }),
                  QStringLiteral("Choose an X post with source text to start a reply."));
    }
}
