// The agent chat against a real workspace file and a fake agent tool run as a real child process:
// conversations as stored (titles, JSON, order), sending (the prompt the tool reads, the limits,
// the earlier turns it gets, the reply stored and streamed as it comes), stopping, the checks of
// agent access and the project made before the tool starts, an undecodable row, recent prompts
// and deleting.
#include "agents/AgentChatSession.h"

#include "providers/FakeAgentTool.h"
#include "support/ErrorText.h"
#include "support/WorkspaceFixture.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <signal.h>

namespace quillmere::agents {
namespace {

using Entry = StudioAgentConversation::Entry;

// A fixed clock for entries: at(5) is 09:00:05 UTC on 1 March 2026, so order and stored times
// don't depend on when the test runs.
QDateTime at(int seconds) { return QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(seconds); }

Entry entry(AgentChatRole role, const QString& text, int seconds, std::optional<StudioChatAgent> agent = std::nullopt)
{
    return {QUuid::createUuid(), at(seconds), role, text, agent, {}};
}

// Gives each test a workspace with agent access on and a chat bound to its project, with a fake
// codex tool behind it. Tests write conversations straight to the database or send messages
// through the chat, then compare what the chat shows with what is stored and what the tool
// received.
class AgentChatSession : public test::WorkspaceFixture {
protected:
    void SetUp() override
    {
        test::WorkspaceFixture::SetUp();
        // Sending is refused while this setting is off, so the tests that expect a reply depend on
        // it.
        workspace->set(QStringLiteral("mcpEnabled"), true);
        project = workspace->project().value();
        chat = std::make_unique<StudioAgentChat>(StudioAgentChat::agentReply(tool.install(StudioChatAgent::codex)));
        chat->bind(workspace->database(), project.id());
        chat->refreshHistory();
    }
    WorkspaceDatabase& db() { return *workspace->database(); }
    // Sends and waits for the reply to end.
    void sendAndWait(const std::optional<QString>& text = std::nullopt)
    {
        // Without a text, the chat sends what is in its message box. A refused message never
        // starts a reply, so the wait below ends at once and the helper serves those cases too.
        chat->send(text, StudioChatAgent::codex, project);
        ASSERT_TRUE(test::waitUntil([&] { return !chat->isReplying(); }, 20000));
    }
    // The request object the tool was given after the instructions.
    QJsonObject request() const
    {
        // The tool's input is the instructions, a blank line and then one JSON object. The opening
        // is measured in UTF-8 bytes because the logged input is bytes too.
        const QByteArray input = tool.logged(QStringLiteral("stdin"));
        const QByteArray opening = (StudioAgentChat::instructions + QStringLiteral("\n\n")).toUtf8();
        EXPECT_TRUE(input.startsWith(opening));
        return QJsonDocument::fromJson(input.mid(opening.size())).object();
    }
    StudioAgentConversation saved(const QString& projectID)
    {
        // Gives an empty conversation when the project has none stored, so a missing row shows up
        // as a wrong entry count and not as a crash.
        return db().agentChats<StudioAgentConversation>(projectID).value(0);
    }

    test::FakeAgentTool tool;
    WorkspaceRecord project;
    // Declared after the tool, so the chat is destroyed before the tool it runs.
    std::unique_ptr<StudioAgentChat> chat;
};

TEST(AgentChatConversation, TitlesTimesAndTheStoredForm)
{
    // A title is the first line that isn't empty, cut to 70 characters as a reader sees them. An e
    // with a combining accent is two UTF-16 units but one character: 71 of them, 142 units, are
    // cut to 70 letters, or 140 units, plus the ellipsis. A line of spaces is not empty, so it
    // becomes the title as it stands.
    const struct {
        const char* name;
        QString first;
        QString title;
    } titles[] = {
        {"two line breaks first", QStringLiteral("\n\nA line\nmore"), QStringLiteral("A line")},
        {"exactly 70", QString(70, QLatin1Char('a')), QString(70, QLatin1Char('a'))},
        {"71 is cut", QString(71, QLatin1Char('a')), QString(70, QLatin1Char('a')) + QStringLiteral("…")},
        {"70 characters of accented letters", QString(71, QLatin1Char('e')).replace(QLatin1String("e"), QStringLiteral("e\u0301")),
         QString(70, QLatin1Char('e')).replace(QLatin1String("e"), QStringLiteral("e\u0301")) + QStringLiteral("…")},
        {"only line breaks", QStringLiteral("\r\n\u2028"), QStringLiteral("Untitled chat")},
        {"empty", QString(), QStringLiteral("Untitled chat")},
        {"a line of spaces counts", QStringLiteral("   \nWords"), QStringLiteral("   ")},
    };
    for (const auto& c : titles) {
        StudioAgentConversation conversation;
        conversation.entries = {entry(AgentChatRole::you, c.first, 0)};
        EXPECT_EQ(conversation.title(), c.title) << c.name;
    }
    const StudioAgentConversation empty;
    EXPECT_EQ(empty.title(), QStringLiteral("Untitled chat"));
    // A conversation without entries still has a valid time, the first day of year 1, which is
    // earlier than that of a real message.
    EXPECT_EQ(empty.updatedAt(), QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));

    StudioAgentConversation conversation;
    conversation.entries = {entry(AgentChatRole::you, QStringLiteral("Hi"), 0),
                            entry(AgentChatRole::agent, QStringLiteral("Hello"), 5, StudioChatAgent::gemini)};
    EXPECT_EQ(conversation.updatedAt(), at(5));
    const QJsonObject json = QJsonDocument::fromJson(conversation.toJson()).object();
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), conversation.id.toString(QUuid::WithoutBraces).toUpper());
    const QJsonArray entries = json.value(QStringLiteral("entries")).toArray();
    EXPECT_FALSE(entries[0].toObject().contains(QStringLiteral("agent")));
    // The stored word differs from the enumerator's name, so renaming or deriving one from the
    // other would change how saved chats are read.
    EXPECT_EQ(entries[1].toObject().value(QStringLiteral("agent")).toString(), QStringLiteral("antigravity"));
    // Times are stored as Unix seconds less 978307200. For at(0) that is 1772355600 - 978307200 =
    // 794048400.
    EXPECT_EQ(entries[0].toObject().value(QStringLiteral("sentAt")).toDouble(), at(0).toSecsSinceEpoch() - 978307200.0);
    EXPECT_EQ(StudioAgentConversation::fromJson(conversation.toJson()), conversation);

    const QByteArray id = conversation.id.toString(QUuid::WithoutBraces).toUpper().toUtf8();
    // Left without its closing brace so that the cases below can add an agent to the entry or
    // close it as it is.
    const QByteArray good = "{\"id\":\"A1B2C3D4-0000-4000-8000-000000000001\",\"sentAt\":1,\"role\":\"You\",\"text\":\"t\"";
    const struct {
        const char* name;
        QByteArray payload;
    } unreadable[] = {
        {"no entries", "{\"id\":\"" + id + "\"}"},
        {"an id that is no UUID", "{\"id\":\"x\",\"entries\":[]}"},
        {"an entry without text", "{\"id\":\"" + id + "\",\"entries\":[{\"id\":\"" + id + "\",\"sentAt\":1,\"role\":\"You\"}]}"},
        {"a time as text", "{\"id\":\"" + id + "\",\"entries\":[{\"id\":\"" + id + "\",\"sentAt\":\"1\",\"role\":\"You\",\"text\":\"t\"}]}"},
        {"an unknown agent", "{\"id\":\"" + id + "\",\"entries\":[" + good + ",\"agent\":\"gpt\"}]}"},
        {"not JSON", "{"},
    };
    // Each kind of damage gives the same sentence, whether the JSON itself is broken or one field
    // is missing, mistyped or unknown.
    for (const auto& c : unreadable)
        EXPECT_EQ(test::errorOf([&] { StudioAgentConversation::fromJson(c.payload); }), QStringLiteral("A saved chat couldn’t be read."))
            << c.name;
    // A role other than "You" and "Agent" is read and kept as it was written: the conversation stays.
    const QByteArray otherRole = "{\"id\":\"" + id + "\",\"entries\":[" + good + "}," +
        "{\"id\":\"A1B2C3D4-0000-4000-8000-000000000002\",\"sentAt\":2,\"role\":\"System\",\"text\":\"Note\"}]}";
    const StudioAgentConversation withOther = StudioAgentConversation::fromJson(otherRole);
    ASSERT_EQ(withOther.entries.size(), 2);
    EXPECT_EQ(withOther.entries[1].role, AgentChatRole::other);
    EXPECT_EQ(roleText(withOther.entries[1]), QStringLiteral("System"));
    EXPECT_EQ(QJsonDocument::fromJson(withOther.toJson()).object().value("entries").toArray()[1].toObject().value("role").toString(),
              QStringLiteral("System"));
    // An extra key is ignored, unlike an unknown agent, which makes the whole conversation
    // unreadable.
    EXPECT_EQ(StudioAgentConversation::fromJson("{\"id\":\"" + id + "\",\"extra\":1,\"entries\":[" + good + ",\"agent\":\"claude\"}]}")
                  .entries.first()
                  .agent,
              StudioChatAgent::claude);
}

TEST_F(AgentChatSession, TheFirstMessageStartsAConversationAndTheReplyIsStoredAsItComes)
{
    // The two streamed messages let the test catch the chat halfway: the first must show as the
    // partial reply while the tool is running, and only the last becomes the stored answer.
    tool.mode("stream");
    tool.stream(
               "{\"type\":\"thread.started\"}\n"
               "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"Reading your drafts.\"}}\n"
               "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"Draft B is closest.\"}}\n");
    tool.reply("Draft B is closest.\n");
    // The spaces and line break around the words are trimmed before the entry is stored and before
    // the agent sees it.
    chat->setMessage(QStringLiteral("  Which draft is closest?  \n"));
    ASSERT_TRUE(chat->canSend());
    chat->send(std::nullopt, StudioChatAgent::codex, project);

    // The writer's entry is stored before the agent answers, the box is empty, and the reply so
    // far shows while the tool still runs.
    ASSERT_TRUE(chat->isReplying());
    EXPECT_EQ(chat->message(), QString());
    ASSERT_EQ(chat->entries().size(), 1);
    EXPECT_EQ(chat->entries().first().text, QStringLiteral("Which draft is closest?"));
    EXPECT_EQ(saved(project.id()).entries.size(), 1);
    // Waits for the first message by itself; once the run ends the partial reply is empty again,
    // so this has to be seen while the reply is under way.
    ASSERT_TRUE(test::waitUntil([&] { return chat->partialReply() == QStringLiteral("Reading your drafts."); }, 10000));
    EXPECT_TRUE(chat->isReplying());
    ASSERT_TRUE(test::waitUntil([&] { return !chat->isReplying(); }, 20000));

    EXPECT_EQ(chat->error(), std::nullopt);
    EXPECT_EQ(chat->partialReply(), QString());
    const QList<Entry> entries = chat->entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].role, AgentChatRole::agent);
    EXPECT_EQ(entries[1].text, QStringLiteral("Draft B is closest."));
    EXPECT_EQ(entries[1].agent, StudioChatAgent::codex);
    // The list in memory and the stored row must agree after a reply, including ids and times.
    EXPECT_EQ(saved(project.id()), chat->history().first());
    EXPECT_EQ(chat->currentID(), chat->history().first().id);

    const QJsonObject sent = request();
    // The new question is stored before the tool starts, yet it isn't counted as an earlier turn:
    // it goes only into the message field.
    EXPECT_EQ(sent.value(QStringLiteral("history")).toArray(), QJsonArray());
    EXPECT_EQ(sent.value(QStringLiteral("message")).toString(), QStringLiteral("Which draft is closest?"));
    EXPECT_EQ(sent.value(QStringLiteral("project")).toString(), project.title());
    // The tool reads only this project, reports as it goes and keeps no key of this program.
    EXPECT_TRUE(tool.argv().contains(QStringLiteral("--json")));
    EXPECT_TRUE(tool.argv().join(u' ').contains(QStringLiteral("\"--mcp-chat\",\"%1\"").arg(project.id())));
    // Pins the length of the instructions: 415 bytes of UTF-8 plus the two line breaks after them.
    // A change to their wording that alters the length has to change this number as well.
    EXPECT_EQ(StudioAgentChat::instructions.toUtf8().size() + 2, 417);
}

TEST_F(AgentChatSession, ClaudeStreamsItsEventsAndAnswersWithItsResult)
{
    // The fixture's chat is tied to a codex tool, so this test builds its own pair on the same
    // database and project.
    test::FakeAgentTool claude;
    StudioAgentChat claudeChat(StudioAgentChat::agentReply(claude.install(StudioChatAgent::claude)));
    claudeChat.bind(workspace->database(), project.id());
    claude.mode("stream");
    claude.stream(
                 "{\"type\":\"system\",\"subtype\":\"init\"}\n"
                 "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Let me look.\"},"
                 "{\"type\":\"tool_use\",\"name\":\"mcp__quillmere__list\"}]}}\n"
                 "{\"type\":\"result\",\"is_error\":false,\"result\":\"Two ideas fit.\"}\n");
    QStringList seen;
    // Partial replies are gone by the time the run ends, so they are collected from the change
    // signal, each different text once.
    QObject::connect(&claudeChat, &StudioAgentChat::changed, [&] {
        if (!claudeChat.partialReply().isEmpty() && !seen.contains(claudeChat.partialReply()))
            seen << claudeChat.partialReply();
    });
    claudeChat.send(QStringLiteral("Which ideas?"), StudioChatAgent::claude, project);
    ASSERT_TRUE(test::waitUntil([&] { return !claudeChat.isReplying(); }, 20000));
    EXPECT_EQ(claudeChat.error(), std::nullopt);
    // Only the text part of the assistant's event shows as a partial reply. The tool call beside
    // it adds nothing, and the result event supplies the stored answer.
    EXPECT_EQ(seen, QStringList{QStringLiteral("Let me look.")});
    ASSERT_EQ(claudeChat.entries().size(), 2);
    EXPECT_EQ(claudeChat.entries()[1].text, QStringLiteral("Two ideas fit."));
    EXPECT_EQ(claudeChat.entries()[1].agent, StudioChatAgent::claude);
    const QStringList argv = claude.argv();
    EXPECT_EQ(argv[argv.indexOf(QStringLiteral("--output-format")) + 1], QStringLiteral("stream-json"));
    EXPECT_TRUE(argv.contains(QStringLiteral("--verbose")));
}

TEST_F(AgentChatSession, OnlyTheLastSixteenEarlierTurnsReachTheAgent)
{
    // Even turns are the writer's and odd ones the agent's. Of turns 0 to 19 the last sixteen are
    // 4 to 19, so the history sent must begin with a writer's turn and end with an agent's.
    StudioAgentConversation long_;
    for (int i = 0; i < 20; ++i)
        long_.entries << entry(i % 2 ? AgentChatRole::agent : AgentChatRole::you, QStringLiteral("turn %1").arg(i), i,
                               i % 2 ? std::optional(StudioChatAgent::claude) : std::nullopt);
    db().saveAgentChat(long_, project.id(), true);
    // The row was written behind the chat's back after its history was loaded, so opening it also
    // shows that the chat finds newly stored conversations.
    chat->open(long_.id);
    ASSERT_EQ(chat->entries().size(), 20);
    tool.reply("Sure.");
    sendAndWait(QStringLiteral("And now?"));

    const QJsonArray history = request().value(QStringLiteral("history")).toArray();
    ASSERT_EQ(history.size(), 16);
    EXPECT_EQ(history.first().toObject(), (QJsonObject{{QStringLiteral("role"), QStringLiteral("You")}, {QStringLiteral("text"), QStringLiteral("turn 4")}}));
    EXPECT_EQ(history.last().toObject().value(QStringLiteral("role")).toString(), QStringLiteral("Agent"));
    EXPECT_EQ(history.last().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("turn 19"));
    // The limit applies to what the agent is sent, not to what is kept: the 20 old turns stay, and
    // the question and its answer make 22.
    EXPECT_EQ(chat->entries().size(), 22);
    EXPECT_EQ(chat->history().size(), 1);
}

TEST_F(AgentChatSession, MessagesOutsideTheLimitsAreNotSent)
{
    // One emoji that takes two UTF-16 units, the unit the limit counts in: 3998 + 2 = 4000 is
    // allowed and 3999 + 2 = 4001 is not. Length is checked before trimming, so 4000 letters and a
    // trailing space are refused as well.
    const QString astral = QStringLiteral("\U0001F600");
    const struct {
        const char* name;
        QString message;
        bool sent;
    } cases[] = {
        {"4,000 units", QString(3998, QLatin1Char('a')) + astral, true},
        {"4,001 units, an emoji counting two", QString(3999, QLatin1Char('a')) + astral, false},
        {"4,001 units of which one is a space", QString(4000, QLatin1Char('a')) + QLatin1Char(' '), false},
        {"spaces and line breaks only", QStringLiteral("  \n\t \r\n"), false},
    };
    tool.reply("Fine.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves no conversation open, so a message that is sent starts a new one and the history
        // grows by exactly one.
        chat->open(std::nullopt);
        chat->setMessage(c.message);
        EXPECT_EQ(chat->canSend(), c.sent);
        const qsizetype before = chat->history().size();
        sendAndWait();
        EXPECT_EQ(chat->history().size(), before + (c.sent ? 1 : 0));
        // The box is emptied only when its message was sent; refused words stay for the writer to
        // correct.
        EXPECT_EQ(chat->message(), c.sent ? QString() : c.message);
    }
    // A prompt button's text leaves the typed words alone; another project's record sends nothing.
    chat->setMessage(QStringLiteral("half typed"));
    // The last refused case left no conversation open, so this prompt becomes the first entry of a
    // new one.
    sendAndWait(QStringLiteral("Which drafts are closest to ready?"));
    EXPECT_EQ(chat->message(), QStringLiteral("half typed"));
    EXPECT_EQ(chat->entries().first().text, QStringLiteral("Which drafts are closest to ready?"));
    const WorkspaceRecord other = add(QString(RecordKind::project), {{QStringLiteral("name"), QStringLiteral("Other")}});
    const qsizetype before = chat->history().size();
    chat->send(QStringLiteral("Hello"), StudioChatAgent::codex, other);
    EXPECT_FALSE(chat->isReplying());
    EXPECT_EQ(chat->history().size(), before);
}

TEST_F(AgentChatSession, StoppingEndsTheAgentKeepsTheQuestionAndSaysStopped)
{
    // The stop has to end a tool that is still busy, so the test waits until the process has
    // logged its id. Stopping sooner could pass without there being a process to end.
    tool.mode("stubborn");
    chat->send(QStringLiteral("Take your time"), StudioChatAgent::codex, project);
    ASSERT_TRUE(test::waitUntil([&] { return !tool.loggedText(QStringLiteral("pid")).isEmpty(); }, 10000));
    const pid_t pid = tool.loggedText(QStringLiteral("pid")).toInt();
    // While the agent works, nothing else can happen to the conversations.
    chat->remove(std::nullopt);
    chat->open(std::nullopt);
    // Both calls above were ignored: deleting or leaving the conversation mid-reply would have
    // cleared the current id.
    EXPECT_TRUE(chat->currentID().has_value());
    chat->stop();
    ASSERT_TRUE(test::waitUntil([&] { return !chat->isReplying(); }, 10000));
    EXPECT_EQ(chat->error(), QStringLiteral("Stopped."));
    ASSERT_EQ(chat->entries().size(), 1);
    EXPECT_EQ(chat->entries().first().role, AgentChatRole::you);
    EXPECT_EQ(saved(project.id()).entries.size(), 1);
    // Signal 0 sends nothing and only asks whether the process exists, so the call fails once the
    // agent has gone.
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid, 0) != 0; }, 5000)) << "the agent was ended";
}

TEST_F(AgentChatSession, AccessAndTheProjectAreCheckedAgainBeforeTheAgentStarts)
{
    tool.reply("Should not run.");
    // The first case changes the setting through a second workspace and the second changes only
    // the stored project, while the project passed to send is still the old copy. Both are caught
    // only if send reads the database afresh. The Trash case comes last because nothing takes the
    // project out again.
    const struct {
        const char* name;
        std::function<void()> change;
        QString error;
    } cases[] = {
        {"access turned off elsewhere",
         [&] { secondWorkspace()->database()->set(QStringLiteral("mcpEnabled"), false); },
         QStringLiteral("Turn on agent access in Settings → AI agents to chat with your agent.")},
        {"the project moved to Trash",
         [&] {
             WorkspaceRecord trashed = project;
             trashed.fields.insert(QString(RecordField::trashedAt), workspace->now().toString(Qt::ISODateWithMs));
             storeRaw(trashed);
         },
         QStringLiteral("This project is no longer available.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        chat->setMessage(QStringLiteral("Still there?"));
        chat->send(std::nullopt, StudioChatAgent::codex, project);
        // The refusal comes within the call to send, so there is nothing to wait for, and no
        // conversation is stored and no tool is run.
        EXPECT_FALSE(chat->isReplying());
        EXPECT_EQ(chat->error(), c.error);
        EXPECT_EQ(chat->message(), QStringLiteral("Still there?")) << "the words are kept";
        EXPECT_FALSE(db().hasAgentChats());
        EXPECT_FALSE(tool.ran());
        // Turns access back on, so that the next case fails for its own reason and not for this
        // one.
        db().set(QStringLiteral("mcpEnabled"), true);
    }
}

TEST_F(AgentChatSession, AnUndecodableConversationIsLeftOutAndSaidWhileTheRestWorks)
{
    StudioAgentConversation good;
    good.entries << entry(AgentChatRole::you, QStringLiteral("Kept"), 0);
    StudioAgentConversation broken;
    broken.entries << entry(AgentChatRole::you, QStringLiteral("Broken"), 10);
    db().saveAgentChat(good, project.id(), true);
    db().saveAgentChat(broken, project.id(), true);
    // Damages the row with SQL, since saving goes through a valid conversation. Ids are stored in
    // upper case without braces, and the update matches no row if the id is written otherwise.
    db().run("UPDATE agent_chats SET payload = '{\"id\":1}' WHERE id = ?", {broken.id.toString(QUuid::WithoutBraces).toUpper()});

    chat->open(good.id);
    EXPECT_EQ(chat->error(), QStringLiteral("One saved chat of this project couldn’t be read, so it isn’t listed."));
    ASSERT_EQ(chat->history().size(), 1);
    EXPECT_EQ(chat->currentID(), good.id);
    tool.reply("Still here.");
    sendAndWait(QStringLiteral("Go on"));
    EXPECT_EQ(chat->error(), std::nullopt);
    // The kept entry, the new question and the reply; the sending also cleared the notice about
    // the unreadable chat.
    EXPECT_EQ(chat->entries().size(), 3);

    // With only the unreadable row left, delete-all is still offered, and it clears it.
    chat->remove(good.id);
    EXPECT_TRUE(chat->history().isEmpty());
    // The history lists only conversations that could be read, while this also counts the
    // unreadable row. Relying on the history alone would leave that row with no way to delete it.
    EXPECT_TRUE(chat->hasSavedChats());
    chat->remove(std::nullopt);
    EXPECT_FALSE(chat->hasSavedChats());
    EXPECT_EQ(chat->error(), std::nullopt);
}

TEST_F(AgentChatSession, RecentPromptsAndDeletingEverything)
{
    StudioAgentConversation first;
    StudioAgentConversation second;
    // The same prompt at 0, 10 and 20 seconds must be offered once, at its latest time.
    for (int i = 0; i < 3; ++i)
        first.entries << entry(AgentChatRole::you, QStringLiteral("Same"), i * 10);
    for (int i = 1; i <= 7; ++i)
        second.entries << entry(AgentChatRole::you, QStringLiteral("Prompt %1").arg(i), i) << entry(AgentChatRole::agent, QStringLiteral("Answer"), i, StudioChatAgent::codex);
    db().saveAgentChat(first, project.id(), true);
    db().saveAgentChat(second, project.id(), true);
    StudioAgentConversation elsewhere;
    // At 100 seconds this is the newest prompt of them all, so it would head the list if other
    // projects' chats were included.
    elsewhere.entries << entry(AgentChatRole::you, QStringLiteral("Elsewhere"), 100);
    db().saveAgentChat(elsewhere, QStringLiteral("another-project"), true);

    chat->open(second.id);
    // Prompts come from all of the project's conversations, newest first and at most five: Same at
    // 20 seconds, then Prompt 7 down to Prompt 4 at 7 to 4 seconds. The agent's answers are left
    // out.
    EXPECT_EQ(chat->recentPrompts(), (QStringList{QStringLiteral("Same"), QStringLiteral("Prompt 7"), QStringLiteral("Prompt 6"),
                                                  QStringLiteral("Prompt 5"), QStringLiteral("Prompt 4")}));
    EXPECT_EQ(chat->history().first().id, first.id) << "the most recently active first";

    chat->setMessage(QStringLiteral("unsent"));
    chat->remove(std::nullopt);
    EXPECT_EQ(chat->currentID(), std::nullopt);
    EXPECT_EQ(chat->message(), QString());
    EXPECT_TRUE(chat->history().isEmpty());
    EXPECT_FALSE(chat->hasSavedChats());
    EXPECT_FALSE(db().hasAgentChats()) << "every project's chats go";
}

TEST_F(AgentChatSession, AReplyToAConversationDeletedMeanwhileIsDroppedQuietly)
{
    tool.mode("stream");
    // Neither event carries a message, so the run is under way with nothing to show when the
    // conversation is deleted.
    tool.stream( "{\"type\":\"thread.started\"}\n{\"type\":\"turn.started\"}\n");
    tool.reply("Too late.");
    chat->send(QStringLiteral("Hello"), StudioChatAgent::codex, project);
    ASSERT_TRUE(chat->isReplying());
    // Deletes through a second workspace because the chat itself ignores deletion while it is
    // replying.
    secondWorkspace()->database()->deleteAgentChats(project.id(), chat->currentID());
    ASSERT_TRUE(test::waitUntil([&] { return !chat->isReplying(); }, 20000));
    // The late reply must neither bring the deleted conversation back nor be reported as a
    // failure; the chat just ends up with none open.
    EXPECT_EQ(chat->error(), std::nullopt);
    EXPECT_FALSE(db().hasAgentChats());
    EXPECT_EQ(chat->currentID(), std::nullopt);
}

TEST_F(AgentChatSession, AModelGoneWhileItsAgentWorksEndsTheAgentAndIsNotTouchedAgain)
{
    tool.mode("stream");
    QByteArray lines;
    for (int i = 0; i < 10; ++i)
        lines += "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"Step " + QByteArray::number(i) + "\"}}\n";
    tool.stream(lines);
    tool.reply("Too late.");
    chat->send(QStringLiteral("Hello"), StudioChatAgent::codex, project);
    // A first partial reply proves the run is under way, so the chat is destroyed with further
    // steps still able to arrive.
    ASSERT_TRUE(test::waitUntil([&] { return !chat->partialReply().isEmpty(); }, 10000));
    chat.reset();
    EXPECT_TRUE(test::waitUntil([&] { return tool.leftRunFolders().isEmpty(); }, 10000)) << "the run ended";
    // The condition never holds, so this simply lets 500 ms pass, giving a late callback time to
    // reach the destroyed chat and show itself.
    test::waitUntil([] { return false; }, 500);
    // The single entry is the writer's question, stored before the agent started.
    EXPECT_EQ(saved(project.id()).entries.size(), 1) << "no reply is stored for a model that is gone";
}

} // namespace
} // namespace quillmere::agents
