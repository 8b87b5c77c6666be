/*
 * Checks which writing model comes out of the workspace's settings and the preferred chat agent.
 * Each row writes its settings into the fixture's workspace, asks for a model, and compares its
 * provider and the start of its name.
 */
#include "providers/WritingBackEnd.h"

#include "platform/preferences/Preferences.h"
#include "support/WorkspaceFixture.h"
#include "support/fakes/FakeServices.h"

using namespace quillmere;

using WritingBackEndTest = test::WorkspaceFixture;

TEST_F(WritingBackEndTest, TheSettingsChooseCloudCouncilOrOneAgent)
{
    const auto services = test::fakeServices();
    services->preferences().set(Preferences::Key::studioChatAgent, "claude");
    // Only the exact text "api" selects the cloud, and council mode does not change that; "API"
    // and the number 3 both mean a local agent. "gemini" is not a known agent name, so that row
    // falls back to the stored "claude".
    const struct {
        QJsonValue connection, mode, agent;
        QString provider, namePrefix;
    } cases[] = {
        {"api", QJsonValue(), QJsonValue(), "anthropic", "claude-fable-5-2"},
        {"api", "council", QJsonValue(), "anthropic", "claude-fable-5-2"},
        {"API", QJsonValue(), "codex", "agent", "Codex"},
        {3, QJsonValue(), "antigravity", "agent", "Gemini"},
        {QJsonValue(), QJsonValue(), "gemini", "agent", "Claude"},
        {QJsonValue(), "council", QJsonValue(), "agent", "Agent council · "},
    };
    for (const auto& c : cases) {
        // All three are written every time, null included, because the rows share one workspace.
        for (const auto& [key, value] : {std::pair{"writingConnection", c.connection}, std::pair{"writingMode", c.mode},
                                          std::pair{"studioWritingAgent", c.agent}})
            workspace->set(key, value);
        const WritingModel model = providers::chooseWritingModel(*workspace, services->writingServices());
        EXPECT_EQ(model.provider, c.provider) << c.connection.toVariant().toString().toStdString();
        EXPECT_TRUE(model.name.startsWith(c.namePrefix)) << model.name.toStdString();
        EXPECT_FALSE(model.imageProvider.isEmpty());
        // Whichever model is chosen, none of its four operations may be left empty.
        EXPECT_TRUE(model.draft && model.object && model.prompt && model.image);
    }
}
