/*
 * Checks the studio's text, limit and normal-form rules as plain static calls, then its project
 * context and save gate against the fixture's workspace. The workspace tests change records and
 * settings through the workspace itself and read the result back, so they see what was stored. The
 * studio's second constructor argument decides whether a save depends on the agent access setting.
 */
#include "providers/ContentStudio.h"

#include "support/WorkspaceFixture.h"

#include <QJsonArray>

using namespace quillmere;

namespace {

ContentStudio::Model idleModel()
{
    ContentStudio::Model model;
    model.provider = QStringLiteral("agent");
    model.name = QStringLiteral("Codex");
    return model;
}

} // namespace

TEST(ContentStudioRules, TextChecksTypeBlanknessAndLength)
{
    // A missing or non-text value asks for the field, with the label's first letter lowered, while
    // blank text gets the length sentence, which keeps the label as written. Length is counted
    // after trimming, so "  ab  " passes a limit of 2.
    const struct {
        QJsonValue value;
        QString label;
        int max;
        QString result;
        QString error;
    } cases[] = {
        {QJsonValue(), "Newsletter title", 300, "", "Enter newsletter title."},
        {QJsonValue(3), "Post text", 40000, "", "Enter post text."},
        {QJsonValue("   \n "), "Post text", 40000, "", "Post text must contain up to 40000 characters."},
        {QJsonValue("  ab  "), "Post text", 2, "ab", ""},
        {QJsonValue("abc"), "Post text", 2, "", "Post text must contain up to 2 characters."},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(ContentStudio::text(c.value, c.label, c.max), c.result);
            // Reached when nothing was thrown, so a row that expects an error fails here.
            EXPECT_TRUE(c.error.isEmpty());
        } catch (const std::exception& failure) {
            EXPECT_EQ(errorDescription(failure), c.error);
        }
    }
}

TEST(ContentStudioRules, PostLimitsAndNormalForm)
{
    // The flag matters for x, 25000 against 280, and names are matched by case: X gets the same
    // 4000 as reddit.
    EXPECT_EQ(ContentStudio::postLimit("x", true), 25000);
    EXPECT_EQ(ContentStudio::postLimit("x", false), 280);
    EXPECT_EQ(ContentStudio::postLimit("X", false), 4000);
    EXPECT_EQ(ContentStudio::postLimit("reddit", true), 4000);
    EXPECT_EQ(ContentStudio::postLimit("tiktok", false), 2200);
    EXPECT_EQ(ContentStudio::postLimit("linkedin", false), 3000);
    // Runs of marks and spaces become one space, so 2×faster splits in two; accented letters stay
    // and are lowered.
    EXPECT_EQ(ContentStudio::normalize("  Ship it! — Now, 2×faster…"), "ship it now 2 faster");
    EXPECT_EQ(ContentStudio::normalize("Élan, ÉLAN"), "élan élan");
}

using ContentStudioTest = test::WorkspaceFixture;

TEST_F(ContentStudioTest, ProjectContextKeepsOnlyStoredFieldsAndTheProfile)
{
    ContentStudio studio(*workspace, false, idleModel());
    workspace->withChanges([&] {
        WorkspaceRecord project = workspace->projects().first();
        project.fields.remove("voice");
        project.fields.insert("audience", "Makers");
        project.fields.insert("color", "blue");
        workspace->save(project);
    });
    QJsonObject context = studio.projectContext(projectID);
    EXPECT_FALSE(context.contains("voice"));
    EXPECT_FALSE(context.contains("color"));
    EXPECT_FALSE(context.contains("personalStyle"));
    EXPECT_EQ(context.value("audience"), "Makers");

    workspace->set("personalProfile", QJsonObject{{"voice", "Dry"}});
    // The same studio sees a profile set after it was built, so the profile is read at call time.
    context = studio.projectContext(projectID);
    EXPECT_EQ(context.value("personalStyle"), (QJsonObject{{"voice", "Dry"}}));
    EXPECT_EQ(test::errorOf([&] { studio.projectContext("missing"); }), "Choose an existing project.");
}

TEST_F(ContentStudioTest, AgentSavesNeedAgentAccessAndLeaveTheRecord)
{
    const WorkspaceRecord stored = draft("Before");
    workspace->set("mcpEnabled", false);
    ContentStudio agent(*workspace, true, idleModel());
    const QString error = test::errorOf([&] {
        agent.save([&] {
            WorkspaceRecord changed = *find(stored.id());
            changed.setText("content", "After");
            workspace->save(changed);
        });
    });
    EXPECT_EQ(error, "Turn on agent access in Quillmere Settings.");
    EXPECT_EQ(find(stored.id())->body(), "Before");

    // Agent access is still off; the false flag alone lets the same change through.
    ContentStudio writer(*workspace, false, idleModel());
    writer.save([&] {
        WorkspaceRecord changed = *find(stored.id());
        changed.setText("content", "After");
        workspace->save(changed);
    });
    EXPECT_EQ(find(stored.id())->body(), "After");
}
