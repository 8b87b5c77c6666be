// Antigravity's adapter: accepted models and efforts, its command line, its input line with the
// agent definition it runs as, and the reading of its stream-json output.
#include "providers/GeminiWritingAgent.h"

#include "support/ErrorText.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

// The first sentence comes from arguments() for a model it refuses, the second from response() for
// output without a usable answer.
const QString selectModel = QStringLiteral("Select a current Gemini model in Settings.");
const QString unfinished = QStringLiteral(
    "Gemini couldn’t finish the writing request. Check your Antigravity sign-in and selected model.");

} // namespace

TEST(GeminiWritingAgent, VariantsFoldASupportedEffortIntoTheModel)
{
    // A trailing effort is swapped for the asked one, so carbon-high with low becomes carbon-low,
    // and a model without an effort gains one. Carbon does not take xhigh, so its model comes back
    // unchanged, while neon does take it. With no effort the model stays as it is, and with no
    // model there is nothing to fold into.
    const struct {
        std::optional<QString> model;
        std::optional<QString> effort;
        std::optional<QString> variant;
    } cases[] = {
        {"gemini-4-carbon-high", "low", "gemini-4-carbon-low"},
        {"gemini-4-carbon-high", "xhigh", "gemini-4-carbon-high"},
        {"gemini-4-neon-high", "xhigh", "gemini-4-neon-xhigh"},
        {"gemini-4-carbon", "medium", "gemini-4-carbon-medium"},
        {"gemini-4-carbon-high", std::nullopt, "gemini-4-carbon-high"},
        {std::nullopt, "low", std::nullopt},
        {"gemini-4-hydrogen-low", "LOW", "gemini-4-hydrogen-low"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GeminiWritingAgent::variant(c.model, c.effort), c.variant) << c.model.value_or("none").toStdString();
}

TEST(GeminiWritingAgent, OnlyKnownModelsWithAnEffortTheyTakeAreSupported)
{
    // The effort suffix is required and depends on the model: argon refuses xhigh where hydrogen
    // and neon take it. Matching is by exact case, and text shaped like an option is refused,
    // which matters because the model ends up on a command line.
    const struct {
        const char* model;
        bool supported;
    } cases[] = {
        {"gemini-4-carbon-high", true}, {"gemini-4-carbon-low", true},   {"gemini-4-carbon", false},
        {"gemini-4-argon-xhigh", false}, {"gemini-4-hydrogen-xhigh", true}, {"gemini-4-neon-xhigh", true},
        {"gemini-5-carbon-high", false}, {"Gemini-4-carbon-high", false}, {"--model=x-high", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GeminiWritingAgent::isSupported(QString::fromLatin1(c.model)), c.supported) << c.model;
}

TEST(GeminiWritingAgent, ArgumentsCarryTheModelAndThePrintTimeLimit)
{
    // The print limit is the turn's timeout less 5 seconds, but at least 30: 90 gives 85s and 300
    // gives 295s, while 20 would give 15 and is raised to 30s, as is a negative timeout. Without a
    // model the arguments fall back to carbon-high.
    const struct {
        std::optional<QString> model;
        int timeoutSeconds;
        QString model_;
        QString printLimit;
    } cases[] = {
        {std::nullopt, 90, "gemini-4-carbon-high", "85s"},
        {"gemini-4-neon-xhigh", 20, "gemini-4-neon-xhigh", "30s"},
        {"gemini-4-argon-low", 300, "gemini-4-argon-low", "295s"},
        {"gemini-4-argon-low", -10, "gemini-4-argon-low", "30s"},
    };
    for (const auto& c : cases) {
        const QStringList expected{"--agent", "quillmere-writer", "--model", c.model_, "--mode", "plan", "--sandbox",
                                   "--disable-slash-commands", "--print-timeout", c.printLimit, "--input-format",
                                   "stream-json", "--output-format", "stream-json"};
        EXPECT_EQ(GeminiWritingAgent::arguments(c.model, c.timeoutSeconds), expected);
    }
    // An empty model is refused, unlike an absent one, which gets the default above.
    for (const char* refused : {"gemini-4-carbon", "gpt-6-luna", "-x", ""})
        EXPECT_EQ(errorOf([&] { GeminiWritingAgent::arguments(QString::fromLatin1(refused), 90); }), selectModel) << refused;
}

TEST(GeminiWritingAgent, InputWritesTheAgentDefinitionAndOneMessageLine)
{
    test::TempFolder folder;
    // Invalid UTF-8 is sent with replacement characters, not refused.
    const QByteArray context = QByteArray("{\"instructions\":\"caf\xc3\xa9 \xff\"}");
    // One call does two things: it writes the agent definition under the given folder and returns
    // the line for standard input. The context is itself JSON but travels as a string inside the
    // event, so its quotes are escaped. The closing newline ends the event.
    const QByteArray line = GeminiWritingAgent::input(context, folder.path());
    EXPECT_EQ(line, QByteArray("{\"event\":\"user\",\"message\":{\"content\":\"{\\\"instructions\\\":\\\"caf\xc3\xa9 "
                               "\xef\xbf\xbd\\\"}\"}}\n"));

    QFile definition(folder.file(QStringLiteral(".agents/agents/quillmere-writer.md")));
    ASSERT_TRUE(definition.open(QIODevice::ReadOnly));
    const QByteArray text = definition.readAll();
    // The exact size, with the start, the policy line and the end below, pins the text, so a
    // change to the definition's wording has to update this number too.
    EXPECT_EQ(text.size(), 355);
    EXPECT_TRUE(text.startsWith("---\nname: quillmere-writer\n"));
    EXPECT_TRUE(text.contains("\ncommandExecutionPolicy: \"off\"\n---\n"));
    EXPECT_TRUE(text.endsWith("Use only the supplied material."));
    EXPECT_EQ(definition.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);

    // An earlier definition is replaced.
    EXPECT_NO_THROW(GeminiWritingAgent::input(QByteArray("{}"), folder.path()));
}

TEST(GeminiWritingAgent, TheDefinitionAndItsFoldersAreOwnerOnlyWhateverTheUmask)
{
    test::TempFolder folder;
    {
        // A umask of 0 takes no permission bits away, so the owner-only modes below must come from
        // what the writer asks for, at both folder levels and on the file.
        const test::ScopedUmask open(0);
        GeminiWritingAgent::input(QByteArray("{}"), folder.path());
    }
    EXPECT_EQ(test::modeOf(folder.file(QStringLiteral(".agents"))), 0700u);
    EXPECT_EQ(test::modeOf(folder.file(QStringLiteral(".agents/agents"))), 0700u);
    EXPECT_EQ(test::modeOf(folder.file(QStringLiteral(".agents/agents/quillmere-writer.md"))), 0600u);
}

TEST(GeminiWritingAgent, TheAnswerIsTheResponseOfTheLastResultEvent)
{
    // A progress line ahead of the result is passed over, as are blank lines after it, but a line
    // that is not JSON after a good result spoils the whole output. The status must be SUCCESS and
    // the response a string that is not blank; its outer spaces are kept, as the first row shows.
    const QByteArray progress = "{\"event\":\"message\",\"text\":\"thinking\"}\n";
    const struct {
        QByteArray output;
        QString response;
    } cases[] = {
        {progress + "{\"event\":\"result\",\"result\":{\"status\":\"SUCCESS\",\"response\":\" {\\\"a\\\":1} \"}}\n\n",
         " {\"a\":1} "},
        {"{\"event\":\"result\",\"result\":{\"status\":\"SUCCESS\",\"response\":\"ok\"}}", "ok"},
        {"", ""},
        {"\n\n", ""},
        {progress, ""},
        {"not json\n", ""},
        {"{\"event\":\"result\",\"result\":{\"status\":\"ERROR\",\"response\":\"ok\"}}\n", ""},
        {"{\"event\":\"result\",\"result\":{\"status\":\"SUCCESS\",\"response\":\"  \\n \"}}\n", ""},
        {"{\"event\":\"result\",\"result\":{\"status\":\"SUCCESS\",\"response\":5}}\n", ""},
        {"{\"event\":\"result\",\"result\":\"ok\"}\n", ""},
        {"{\"event\":\"result\",\"result\":{\"status\":\"SUCCESS\",\"response\":\"ok\"}}\nnot json\n", ""},
    };
    for (const auto& c : cases) {
        // An empty expected response marks a refusal. No accepted row can need it, since blank
        // answers are refused themselves.
        if (c.response.isEmpty()) {
            EXPECT_EQ(errorOf([&] { GeminiWritingAgent::response(c.output); }), unfinished) << c.output.toStdString();
        } else {
            EXPECT_EQ(GeminiWritingAgent::response(c.output), c.response);
        }
    }
}
