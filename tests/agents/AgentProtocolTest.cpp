// The agent server's JSON-RPC dispatcher in-process: protocol errors and ids, initialize, the tool
// lists and descriptions of each mode, the access check, the chat project's lock and write mode.
#include "AgentServerFixture.h"

#include "agents/AgentToolRegistry.h"
#include "base/Json.h"

#include <QFile>

#include <sqlite3.h>
#include <sys/stat.h>

namespace quillmere::test {
namespace {

using agents::AgentServerSetup;

// Builds the request that the tests hand to the dispatcher through request(). The id decides how
// it is treated: a null id is written into the message and has to come back, while an undefined
// one leaves the key out, which makes the message a JSON-RPC notification. The params are written
// even when empty.
QJsonObject message(const QJsonValue& id, const QString& method, const QJsonObject& params = {})
{
    QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (!id.isUndefined())
        request.insert(QStringLiteral("id"), id);
    return request;
}

// Keeps the order of the answer, so callers can compare whole lists or the first and last name. An
// error answer has no result and gives an empty list, because Qt returns empty values for missing
// keys.
QStringList names(const QJsonObject& response)
{
    QStringList found;
    for (const QJsonValue& tool : response.value(QStringLiteral("result")).toObject().value(QStringLiteral("tools")).toArray())
        found << tool.toObject().value(QStringLiteral("name")).toString();
    return found;
}

class AgentProtocol : public AgentServerFixture {};

TEST_F(AgentProtocol, ProtocolFaultsAreErrorsWithTheRequestsId)
{
    // The id is what the answer must carry, which is not always what the request had: a faulty
    // message without an id is answered with null.
    struct Case {
        const char* name;
        QJsonObject request;
        QJsonValue id;
        int code;
        const char* message;
    };
    QJsonObject oldVersion = message(7, QStringLiteral("ping"));
    oldVersion.insert(QStringLiteral("jsonrpc"), QStringLiteral("1.0"));
    // Taken before the id is removed, so the two requests differ only in the id. A wrong version
    // is answered even without one, unlike a well-formed notification.
    QJsonObject oldVersionNoID = oldVersion;
    oldVersionNoID.remove(QStringLiteral("id"));
    QJsonObject noMethod = message(3, QStringLiteral("ping"));
    noMethod.insert(QStringLiteral("method"), 5);
    // The ids cover numbers, text and null. The 0 matters most, since code that took it for a
    // missing id would answer null or nothing. The tool name 4 gives -32602, as tools/call itself
    // is a known method and only its params are wrong.
    const std::vector<Case> cases{
        {"old version", oldVersion, 7, -32600, "Invalid request."},
        {"old version without id", oldVersionNoID, QJsonValue(), -32600, "Invalid request."},
        {"method not text", noMethod, 3, -32600, "Invalid request."},
        {"unknown method", message(QStringLiteral("a"), QStringLiteral("resources/list")), QStringLiteral("a"), -32601,
         "Method not found."},
        {"tool name a number",
         message(0, QStringLiteral("tools/call"), {{QStringLiteral("name"), 4}}), 0, -32602, "Tool name is required."},
    };
    for (const Case& c : cases) {
        const std::optional<QJsonObject> response = request(c.request);
        // The answer is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(response) << c.name;
        EXPECT_EQ(response->value(QStringLiteral("id")), c.id) << c.name;
        // Asked separately from the value, so that a null id has to be written out and cannot
        // merely be absent.
        EXPECT_TRUE(response->contains(QStringLiteral("id"))) << c.name;
        const QJsonObject error = response->value(QStringLiteral("error")).toObject();
        EXPECT_EQ(error.value(QStringLiteral("code")).toInt(), c.code) << c.name;
        EXPECT_EQ(error.value(QStringLiteral("message")).toString(), QString::fromUtf8(c.message)) << c.name;
    }

    // Ids come back unchanged, null included; a message without one is never answered or run.
    EXPECT_EQ(request(message(QJsonValue(QJsonValue::Null), QStringLiteral("ping")))->value(QStringLiteral("id")), QJsonValue());
    EXPECT_EQ(request(message(QStringLiteral("x-1"), QStringLiteral("ping")))->value(QStringLiteral("id")), QStringLiteral("x-1"));
    const int before = int(workspace->records().size());
    // The arguments are those of a valid save_idea call, so running it would add a record. The
    // unchanged count thus shows that the message was dropped and not refused for its content.
    EXPECT_FALSE(request(message(QJsonValue::Undefined, QStringLiteral("tools/call"),
                                 {{QStringLiteral("name"), QStringLiteral("save_idea")},
                                  {QStringLiteral("arguments"), QJsonObject{{QStringLiteral("title"), QStringLiteral("T")},
                                                                            {QStringLiteral("text"), QStringLiteral("X")}}}})));
    workspace->reload();
    EXPECT_EQ(workspace->records().size(), before);
}

TEST_F(AgentProtocol, InitializeEchoesKnownVersionsOnly)
{
    // Returns the version that the server settles on for the given params.
    auto version = [&](const QJsonObject& params) {
        return request(message(1, QStringLiteral("initialize"), params))
            ->value(QStringLiteral("result")).toObject().value(QStringLiteral("protocolVersion")).toString();
    };
    EXPECT_EQ(version({{QStringLiteral("protocolVersion"), QStringLiteral("2025-06-18")}}), QStringLiteral("2025-06-18"));
    // A version the server does not know is answered with 2025-11-25, the same as when the client
    // names none. It is not an error, and the client decides whether to go on.
    EXPECT_EQ(version({{QStringLiteral("protocolVersion"), QStringLiteral("1999-01-01")}}), QStringLiteral("2025-11-25"));
    EXPECT_EQ(version({}), QStringLiteral("2025-11-25"));
    const QJsonObject result = request(message(1, QStringLiteral("initialize")))->value(QStringLiteral("result")).toObject();
    EXPECT_EQ(result.value(QStringLiteral("serverInfo")).toObject().value(QStringLiteral("name")), QStringLiteral("quillmere"));
    // The expected object stands in its own parentheses because the preprocessor would otherwise
    // split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(result.value(QStringLiteral("capabilities")).toObject().value(QStringLiteral("tools")).toObject(),
              (QJsonObject{{QStringLiteral("listChanged"), false}}));
    // The result has to be an empty object. An error answer would have no result at all, which
    // does not compare equal to one.
    EXPECT_EQ(request(message(2, QStringLiteral("ping")))->value(QStringLiteral("result")), QJsonObject());
}

TEST_F(AgentProtocol, EachModeListsItsToolsWhateverTheGates)
{
    // Switching access off must not shorten the list; the switch is enforced when a tool is
    // called, as the access test shows.
    workspace->set(QStringLiteral("mcpEnabled"), false);
    const QStringList full = names(*request(message(1, QStringLiteral("tools/list"))));
    // The count stops the test before first() and last(), which need a list that is not empty. A
    // new tool in this mode changes the number, and one added at either end changes the names
    // below.
    ASSERT_EQ(full.size(), 55);
    EXPECT_EQ(full.first(), QStringLiteral("set_provider_key"));
    EXPECT_EQ(full.last(), QStringLiteral("update_project_appearance"));

    // Chat mode offers twelve tools, each of them a list_ or get_ tool. The whole list is compared
    // in order, so a tool that writes cannot slip in unnoticed.
    restart({.chatProjectID = projectID});
    EXPECT_EQ(names(*request(message(1, QStringLiteral("tools/list")))),
              (QStringList{QStringLiteral("list_drafts"), QStringLiteral("get_draft"), QStringLiteral("get_content"),
                           QStringLiteral("get_plan"), QStringLiteral("list_ideas"), QStringLiteral("get_idea"),
                           QStringLiteral("list_scripts"), QStringLiteral("get_script"), QStringLiteral("list_articles"),
                           QStringLiteral("get_article"), QStringLiteral("list_newsletters"), QStringLiteral("get_newsletter")}));

    // The list is given without needing the request file, so a path that leads nowhere still shows
    // the one tool.
    restart({.writingRequestFile = QStringLiteral("/nonexistent")});
    EXPECT_EQ(names(*request(message(1, QStringLiteral("tools/list")))), QStringList{QStringLiteral("get_writing_request")});
}

TEST_F(AgentProtocol, DescriptionsCarryTypesHintsAndTheResearchSchemas)
{
    // Taken from the registry and not from tools/list, so no mode filters the entries and
    // get_writing_request can be looked up next to the others.
    QHash<QString, QJsonObject> byName;
    for (const agents::AgentToolEntry& tool : agents::AgentToolRegistry::instance().entries())
        byName.insert(tool.name, agents::toolDescription(tool));
    for (const QJsonObject& description : byName) {
        const QJsonObject input = description.value(QStringLiteral("inputSchema")).toObject();
        // Compared with a JSON false because toBool() would also turn a missing key into false and
        // hide its absence.
        EXPECT_EQ(input.value(QStringLiteral("additionalProperties")), QJsonValue(false));
        EXPECT_TRUE(input.value(QStringLiteral("required")).isArray());
        EXPECT_EQ(description.value(QStringLiteral("outputSchema")).toObject().value(QStringLiteral("type")), QStringLiteral("object"));
        const bool destructive = description.value(QStringLiteral("annotations")).toObject().value(QStringLiteral("destructiveHint")).toBool();
        const QString name = description.value(QStringLiteral("name")).toString();
        // The hint must be true for these two tools and false for the rest. A new tool that is
        // marked destructive has to be added here.
        EXPECT_EQ(destructive, name == QLatin1String("set_provider_key") || name == QLatin1String("set_r2_credentials")) << name.toStdString();
        EXPECT_FALSE(description.value(QStringLiteral("description")).toString().contains(QLatin1String("Mac"))) << name.toStdString();
    }
    // A tool without arguments has no properties and requires nothing. That required is still
    // written as an array is checked in the loop above.
    const QJsonObject projects = byName.value(QStringLiteral("list_projects")).value(QStringLiteral("inputSchema")).toObject();
    EXPECT_EQ(projects.value(QStringLiteral("properties")).toObject(), QJsonObject());
    EXPECT_EQ(projects.value(QStringLiteral("required")).toArray(), QJsonArray());
    // The whole object is compared, so each hint must be stated even when it is false, and a
    // further one would fail the test.
    const QJsonObject attach = byName.value(QStringLiteral("attach_image")).value(QStringLiteral("annotations")).toObject();
    EXPECT_EQ(attach, (QJsonObject{{QStringLiteral("readOnlyHint"), false}, {QStringLiteral("destructiveHint"), false},
                                   {QStringLiteral("openWorldHint"), false}}));
    EXPECT_TRUE(byName.value(QStringLiteral("get_writing_request")).value(QStringLiteral("annotations")).toObject()
                    .value(QStringLiteral("readOnlyHint")).toBool());

    // Objects nested in an array have their own required keys and refuse additional ones too; the
    // rule on the outer schema does not reach into them.
    const QJsonObject vault = byName.value(QStringLiteral("suggest_vault_ideas")).value(QStringLiteral("inputSchema")).toObject();
    const QJsonObject note = vault.value(QStringLiteral("properties")).toObject().value(QStringLiteral("notes")).toObject()
                                 .value(QStringLiteral("items")).toObject();
    EXPECT_EQ(note.value(QStringLiteral("required")).toArray(), (QJsonArray{QStringLiteral("id"), QStringLiteral("hash")}));
    EXPECT_EQ(note.value(QStringLiteral("additionalProperties")), QJsonValue(false));

    const QJsonObject brief = byName.value(QStringLiteral("save_research_brief")).value(QStringLiteral("inputSchema")).toObject()
                                  .value(QStringLiteral("properties")).toObject();
    // These limits are part of what a client reads before it calls: at most 24 sources, 6 findings
    // and 6 angles.
    EXPECT_EQ(brief.value(QStringLiteral("sources")).toObject().value(QStringLiteral("maxItems")).toInt(), 24);
    EXPECT_EQ(brief.value(QStringLiteral("findings")).toObject().value(QStringLiteral("maxItems")).toInt(), 6);
    EXPECT_EQ(brief.value(QStringLiteral("angles")).toObject().value(QStringLiteral("maxItems")).toInt(), 6);
    const QJsonObject source = brief.value(QStringLiteral("sources")).toObject().value(QStringLiteral("items")).toObject();
    EXPECT_EQ(source.value(QStringLiteral("required")).toArray(),
              (QJsonArray{QStringLiteral("id"), QStringLiteral("url"), QStringLiteral("title"), QStringLiteral("platform"),
                          QStringLiteral("published_at")}));
    // The likes are not among the required keys, but when given they must be a whole number from 0
    // up.
    EXPECT_EQ(source.value(QStringLiteral("properties")).toObject().value(QStringLiteral("likes")).toObject(),
              (QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")}, {QStringLiteral("minimum"), 0}}));
    // Each finding has to name at least one source, so a finding without evidence does not fit the
    // schema.
    EXPECT_EQ(brief.value(QStringLiteral("findings")).toObject().value(QStringLiteral("items")).toObject()
                  .value(QStringLiteral("properties")).toObject().value(QStringLiteral("source_ids")).toObject()
                  .value(QStringLiteral("minItems")).toInt(), 1);
}

TEST_F(AgentProtocol, ToolCallsNeedAccessAKnownToolAndAnswerWithTextAndStructure)
{
    workspace->set(QStringLiteral("mcpEnabled"), false);
    EXPECT_EQ(refusal(QStringLiteral("list_projects")), QStringLiteral("Turn on agent access in Quillmere Settings."));
    // The access check comes before the tool is looked up, so with access off an unknown name gets
    // the same answer as a real one.
    EXPECT_EQ(refusal(QStringLiteral("no_such_tool")), QStringLiteral("Turn on agent access in Quillmere Settings."));
    // The setting has to be a JSON true. The text "true" leaves access closed, so a value saved
    // with the wrong type does not open the workspace.
    workspace->set(QStringLiteral("mcpEnabled"), QStringLiteral("true"));
    EXPECT_EQ(refusal(QStringLiteral("list_projects")), QStringLiteral("Turn on agent access in Quillmere Settings."));

    workspace->set(QStringLiteral("mcpEnabled"), true);
    EXPECT_EQ(refusal(QStringLiteral("no_such_tool")), QStringLiteral("Unknown tool: no_such_tool"));
    EXPECT_EQ(refusal(QString()), QStringLiteral("Unknown tool: "));
    // The capital X is refused although the sentence offers X by that name; the platform ids that
    // these tests pass elsewhere are in lower case.
    EXPECT_EQ(refusal(QStringLiteral("research_topics"), {{QStringLiteral("platform"), QStringLiteral("X")}}),
              QStringLiteral("Choose X, news, Instagram, or LinkedIn."));

    const ToolAnswer answer = call(QStringLiteral("list_projects"));
    EXPECT_FALSE(answer.isError);
    EXPECT_EQ(answer.content.value(QStringLiteral("items")).toArray().size(), 1);
    // A client may read either the text or the structured content, so the text is parsed back and
    // has to give an equal object.
    EXPECT_EQ(json::parseObject(answer.text.toUtf8()), answer.content) << "the text is the same object";
    EXPECT_TRUE(answer.text.contains(QLatin1Char('\n'))) << "pretty-printed";

    // write_post with content, even null, is save_draft: it refuses without reaching a model.
    EXPECT_EQ(refusal(QStringLiteral("write_post"), {{QStringLiteral("platform"), QStringLiteral("x")},
                                                     {QStringLiteral("content"), QJsonValue()}}),
              QStringLiteral("Choose a supported platform and supply post text up to 40,000 characters. No API key is "
                             "needed to save a draft."));
    const QJsonObject written = ok(QStringLiteral("write_post"), {{QStringLiteral("platform"), QStringLiteral("x")},
                                                                   {QStringLiteral("content"), QStringLiteral("Hello")}});
    EXPECT_EQ(written.value(QStringLiteral("content")), QStringLiteral("Hello"));
    // Without content it goes to the writing back end.
    agents::AgentServerSetup withModel;
    // The model is optional in the setup and has to be created before its draft callback can be
    // set.
    withModel.writingModel.emplace();
    withModel.writingModel->draft = [](QJsonObject, QString, CancellationToken) -> QCoro::Task<QJsonObject> {
        throw WorkspaceError(QStringLiteral("The model was asked."));
        // Never reached, but it makes the lambda a coroutine: the exception is then kept in the
        // task and thrown where the task is awaited, as with a real back end, and not at the call
        // itself.
        co_return QJsonObject();
    };
    restart(withModel);
    // The model's own sentence comes back as the refusal, which shows both that the request
    // reached it and that its error is passed on.
    EXPECT_EQ(refusal(QStringLiteral("write_post"), {{QStringLiteral("platform"), QStringLiteral("x")},
                                                     {QStringLiteral("idea"), QStringLiteral("Hello")}}),
              QStringLiteral("The model was asked."));
}

TEST_F(AgentProtocol, AWorkspaceBusyPastTheWaitIsRefusedInASentence)
{
    // Another program holds the write lock longer than the store waits for it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first write
    // and lock nothing here.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The sentence is kept and checked later, so that the lock is given up first and the other
    // connection closed whatever the outcome.
    const QString refused = refusal(QStringLiteral("save_idea"), {{QStringLiteral("title"), QStringLiteral("T")},
                                                                  {QStringLiteral("text"), QStringLiteral("Idea")}});
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(refused, QStringLiteral("The workspace is busy in another program; try again in a moment."));
    EXPECT_FALSE(call(QStringLiteral("save_idea"), {{QStringLiteral("title"), QStringLiteral("T")},
                                                     {QStringLiteral("text"), QStringLiteral("Idea")}}).isError)
        << "once the other program is done, the same call goes through";
}

TEST_F(AgentProtocol, PublishingToolsRefuseWhilePostingIsOff)
{
    const WorkspaceRecord post = draft(QStringLiteral("Post me"));
    // Added through the workspace and not by a tool, so that its updatedAt can be passed on below
    // as the current revision.
    const WorkspaceRecord article = add(QStringLiteral("article"), {{QStringLiteral("title"), QStringLiteral("A")},
                                                                   {QStringLiteral("body"), QStringLiteral("Long")}});
    // The sentence names the draft by its reference id although the call used the record id, so
    // the writer can find it in the app.
    EXPECT_EQ(refusal(QStringLiteral("post_now"), {{QStringLiteral("draft_id"), post.id()}}),
              QStringLiteral("Immediate agent posting is off. Open %1 in Quillmere and choose Post now… to review it, or "
                             "enable Let agents publish X and LinkedIn posts immediately under Settings → AI agents.")
                  .arg(*post.referenceID()));
    // The draft is looked up before the posting switch is considered: a wrong id is reported as
    // such even while posting is off. The same goes for the project of publish_now.
    EXPECT_EQ(refusal(QStringLiteral("post_now"), {{QStringLiteral("draft_id"), QStringLiteral("nope")}}), QStringLiteral("No draft has that ID."));
    EXPECT_EQ(refusal(QStringLiteral("publish_now"), {{QStringLiteral("content"), QStringLiteral("Hi")}, {QStringLiteral("project_id"), QStringLiteral("nope")}}),
              QStringLiteral("Choose a project_id from list_projects."));
    EXPECT_EQ(refusal(QStringLiteral("publish_now"), {{QStringLiteral("content"), QStringLiteral("Hi")}}),
              QStringLiteral("Immediate agent posting is off. Enable Let agents publish X and LinkedIn posts immediately "
                             "under Settings → AI agents."));
    const QString articleSentence = QStringLiteral("Read the current article and enable immediate agent posting before publishing.");
    const QJsonObject current{{QStringLiteral("article_id"), article.id()}, {QStringLiteral("expected_updated_at"), article[QStringLiteral("updatedAt")]}};
    // Here the revision is current and only the switch is off; after the switch is turned on, the
    // revision is left out instead. Both conditions must hold, and one sentence covers either
    // failing.
    EXPECT_EQ(refusal(QStringLiteral("publish_article"), current), articleSentence);

    workspace->set(QStringLiteral("mcpAllowPosting"), true);
    EXPECT_EQ(refusal(QStringLiteral("publish_article"), {{QStringLiteral("article_id"), article.id()}}), articleSentence);
    EXPECT_EQ(refusal(QStringLiteral("post_now"), {{QStringLiteral("draft_id"), post.id()}, {QStringLiteral("expected_updated_at"), QString()}}),
              QStringLiteral("This draft changed after you read it. Read and review the current draft before publishing."));
    // With posting on, a platform the agent may not post to is refused before any account is
    // asked for; an X draft gets as far as the keyring, which this test has none of.
    const WorkspaceRecord instagram = add(QStringLiteral("draft"), {{QStringLiteral("platform"), QStringLiteral("instagram")},
                                                                    {QStringLiteral("content"), QStringLiteral("Photo")}});
    EXPECT_EQ(refusal(QStringLiteral("post_now"), {{QStringLiteral("draft_id"), instagram.id()}}),
              QStringLiteral("Review this platform in the Quillmere app."));
    EXPECT_EQ(refusal(QStringLiteral("post_now"), {{QStringLiteral("draft_id"), post.id()}}), agents::noKeyringSentence);
}

TEST_F(AgentProtocol, VaultToolsNeedTheWritersPermission)
{
    const QString allow = QStringLiteral("Allow agent access to the connected vault in Settings.");
    EXPECT_EQ(refusal(QStringLiteral("list_vault_notes")), allow) << "no vault is connected";
    // A connected vault is not enough: without allowAgents the answer is the same as with no vault
    // at all.
    workspace->set(QStringLiteral("obsidianVault"), QJsonObject{{QStringLiteral("path"), folder.path()}});
    EXPECT_EQ(refusal(QStringLiteral("preview_vault_notes")), allow);
    // Shows that an open vault with nothing in it gives an empty list and not a refusal.
    workspace->set(QStringLiteral("obsidianVault"), QJsonObject{{QStringLiteral("path"), folder.path()}, {QStringLiteral("allowAgents"), true}});
    EXPECT_EQ(ok(QStringLiteral("list_vault_notes")).value(QStringLiteral("notes")).toArray().size(), 0)
        << "the folder holds no notes";
}

TEST_F(AgentProtocol, SuggestingFromTheVaultAsksForThePermissionBeforeAnythingElse)
{
    const QString allow = QStringLiteral("Allow agent access to the connected vault in Settings.");
    // Wrong in two ways, an unknown project and a note without the id and hash it needs, so the
    // sentence that comes back tells which check ran first.
    const QJsonObject bad{{QStringLiteral("project_id"), QStringLiteral("nope")},
                          {QStringLiteral("notes"), QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("no id")}}}}};
    EXPECT_EQ(refusal(QStringLiteral("suggest_vault_ideas"), bad), allow) << "no vault is connected";
    workspace->set(QStringLiteral("obsidianVault"), QJsonObject{{QStringLiteral("path"), folder.path()}});
    EXPECT_EQ(refusal(QStringLiteral("suggest_vault_ideas"), bad), allow) << "the vault is not open to agents";
    workspace->set(QStringLiteral("obsidianVault"), QJsonObject{{QStringLiteral("path"), folder.path()}, {QStringLiteral("allowAgents"), true}});
    // Once the permission is given the project is the next thing checked, ahead of the notes,
    // which are still wrong here.
    EXPECT_EQ(refusal(QStringLiteral("suggest_vault_ideas"), bad), QStringLiteral("Choose a project_id from list_projects."));
}

TEST_F(AgentProtocol, ChatModeIsLockedToItsProject)
{
    const QString other = otherProject();
    // The records are made through the workspace before the restart, as chat mode has no tool that
    // could make them. One draft is in the open project and one item of each kind is in the other.
    const WorkspaceRecord mine = addIn(projectID, QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Mine")}});
    const WorkspaceRecord theirs = addIn(other, QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Theirs")}});
    const WorkspaceRecord script = addIn(other, QStringLiteral("script"), {{QStringLiteral("title"), QStringLiteral("S")}, {QStringLiteral("body"), QStringLiteral("Words")}});
    const WorkspaceRecord article = addIn(other, QStringLiteral("article"), {{QStringLiteral("title"), QStringLiteral("A")}, {QStringLiteral("body"), QStringLiteral("Long")}});
    const WorkspaceRecord newsletter = addIn(other, QStringLiteral("newsletter"), {{QStringLiteral("title"), QStringLiteral("N")}, {QStringLiteral("body"), QStringLiteral("N")}});
    const WorkspaceRecord idea = addIn(other, QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("T")},
                                                                       {QStringLiteral("text"), QStringLiteral("I")}});
    // In the right project but in the trash, so belonging to the project is shown not to be
    // enough.
    const WorkspaceRecord trashed = addIn(projectID, QStringLiteral("draft"), {{QStringLiteral("content"), QStringLiteral("Gone")}});
    workspace->trashLibraryItem(trashed);
    restart({.chatProjectID = projectID});

    // The call asks for the other project by its id. The chat's own project wins, and the argument
    // neither widens the list nor causes an error.
    const QJsonArray listed = ok(QStringLiteral("list_drafts"), {{QStringLiteral("project_id"), other}}).value(QStringLiteral("items")).toArray();
    QStringList listedIDs;
    for (const QJsonValue& item : listed) {
        EXPECT_EQ(item.toObject().value(QStringLiteral("projectId")), projectID);
        listedIDs << item.toObject().value(QStringLiteral("id")).toString();
    }
    // Without this an empty list would satisfy the loop above.
    EXPECT_TRUE(listedIDs.contains(mine.id()));

    // The answer is the same for another project's item, a trashed one and a call without an id,
    // so it does not tell the agent whether such an item exists.
    const QString locked = QStringLiteral("This item is not in the project open in chat.");
    EXPECT_EQ(refusal(QStringLiteral("get_draft"), {{QStringLiteral("draft_id"), theirs.id()}}), locked);
    EXPECT_EQ(refusal(QStringLiteral("get_draft"), {{QStringLiteral("draft_id"), trashed.id()}}), locked);
    EXPECT_EQ(refusal(QStringLiteral("get_draft")), locked);
    EXPECT_EQ(refusal(QStringLiteral("get_script"), {{QStringLiteral("script_id"), script.id()}}), locked);
    // The reference id is a second way to name an item and must meet the same lock as the record
    // id.
    EXPECT_EQ(refusal(QStringLiteral("get_article"), {{QStringLiteral("article_id"), *article.referenceID()}}), locked);
    EXPECT_EQ(refusal(QStringLiteral("get_newsletter"), {{QStringLiteral("newsletter_id"), newsletter.id()}}), locked);
    // Ideas, content and plans answer with sentences of their own, which likewise say only that
    // nothing was found.
    EXPECT_EQ(refusal(QStringLiteral("get_idea"), {{QStringLiteral("idea_id"), idea.id()}}),
              QStringLiteral("No idea has that ID in the open project."));
    EXPECT_EQ(refusal(QStringLiteral("get_content"), {{QStringLiteral("id"), theirs.id()}}),
              QStringLiteral("No post or newsletter has that ID."));
    EXPECT_EQ(refusal(QStringLiteral("get_content"), {{QStringLiteral("id"), trashed.id()}}),
              QStringLiteral("No post or newsletter has that ID."));
    EXPECT_EQ(refusal(QStringLiteral("get_plan"), {{QStringLiteral("content_id"), *theirs.referenceID()}}),
              QStringLiteral("No available writing has that ID."));
    // Asked by record id and answered with the reference id, so either form leads to the same
    // writing.
    EXPECT_EQ(ok(QStringLiteral("get_plan"), {{QStringLiteral("content_id"), mine.id()}}).value(QStringLiteral("content_id")),
              *mine.referenceID());
    // The arguments would do for a draft, but the tool is not offered in chat, so calling it by
    // name is refused as unknown. The shorter list is enforced and not just shown.
    EXPECT_EQ(refusal(QStringLiteral("save_draft"), {{QStringLiteral("platform"), QStringLiteral("x")},
                                                     {QStringLiteral("content"), QStringLiteral("x")}}),
              QStringLiteral("Unknown tool: save_draft"));

    const QJsonObject draft = ok(QStringLiteral("get_draft"), {{QStringLiteral("draft_id"), mine.id()}});
    EXPECT_EQ(draft.value(QStringLiteral("content")), QStringLiteral("Mine"));
    // An open draft is read in full, but the answer leaves out the posting switch, as chat has no
    // tool that publishes.
    EXPECT_FALSE(draft.contains(QStringLiteral("agentPostingEnabled")));
}

TEST_F(AgentProtocol, WriteModeHandsOverTheRequestFileOnlyWhenItIsSafeToRead)
{
    const QString file = folder.file(QStringLiteral("request.json"));
    // Truncates, so that a shorter request leaves no tail of the longer one before it. The ASSERT
    // inside leaves only the lambda, not the test.
    auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    writeFile(file, R"({"instructions":"Write it","context":[1,2]})");
    restart({.writingRequestFile = file});
    // The file's object is the answer itself, with nothing wrapped around it or taken out.
    EXPECT_EQ(ok(QStringLiteral("get_writing_request")),
              (QJsonObject{{QStringLiteral("instructions"), QStringLiteral("Write it")}, {QStringLiteral("context"), QJsonArray{1, 2}}}));
    EXPECT_EQ(refusal(QStringLiteral("list_projects")), QStringLiteral("Unknown tool: list_projects"));

    const QString unavailable = QStringLiteral("The writing request is unavailable.");
    // Valid JSON, but an array where an object is needed. The server is not restarted between
    // these writes, so the file has to be read afresh at each call.
    writeFile(file, "[1,2]");
    EXPECT_EQ(refusal(QStringLiteral("get_writing_request")), unavailable);
    // The text around the letters takes 8 bytes, 6 before and 2 after, so 1048576 - 8 letters make
    // a file of exactly 1048576 bytes, or 1 MiB. That is the largest request still handed over.
    writeFile(file, "{\"a\":\"" + QByteArray(1048576 - 8, 'a') + "\"}");
    // Confirms the sum, since the limit would not be tested if the file were a byte off.
    ASSERT_EQ(QFile(file).size(), 1048576);
    EXPECT_EQ(refusal(QStringLiteral("get_writing_request")), QString());
    // One letter more makes 1048577 bytes, the first size that is refused.
    writeFile(file, "{\"a\":\"" + QByteArray(1048576 - 7, 'a') + "\"}");
    EXPECT_EQ(refusal(QStringLiteral("get_writing_request")), unavailable);

    // A FIFO, a device, a folder or a link to one is refused at once, never waited on.
    const QString fifo = folder.file(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = folder.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(fifo, link));
    // Each path fails in its own way if simply read: the FIFO and its link would block, /dev/zero
    // never ends, and a folder has no bytes to read. The server gets its path at the start, so
    // each one needs a restart.
    for (const QString& path : {fifo, link, QStringLiteral("/dev/zero"), folder.path()}) {
        restart({.writingRequestFile = path});
        EXPECT_EQ(refusal(QStringLiteral("get_writing_request")), unavailable) << path.toStdString();
    }
    // Standard input may be a pipe, which has no path at all: refused either way.
    restart({.writingRequestFile = QStringLiteral("/dev/stdin")});
    // What standard input is depends on how the tests are run, so only the fact of a refusal is
    // checked and not its wording.
    EXPECT_FALSE(refusal(QStringLiteral("get_writing_request")).isEmpty());
    restart({.writingRequestFile = folder.file(QStringLiteral("missing.json"))});
    EXPECT_FALSE(refusal(QStringLiteral("get_writing_request")).isEmpty());

    // With access off the file is not even opened.
    restart({.writingRequestFile = fifo});
    workspace->set(QStringLiteral("mcpEnabled"), false);
    EXPECT_EQ(refusal(QStringLiteral("get_writing_request")), QStringLiteral("Turn on agent access in Quillmere Settings."));
}

} // namespace
} // namespace quillmere::test
