// The AI models section, driven offscreen over a real workspace: the writing connection, agent and
// council, cloud provider and model choices as the settings hold them, the connection test against
// a fake provider and a fake agent tool, and pictures in every theme.

#include "providers/ui/ModelPreferences.h"

#include "SettingsViewFixture.h"
#include "providers/ProviderKey.h"
#include "providers/ui/CouncilEditor.h"
#include "providers/ui/CouncilModeChooser.h"
#include "support/FakeHttpServer.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <thread>

using namespace quillmere;
using providers::ModelPreferences;

namespace {

const ProviderCatalog catalog{
    .defaults = {{"provider", "anthropic"}, {"anthropicModel", "claude-fable-5-2"}, {"openaiModel", "gpt-6"},
                 {"geminiModel", "gemini-4"}, {"imageProvider", "openai"}, {"openaiImageModel", "gpt-image-2"},
                 {"geminiImageModel", "gemini-image"}},
    .anthropic = {{"claude-fable-5-2", "Fable 5.2"}, {"claude-sonnet-5-5", "Sonnet 5.5"}},
    .openai = {{"gpt-6", "GPT-6"}, {"gpt-6-mini", "GPT-6 mini"}},
    .gemini = {{"gemini-4", "Gemini 4"}},
    .openaiImage = {{"gpt-image-2", "GPT Image 2"}},
    .geminiImage = {{"gemini-image", "Gemini Image"}},
};

class ModelChoices : public test::SettingsView {
protected:
    ModelPreferences* showPreferences(std::optional<ProviderCatalog> with = catalog, StudioTheme theme = StudioTheme::paper)
    {
        return show(new ModelPreferences(*workspace, *services, std::move(with)), theme);
    }
    QString setting(const QString& key) const { return workspace->settings().value(key).toString(); }
    static QStringList options(StudioLabeledChoice* choice)
    {
        QStringList list;
        if (choice->showsButtons()) {
            for (QAbstractButton* segment : choice->segmentedControl()->segments())
                list << segment->text();
        } else {
            for (const QVariant& option : choice->picker()->options())
                list << option.toString();
        }
        return list;
    }
    static QString selected(StudioLabeledChoice* choice) { return choice->selection().toString(); }
    static bool shown(QWidget* widget) { return widget && widget->isVisible(); }
    void runTest(ModelPreferences* view)
    {
        click(view->testButton());
        EXPECT_TRUE(test::waitUntil([&] { return !view->checking(); }, 20000));
        test::settleEvents();
    }
};

} // namespace

TEST_F(ModelChoices, WithNothingStoredAConnectedAgentWritesAlone)
{
    ModelPreferences* view = showPreferences();
    EXPECT_EQ(selected(view->connectionChoice()), "agent");
    EXPECT_EQ(options(view->connectionChoice()), (QStringList{"Connected agent", "Provider API key"}));
    EXPECT_TRUE(shown(view->modeChooser()));
    EXPECT_EQ(view->modeChooser()->modeChoice()->selection(), "single");
    EXPECT_FALSE(shown(view->modeChooser()->editor()));
    EXPECT_TRUE(shown(view->singlePart()));
    EXPECT_FALSE(shown(view->councilPart()));
    EXPECT_FALSE(shown(view->apiPart()));
    // The chat agent of this computer writes: Codex, with its own default model.
    EXPECT_EQ(selected(view->agentChoice()), "codex");
    EXPECT_EQ(selected(view->agentModelChoice()), "");
    EXPECT_EQ(options(view->agentModelChoice()), (QStringList{"", "gpt-6.2-astra", "gpt-6.2-sol", "gpt-6.1-terra", "gpt-6-luna"}));
    EXPECT_EQ(view->agentCaption()->text(), "Uses your agent’s signed-in session. Enable access in Settings → AI agents.");
    EXPECT_TRUE(shown(view->agentHelpLink()));
    EXPECT_FALSE(shown(view->geminiSetupLink()));
    expectFits();

    choose(view->agentModelChoice(), "gpt-6.2-sol", "GPT-6.2 Sol");
    EXPECT_EQ(setting("studioWritingModel.codex"), "gpt-6.2-sol");

    // Gemini has no agent default: its own default shows, and the set-up points at its CLI.
    choose(view->agentChoice(), "antigravity", "Gemini");
    EXPECT_EQ(setting("studioWritingAgent"), "antigravity");
    EXPECT_EQ(options(view->agentModelChoice()).first(), "gemini-4-carbon-high");
    EXPECT_EQ(selected(view->agentModelChoice()), "gemini-4-carbon-high");
    EXPECT_EQ(view->agentCaption()->text(), "Uses the Google account signed into Antigravity CLI on this computer. "
                                            "Model access depends on your Google plan.");
    EXPECT_FALSE(shown(view->agentHelpLink()));
    EXPECT_TRUE(shown(view->geminiSetupLink()));

    // A stored model the agent does not offer shows as its default.
    workspace->set("studioWritingModel.claude", "claude-retired");
    choose(view->agentChoice(), "claude", "Claude");
    EXPECT_EQ(selected(view->agentModelChoice()), "");
    workspace->set("studioWritingModel.antigravity", "gemini-retired");
    workspace->set("studioWritingAgent", "antigravity");
    test::settleEvents();
    EXPECT_EQ(selected(view->agentModelChoice()), "gemini-4-carbon-high");

    // The council: only the help link between the chooser and the test, and the council editor.
    choose(view->modeChooser()->modeChoice(), "council", "Agent council");
    EXPECT_EQ(setting("writingMode"), "council");
    EXPECT_TRUE(shown(view->councilPart()));
    EXPECT_FALSE(shown(view->singlePart()));
    EXPECT_TRUE(shown(view->modeChooser()->editor()));
    expectFits();
    EXPECT_EQ(host->size(), QSize(1280, 720));
}

TEST_F(ModelChoices, ProviderKeysChooseTheProviderAndItsModels)
{
    workspace->set("anthropicModel", "claude-fable-5-1");
    ModelPreferences* view = showPreferences();
    choose(view->connectionChoice(), "api", "Provider API key");
    EXPECT_EQ(setting("writingConnection"), "api");
    EXPECT_FALSE(shown(view->modeChooser()));
    EXPECT_FALSE(shown(view->singlePart()));
    EXPECT_TRUE(shown(view->apiPart()));
    EXPECT_EQ(selected(view->providerChoice()), "anthropic");
    // The retired id reads as its successor, and choosing it stores the successor.
    EXPECT_EQ(selected(view->writingModelChoice()), "claude-fable-5-2");
    EXPECT_EQ(options(view->writingModelChoice()), (QStringList{"Fable 5.2", "Sonnet 5.5"}));
    EXPECT_EQ(setting("anthropicModel"), "claude-fable-5-1");
    choose(view->writingModelChoice(), "claude-fable-5-2", "Fable 5.2");
    EXPECT_EQ(setting("anthropicModel"), "claude-fable-5-2");
    EXPECT_TRUE(shown(view->claudeWorkspaceRow()));
    ASSERT_TRUE(test::typeInto(view->claudeWorkspaceField(), "wrk_1"));
    EXPECT_EQ(setting("anthropicWorkspaceId"), "wrk_1");
    test::settleEvents();
    EXPECT_EQ(view->claudeWorkspaceField()->text(), "wrk_1");

    // Another provider: its own model key; a stored model no list holds comes first, as itself.
    workspace->set("openaiModel", "gpt-custom");
    choose(view->providerChoice(), "openai", "OpenAI");
    EXPECT_EQ(setting("provider"), "openai");
    EXPECT_FALSE(shown(view->claudeWorkspaceRow()));
    EXPECT_EQ(options(view->writingModelChoice()), (QStringList{"gpt-custom", "GPT-6", "GPT-6 mini"}));
    EXPECT_EQ(selected(view->writingModelChoice()), "gpt-custom");
    choose(view->writingModelChoice(), "gpt-6-mini", "GPT-6 mini");
    EXPECT_EQ(setting("openaiModel"), "gpt-6-mini");

    // A provider the list does not hold selects nothing; models and the workspace row follow Anthropic.
    workspace->set("provider", "x");
    test::settleEvents();
    EXPECT_EQ(selected(view->providerChoice()), "x");
    EXPECT_EQ(options(view->writingModelChoice()), (QStringList{"Fable 5.2", "Sonnet 5.5"}));
    EXPECT_TRUE(shown(view->claudeWorkspaceRow()));

    // Images: the provider decides the model key and list.
    EXPECT_EQ(selected(view->imageProviderChoice()), "openai");
    EXPECT_EQ(selected(view->imageModelChoice()), "gpt-image-2");
    choose(view->imageProviderChoice(), "gemini", "Gemini");
    EXPECT_EQ(setting("imageProvider"), "gemini");
    EXPECT_EQ(selected(view->imageModelChoice()), "gemini-image");
    expectFits();
}

TEST_F(ModelChoices, WithoutACatalogOnlyTheCurrentValueIsOffered)
{
    workspace->set("writingConnection", "api");
    ModelPreferences* view = showPreferences(std::nullopt);
    EXPECT_EQ(view->setting("anthropicModel"), "");
    ASSERT_EQ(view->writingModelChoice()->picker() ? view->writingModelChoice()->picker()->options().size() : 1, 1);
    EXPECT_EQ(options(view->writingModelChoice()), QStringList{"Default"});
    EXPECT_EQ(options(view->imageModelChoice()), QStringList{"Default"});
    EXPECT_EQ(selected(view->imageProviderChoice()), "");
    // No image provider anywhere: the OpenAI image model key.
    choose(view->imageModelChoice(), "", "Default");
    EXPECT_EQ(workspace->settings().value("openaiImageModel"), "");
}

TEST_F(ModelChoices, TheConnectionTestReportsUnderItsButtonOnly)
{
    test::FakeHttpServer server;
    test::TempFolder endpoints;
    services = test::fakeServices(std::make_shared<test::FakeJobClock>(),
                                  ServiceEndpoints::fromFile(server.writeEndpointsFile(endpoints.path(), {"api.anthropic.com"})));
    server.on("GET", "/v1/models/claude-sonnet-5-5", [](const test::RecordedRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        test::FakeResponse response;
        response.body = R"({"id":"claude-sonnet-5-5"})";
        return response;
    });
    workspace->set("writingConnection", "api");
    workspace->set("anthropicModel", "claude-sonnet-5-5");
    ModelPreferences* view = showPreferences();

    // No key yet: the key sentence, under the button and nowhere else.
    runTest(view);
    EXPECT_EQ(view->checkMessage(), "Add your Anthropic key in Settings.");
    EXPECT_TRUE(shown(view->checkLine()));
    EXPECT_EQ(view->checkLine()->text(), "Add your Anthropic key in Settings.");
    EXPECT_FALSE(workspace->error());
    EXPECT_TRUE(server.requests().empty());

    test::await(providers::saveProviderKey(services->secrets(), ProviderKey::anthropic, "sk-ant-test", true));
    // A second press while the test runs starts nothing.
    click(view->testButton());
    EXPECT_TRUE(view->checking());
    EXPECT_FALSE(view->testButton()->isEnabled());
    view->checkWritingConnection();
    EXPECT_TRUE(test::waitUntil([&] { return !view->checking(); }, 20000));
    test::settleEvents();
    EXPECT_EQ(view->checkMessage(), "Anthropic accepted the key for claude-sonnet-5-5.");
    EXPECT_TRUE(view->testButton()->hasFocus()) << "the keyboard focus comes back to the button";
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().header("x-api-key"), "sk-ant-test");
    picture("ai-models-api-checked");

    // The agent connection with agent access off.
    choose(view->connectionChoice(), "agent", "Connected agent");
    runTest(view);
    EXPECT_EQ(view->checkMessage(), "Turn on agent access in Settings → AI agents to write with your agent.");
    EXPECT_FALSE(workspace->error());
}

TEST_F(ModelChoices, TheAgentTestWantsTheBooleanTrue)
{
    // A fake Claude Code in a private home folder's install location.
    test::TempFolder home;
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir().mkpath(home.file(".local/bin"));
    const QString tool = home.file(".local/bin/claude");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("QUILLMERE_TEST_DATA") + "/fake-agents/fake-agent.sh", tool));
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const auto reply = [&](const QByteArray& bytes) {
        QFile file(home.file(".local/bin/reply"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    workspace->set("mcpEnabled", true);
    workspace->set("studioWritingAgent", "claude");
    ModelPreferences* view = showPreferences();
    // Claude Code answers with its result text inside a JSON wrapper.
    reply(R"({"result":"{\"ok\": \"true\"}"})");
    runTest(view);
    EXPECT_EQ(view->checkMessage(), "The agent returned an unexpected connection check response.");
    reply(R"({"result":"{\"ok\": true}"})");
    runTest(view);
    EXPECT_TRUE(view->checkMessage().value_or(QString()).endsWith(" completed the writing check.")) << view->checkMessage()->toStdString();
    EXPECT_TRUE(view->checkMessage().value_or(QString()).startsWith("Claude")) << view->checkMessage()->toStdString();
    qputenv("HOME", previousHome);
}

TEST_F(ModelChoices, EveryThemeAndTheKeyboard)
{
    for (StudioTheme theme : test::settingsThemes) {
        workspace->set("writingConnection", "agent");
        workspace->set("writingMode", "single");
        ModelPreferences* view = showPreferences(catalog, theme);
        expectFits();
        picture("ai-models-agent-" + rawValue(theme));
        if (theme == StudioTheme::paper)
            expectKeyboardReachesEverything(view);
        workspace->set("writingMode", "council");
        test::settleEvents();
        expectFits();
        picture("ai-models-council-" + rawValue(theme));
        workspace->set("writingConnection", "api");
        test::settleEvents();
        picture("ai-models-api-" + rawValue(theme));
        if (theme == StudioTheme::paper)
            expectKeyboardReachesEverything(view);
    }
}

TEST_F(ModelChoices, AFailedWriteShowsItsSentenceAndTheStoredChoice)
{
    QFile plain(folder.file("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    workspace = std::make_unique<Workspace>(plain.fileName());
    ASSERT_TRUE(workspace->startupError());
    ModelPreferences* view = showPreferences();
    choose(view->connectionChoice(), "api", "Provider API key");
    EXPECT_EQ(workspace->error(), "The workspace is unavailable.");
    EXPECT_EQ(selected(view->connectionChoice()), "agent");
    EXPECT_TRUE(shown(view->singlePart()));
}
