// The chat agent the writer chose on this computer, read from the preferences handed in, and the
// workspace's writing agent that overrides it.
#include "platform/preferences/Preferences.h"
#include "providers/StudioChatAgent.h"

#include <gtest/gtest.h>

using namespace quillmere;

TEST(StudioChatAgent, TheChoiceIsReadFromTheGivenPreferences)
{
    // `stored` is empty where the preference was never set.
    struct Case {
        std::optional<QString> stored;
        StudioChatAgent selected;
    };
    // The stored word and the agent differ in one case: "antigravity" selects gemini, while
    // "gemini" itself is not a known word and gives the default, codex. Letter case counts, so
    // "Claude" gives codex as well.
    const Case cases[] = {
        {std::nullopt, StudioChatAgent::codex},
        {QStringLiteral("claude"), StudioChatAgent::claude},
        {QStringLiteral("antigravity"), StudioChatAgent::gemini},
        {QStringLiteral("gemini"), StudioChatAgent::codex},
        {QStringLiteral("Claude"), StudioChatAgent::codex},
    };
    for (const Case& c : cases) {
        // New for each row, so the first row really has nothing stored.
        const auto preferences = Preferences::temporary();
        ASSERT_TRUE(preferences);
        if (c.stored)
            preferences->set(Preferences::Key::studioChatAgent, *c.stored);
        EXPECT_EQ(studio_chat_agent::selected(*preferences), c.selected) << c.stored.value_or("none").toStdString();
        // With no workspace settings the writing agent is the chat agent.
        EXPECT_EQ(studio_chat_agent::writingAgent({}, *preferences), c.selected);
    }
}

TEST(StudioChatAgent, TheWorkspacesWritingAgentComesBeforeTheChatAgent)
{
    const auto preferences = Preferences::temporary();
    ASSERT_TRUE(preferences);
    preferences->set(Preferences::Key::studioChatAgent, QStringLiteral("claude"));
    const QJsonObject chosen{{QStringLiteral("studioWritingAgent"), QStringLiteral("antigravity")}};
    EXPECT_EQ(studio_chat_agent::writingAgent(chosen, *preferences), StudioChatAgent::gemini);
    // An unknown name falls back to the chat agent chosen above, claude, and not to the codex
    // default.
    const QJsonObject unknown{{QStringLiteral("studioWritingAgent"), QStringLiteral("someone")}};
    EXPECT_EQ(studio_chat_agent::writingAgent(unknown, *preferences), StudioChatAgent::claude);
}
