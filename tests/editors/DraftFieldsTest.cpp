#include "editors/DraftFields.h"

#include <gtest/gtest.h>

using namespace quillmere;
using editors::DraftPostEditorKind;

TEST(DraftFields, PicksThePostEditor)
{
    const struct {
        const char* name;
        QJsonObject fields;
        QString format;
        DraftPostEditorKind expected;
    } cases[] = {
        {"x post", {{"platform", "x"}}, "post", DraftPostEditorKind::xPost},
        {"x thread", {{"platform", "x"}}, "thread", DraftPostEditorKind::xPost},
        {"x reply", {{"platform", "x"}}, "reply", DraftPostEditorKind::body},
        {"hand quote post", {{"platform", "x"}, {"manualQuote", true}}, "post", DraftPostEditorKind::body},
        {"hand quote thread", {{"platform", "x"}, {"manualQuote", true}}, "thread", DraftPostEditorKind::xPost},
        {"empty image", {{"platform", "x"}, {"image", ""}}, "post", DraftPostEditorKind::body},
        {"posted", {{"platform", "x"}, {"schedule", QJsonObject{{"status", "posted"}}}}, "thread", DraftPostEditorKind::body},
        {"queued", {{"platform", "x"}, {"schedule", QJsonObject{{"status", "queued"}}}}, "thread", DraftPostEditorKind::xPost},
        {"instagram", {{"platform", "instagram"}}, "image", DraftPostEditorKind::caption},
        {"tiktok", {{"platform", "tiktok"}}, "video", DraftPostEditorKind::caption},
        {"linkedin", {{"platform", "linkedin"}}, "post", DraftPostEditorKind::body},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editors::draftPostEditor(WorkspaceRecord("draft", c.fields), c.format), c.expected) << c.name;

    EXPECT_EQ(editors::xOpeningLimit(WorkspaceRecord("draft", {{"longPost", true}})), 25000);
    EXPECT_EQ(editors::xOpeningLimit(WorkspaceRecord("draft", {{"longPost", "true"}})), 280);
    EXPECT_EQ(editors::bodyPlaceholder("Markdown"), "Write in Markdown…");
    EXPECT_EQ(editors::bodyPlaceholder("Caption"), "Write your post…");
}

TEST(DraftFields, OffersTheProjectsXArticles)
{
    const QList<WorkspaceRecord> records{
        WorkspaceRecord("article", {{"id", "1"}, {"projectId", "p"}, {"platform", "x"}, {"referenceId", "PRO-001"}, {"title", "On X"}}),
        WorkspaceRecord("article", {{"id", "2"}, {"projectId", "p"}, {"platform", "linkedin"}, {"referenceId", "PRO-002"}}),
        WorkspaceRecord("article", {{"id", "3"}, {"projectId", "p"}, {"referenceId", "PRO-003"}}),
        WorkspaceRecord("article", {{"id", "4"}, {"projectId", "q"}, {"referenceId", "OTH-001"}}),
        WorkspaceRecord("article", {{"id", "5"}, {"projectId", "p"}}),
        WorkspaceRecord("draft", {{"id", "6"}, {"projectId", "p"}, {"referenceId", "PRO-004"}}),
    };
    const auto options = editors::xArticleOptions(records, "p");
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0], (editors::XArticleOption{"PRO-001", "On X"}));
    EXPECT_EQ(options[1].id, "PRO-003");
    EXPECT_EQ(options[1].title, "Untitled");
    EXPECT_TRUE(editors::xArticleOptions(records, "").isEmpty());
}
