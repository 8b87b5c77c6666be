// Proofreading through the writing agent, run as a real child process (the fake agent tool): the
// request each excerpt sends, the replies that are read or refused, agent access, the agent chosen
// whatever the drafting connection, and one run per excerpt.
#include "writing/Proofreading.h"

#include "base/Json.h"
#include "platform/preferences/Preferences.h"
#include "providers/FakeAgentTool.h"
#include "support/ErrorText.h"
#include "support/WorkspaceFixture.h"

using namespace quillmere;
using namespace quillmere::writing;

namespace {

// For replies that are JSON but hold no usable list of edits. Plain prose and an edit with a
// missing field have messages of their own.
const QString unreadable = QStringLiteral("The agent didn’t return readable proofreading suggestions. Try again.");

// A test sets the tool's reply first; `proofread` then installs the fake for the chosen agent and
// waits for the review. The request is read back from what the tool logged.
class ProofreadingTest : public test::WorkspaceFixture {
protected:
    ProofreadReview proofread(const ProofreadDocument& document, StudioChatAgent agent = StudioChatAgent::codex)
    {
        return test::await(writing::proofread(proofreadingAgent(*workspace, *preferences, tool.install(agent)), document));
    }
    // Gives an empty string when proofreading succeeds, which the case table below relies on for
    // its accepted reply.
    QString failure(const ProofreadDocument& document)
    {
        return test::errorOf([&] { proofread(document); });
    }
    // The request document of the agent's last run.
    QJsonObject request() const { return json::parseObject(tool.logged("writing.json")).value_or(QJsonObject()); }

    std::unique_ptr<Preferences> preferences = Preferences::temporary();
    test::FakeAgentTool tool;
};

} // namespace

TEST_F(ProofreadingTest, EachExcerptGoesToTheAgentAndItsEditsAreReviewed)
{
    workspace->set("mcpEnabled", true);
    // The second edit quotes words the excerpt doesn't contain, so it is counted as skipped and
    // left out of the review's edits. The extra "confidence" and "notes" keys are ignored.
    tool.reply(R"({"edits":[{"original":"teh","replacement":"the","reason":"Spelling","confidence":1},
                            {"original":"missing","replacement":"gone","reason":"Not there"}],"notes":"extra"})");
    const ProofreadReview review = proofread({QString(), QString(), "Fix teh typo."});

    EXPECT_EQ(review.corrected.body, "Fix the typo.");
    EXPECT_EQ(review.edits, (QList<ProofreadEdit>{{"teh", "the", "Spelling"}}));
    EXPECT_EQ(review.skipped, 1);
    EXPECT_EQ(request().value("instructions"), proofreadingInstructions());
    EXPECT_EQ(request().value("writingContext"), QJsonObject({{"excerpt", "Fix teh typo."}}));
    // Pins the length of the instructions, so a change of wording that alters it has to be made
    // here as well.
    EXPECT_EQ(proofreadingInstructions().size(), 670);
    EXPECT_TRUE(proofreadingInstructions(false).endsWith("Return an empty list when clean."));
}

TEST_F(ProofreadingTest, OnlyAnEditsArrayOfThreeStringObjectsIsRead)
{
    workspace->set("mcpEnabled", true);
    // An empty `error` marks a reply that is accepted. In the case with two edits the first is
    // valid, yet the second's missing reason refuses the whole reply.
    const struct {
        QByteArray reply;
        QString error;
    } cases[] = {
        {R"({"edits":[]})", QString()},
        {R"({})", unreadable},
        {R"({"edits":{"original":"a","replacement":"b","reason":"c"}})", unreadable},
        {R"({"edits":[1]})", unreadable},
        {R"({"edits":[{"original":"Words","replacement":"Word","reason":"r"},{"original":"a","replacement":"b"}]})",
         "A proofreading suggestion has no text for “reason”. Try again."},
        {"Looks fine to me.", "The agent didn’t return a readable draft. Try generating it again."},
    };
    for (const auto& c : cases) {
        tool.reply(c.reply);
        EXPECT_EQ(failure({QString(), QString(), "Words"}), c.error) << c.reply.constData();
    }
    tool.reply(R"({"edits":[]})");
    const ProofreadReview clean = proofread({"Title", QString(), "Words"});
    EXPECT_TRUE(clean.edits.isEmpty());
    EXPECT_EQ(clean.skipped, 0);
    // With nothing to correct, the title and body come back exactly as they went in.
    EXPECT_EQ(clean.corrected, clean.original);
}

TEST_F(ProofreadingTest, WithoutAgentAccessNoAgentRuns)
{
    // Agent access is left off here, unlike in the other tests. The reply is ready, so an agent
    // that did run would show in `ran`.
    tool.reply(R"({"edits":[]})");
    const ProofreadDocument blank{" ", QString(), "\n"};
    // A document of blanks has nothing to send, so it returns unchanged even without access; real
    // text is what brings up the refusal.
    EXPECT_EQ(proofread(blank).corrected, blank);
    EXPECT_EQ(failure({QString(), QString(), "Words"}), "Turn on agent access in Settings → AI agents to write with your agent.");
    EXPECT_FALSE(tool.ran());
}

TEST_F(ProofreadingTest, TheWritingAgentRunsWhateverTheDraftingConnection)
{
    workspace->set("mcpEnabled", true);
    // The drafting connection names the API, yet proofreading must still start the agent set on
    // the next line. The fake is installed for that same agent.
    workspace->set("writingConnection", "api");
    workspace->set("studioWritingAgent", "claude");
    tool.reply(test::claudeAnswer(R"({"edits":[{"original":"Wrods","replacement":"Words","reason":"Spelling"}]})"));
    EXPECT_EQ(proofread({QString(), QString(), "Wrods"}, StudioChatAgent::claude).corrected.body, "Words");
    EXPECT_TRUE(tool.ran());
}

TEST_F(ProofreadingTest, ALongBodyTakesOneRunPerExcerpt)
{
    workspace->set("mcpEnabled", true);
    tool.reply(R"({"edits":[]})");
    // 1,800 words of five characters make 9,000. The cut at 8,000 falls after the 1,600th word, so
    // the second excerpt starts on a whole word: 200 words, 1,000 characters.
    proofread({QString(), QString(), QStringLiteral("word ").repeated(1800)});
    // The last run had the body's last 1,000 characters: the first had the 8,000 before them.
    EXPECT_EQ(request().value("writingContext").toObject().value("excerpt").toString(), QStringLiteral("word ").repeated(200));
}
