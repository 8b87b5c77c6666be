// The writing and image tools of the agent server against a real workspace, with a writing back end
// made of lambdas that records what it was asked, a fake X server for post look-ups and a second
// connection standing in for the window application.
#include "AgentServerFixture.h"

#include "agents/AgentToolCall.h"
#include "media/WorkspaceMedia.h"
#include "platform/http/HttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/TestImages.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/RecordingWritingModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <memory>

#include <sqlite3.h>
#include <sys/stat.h>

namespace quillmere::test {
namespace {

// What the back end's prompt and image operations were asked.
struct ImageCalls {
    // One entry for each time the model was asked to write an image prompt; it stays empty when
    // the prompt came from elsewhere.
    QList<QJsonObject> promptContexts;
    // The prompts that reached the image operation, in order. A call that then fails is recorded
    // as well.
    QStringList requests;
    // When not empty, the image operation throws a WorkspaceError with this text.
    QString failure;
    // Runs in the middle of an image call, after the request is recorded and before it fails or
    // returns, so a test can change the workspace while the model is at work.
    std::function<void()> duringImage;
};

// Joins a recording model for text with image operations that write to a shared record, so a test
// can check both what the model was asked and what was stored afterwards. Answers are queued on
// backEnd before the tool is called.
class AgentWritingTools : public AgentServerFixture {
protected:
    // The model is added to the setup once the base fixture is ready. Tests and derived fixtures
    // may still add to the setup, such as a keyring or an HTTP client, before their first tool
    // call.
    void SetUp() override
    {
        AgentServerFixture::SetUp();
        setup.writingModel = model();
    }

    WritingModel model() const
    {
        WritingModel model = backEnd.model();
        // The lambdas hold their own share of the record and not a pointer to the fixture, so a
        // copy of the model stays usable wherever the server keeps it.
        auto calls = images;
        // A coroutine lambda's captures live in the closure and not in the coroutine frame. The
        // body has no await, so it finishes while the closure is surely alive; with one added, the
        // model would have to outlive the running call.
        model.prompt = [calls](QJsonObject context, CancellationToken) -> QCoro::Task<QString> {
            calls->promptContexts << context;
            co_return QStringLiteral("A quiet harbour");
        };
        model.image = [calls](QString prompt, CancellationToken) -> QCoro::Task<GeneratedImage> {
            calls->requests << prompt;
            // The hook comes before the failure check, so one call can both change the workspace
            // and fail.
            if (calls->duringImage)
                calls->duringImage();
            if (!calls->failure.isEmpty())
                throw WorkspaceError(calls->failure);
            co_return GeneratedImage{pngBytes(), QStringLiteral("png")};
        };
        return model;
    }

    // The window application switching agent access off while the model works.
    void switchAccessOffDuringModel()
    {
        // The hook sits in state shared with models already handed out, so setting it after SetUp
        // still takes effect. It fires on every later text call until a test clears it.
        backEnd.state->duringCall = [this] { secondWorkspace()->set("mcpEnabled", false); };
    }
    WorkspaceRecord xPost(const QString& content)
    {
        return add("draft", {{"platform", "x"}, {"format", "post"}, {"title", "Post"}, {"content", content}});
    }
    // An images folder that does not exist yet gives an empty list, so tests can ask before
    // anything was stored.
    QStringList imageFiles() const { return QDir(folder.file("images")).entryList(QDir::Files); }
    // A small PNG picture written to the folder under the name; its path.
    static QString writePicture(const TempFolder& files, const QString& name)
    {
        const QString picture = files.file(name);
        QFile out(picture);
        // EXPECT_TRUE and not ASSERT_TRUE, because a gtest ASSERT needs a function that returns
        // void.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pngBytes());
        return picture;
    }

    RecordingWritingModel backEnd;
    // Shared with the lambdas in model(), which copy the pointer. Tests may change what it points
    // to, but a new object put here would not be seen by models already made.
    std::shared_ptr<ImageCalls> images = std::make_shared<ImageCalls>();
};

// Follows one brief from the arguments through the model's context to the stored record. The idea
// loses its outer spaces and line break on the way, and is both sent and stored as "Ship small
// things".
TEST_F(AgentWritingTools, WritePostComposesTheBriefAndStoresTheDraft)
{
    backEnd.answer({{"title", "Small steps"}, {"content", "Ship small things."}});
    const QJsonObject answer = ok("write_post", {{"platform", "linkedin"}, {"idea", "  Ship small things \n"},
                                                 {"tone", "dry"}, {"title", "ignored"}, {"request_key", "ignored"}});

    ASSERT_EQ(backEnd.calls().size(), 1);
    const RecordingWritingModel::Call& asked = backEnd.calls().first();
    EXPECT_EQ(asked.format, "post");
    EXPECT_EQ(asked.context.value("brief"), "Ship small things");
    EXPECT_EQ(asked.context.value("tone"), "dry");
    EXPECT_EQ(asked.context.value("platform"), "linkedin");
    // The expected context is built afresh from the same workspace and project, so the check holds
    // without spelling out its contents.
    EXPECT_EQ(asked.context.value("project"), ContentStudio(*workspace, false, model()).projectContext(projectID));

    const QJsonObject draft = answer.value("draft").toObject();
    EXPECT_FALSE(answer.contains("imageError"));
    // The answer is the stored draft as agents see it; title and request key are not read here.
    const WorkspaceRecord stored = this->stored(draft.value("id").toString());
    EXPECT_EQ(draft, agents::recordView(*workspace, stored, true));
    EXPECT_EQ(stored.projectID(), projectID);
    EXPECT_EQ(QStringList({stored["platform"], stored["format"], stored["brief"], stored["tone"], stored["content"]}),
              QStringList({"linkedin", "post", "Ship small things", "dry", "Ship small things."}));
    // The title comes from the model's answer, not from the title argument.
    EXPECT_EQ(stored["title"], "Small steps");
    EXPECT_FALSE(stored.fields.contains("mcpDraftRequestKey"));
    EXPECT_TRUE(images->requests.isEmpty());
}

// The picture follows from two values: the format must be image after trimming, and with_image may
// switch it off only as a real Boolean. The text "false" is not one, so the default of making a
// picture stands.
TEST_F(AgentWritingTools, WritePostMakesAnImageOnlyForTheImageFormat)
{
    struct Case {
        const char* name;
        QJsonObject arguments;
        QString format;
        bool image;
    };
    const QList<Case> cases{
        {"padded image format", {{"format", "  image "}}, "image", true},
        {"image format without the picture", {{"format", "image"}, {"with_image", false}}, "image", false},
        {"with_image as text keeps the default", {{"format", "image"}, {"with_image", "false"}}, "image", true},
        {"a post never takes one", {{"format", "post"}, {"with_image", true}}, "post", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record lasts for the whole test, so requests are cleared for each case. Text calls
        // pile up instead, which is why the last one is read below.
        images->requests.clear();
        backEnd.answer({{"content", "Harbour"}, {"imagePrompt", "Boats at dawn"}});
        QJsonObject arguments = c.arguments;
        arguments.insert("platform", "instagram");
        arguments.insert("idea", "Harbour mornings");
        const QJsonObject draft = ok("write_post", arguments).value("draft").toObject();
        EXPECT_EQ(backEnd.calls().last().format, c.format);
        EXPECT_EQ(draft.value("format"), c.format);
        // The image operation gets the imagePrompt from the text model's answer word for word. In
        // the cases without a picture it is not called, although the answer held a prompt.
        EXPECT_EQ(images->requests, c.image ? QStringList{"Boats at dawn"} : QStringList());
        EXPECT_EQ(stored(draft.value("id").toString()).fields.contains("image"), c.image);
    }
}

// The text is stored whether or not the picture succeeds, so the call still answers with a draft
// and puts the image failure in imageError. Turning that into a refusal would hide a draft that
// already exists.
TEST_F(AgentWritingTools, AFailedImageKeepsTheStoredText)
{
    images->failure = "The image provider returned an unreadable image.";
    backEnd.answer({{"content", "Harbour"}, {"imagePrompt", "Boats"}});
    const QJsonObject answer = ok("write_post", {{"platform", "x"}, {"format", "image"}, {"idea", "Harbour"}});
    EXPECT_EQ(answer.value("imageError"), "The image provider returned an unreadable image.");
    const WorkspaceRecord stored = this->stored(answer.value("draft").toObject().value("id").toString());
    EXPECT_EQ(stored["content"], "Harbour");
    EXPECT_FALSE(stored.fields.contains("image"));
}

TEST_F(AgentWritingTools, WritePostRefusesBeforeAskingTheModel)
{
    const qsizetype before = ofKind("draft").size();
    const QString unsupported = "Choose a supported platform and format and enter a writing brief.";
    // A number is not accepted as text, so the idea 42 counts as no brief.
    EXPECT_EQ(refusal("write_post", {{"platform", "x"}, {"idea", 42}}), unsupported);
    EXPECT_EQ(refusal("write_post", {{"platform", "myspace"}, {"idea", "Brief"}}), unsupported);
    // Platform and format are checked as a pair: thread is a known format, but LinkedIn does not
    // take it.
    EXPECT_EQ(refusal("write_post", {{"platform", "linkedin"}, {"format", "thread"}, {"idea", "Brief"}}), unsupported);
    // With a second project the server no longer picks one by itself. The first write_post test
    // leaves project_id out and succeeds because there is only one.
    otherProject();
    EXPECT_EQ(refusal("write_post", {{"platform", "x"}, {"idea", "Brief"}}), "Choose a project_id from list_projects.");
    EXPECT_EQ(refusal("write_post", {{"platform", "x"}, {"idea", "Brief"}, {"project_id", "nope"}}),
              "Choose a project_id from list_projects.");
    // Supplied text is saved as it is, without a model.
    EXPECT_EQ(refusal("write_post", {{"platform", "x"}, {"idea", "Brief"}, {"content", ""}, {"project_id", projectID}}),
              "Choose a supported platform and supply post text up to 40,000 characters. No API key is needed to save a draft.");
    EXPECT_TRUE(backEnd.calls().isEmpty());
    EXPECT_EQ(ofKind("draft").size(), before);
}

// The model's sentence passes through without a prefix or rewording, and no half-made draft is
// left behind.
TEST_F(AgentWritingTools, ModelErrorsReachTheAgentAsTheyAre)
{
    backEnd.fail("The model stopped before finishing. Try a shorter brief or another model.");
    const qsizetype before = ofKind("draft").size();
    EXPECT_EQ(refusal("write_post", {{"platform", "x"}, {"idea", "Brief"}}),
              "The model stopped before finishing. Try a shorter brief or another model.");
    EXPECT_EQ(ofKind("draft").size(), before);
}

TEST_F(AgentWritingTools, AccessSwitchedOffWhileTheModelWritesLosesTheResult)
{
    // The window application writes through its own connection while the model works: the server
    // holds no transaction then, and the save afterwards sees access is off.
    const qsizetype before = ofKind("draft").size();
    switchAccessOffDuringModel();
    backEnd.answer({{"content", "Never stored"}});
    EXPECT_EQ(refusal("write_post", {{"platform", "x"}, {"idea", "Brief"}}), "Turn on agent access in Quillmere Settings.");
    // The setting was changed through another connection, so the test's workspace has to read the
    // file again before its records are compared.
    workspace->reload();
    EXPECT_EQ(ofKind("draft").size(), before);

    // Access goes back on for the next call, and the hook, still in place, switches it off again
    // during the rewrite.
    workspace->set("mcpEnabled", true);
    const WorkspaceRecord post = xPost("Old words");
    backEnd.answer({{"text", "New words"}});
    EXPECT_EQ(refusal("rewrite_with_notes", {{"target", "draft"}, {"id", post.id()}, {"notes", "Shorter"}}),
              "Turn on agent access in Quillmere Settings.");
    workspace->reload();
    EXPECT_EQ(stored(post.id())["content"], "Old words");

    workspace->set("mcpEnabled", true);
    // The text hook is cleared so that only the image hook below can switch access off.
    backEnd.state->duringCall = {};
    images->duringImage = [this] { secondWorkspace()->set("mcpEnabled", false); };
    const WorkspaceRecord open = idea("Harbour mornings");
    EXPECT_EQ(refusal("make_image", {{"idea_id", open.id()}}), "Turn on agent access in Quillmere Settings.");
    workspace->reload();
    EXPECT_FALSE(stored(open.id()).fields.contains("image"));
    // Neither the record nor the images folder may keep anything: a picture file without a record
    // pointing to it would be an orphan.
    EXPECT_TRUE(imageFiles().isEmpty());
}

// Adds what a post look-up needs: a keyring for the tokens and an HTTP client whose X address
// leads to a local fake server. Tests count the server's requests to prove when a look-up happened
// and when it did not.
class AgentReplyTools : public AgentWritingTools {
protected:
    void SetUp() override
    {
        AgentWritingTools::SetUp();
        setup.http = &client;
        setup.secrets = &keyring;
    }
    // The author arrives as an id, 9, and the name is found by matching that id in the included
    // users, which gives ana.
    void answerPost()
    {
        x.on("GET", "/2/tweets/123", [](const RecordedRequest&) {
            FakeResponse response;
            response.body = QJsonDocument(QJsonObject{
                {"data", QJsonObject{{"id", "123"}, {"text", "Ports are busy"}, {"author_id", "9"}}},
                {"includes", QJsonObject{{"users", QJsonArray{QJsonObject{{"id", "9"}, {"username", "ana"}}}}}}})
                                .toJson(QJsonDocument::Compact);
            return response;
        });
    }
    // Saves a plain bearer token under the provider keys. A connected X account is kept under a
    // different service name, as the refresh test shows.
    void saveBearer() { await(keyring.write(QString::fromLatin1(providers::providerKeyService), "x", "bearer-1")); }

    TempFolder hosts;
    // Must stay below hosts and above client: members are built in the order they are declared,
    // and the client's initializer uses both.
    FakeHttpServer x;
    HttpClient client{ServiceEndpoints::fromFile(x.writeEndpointsFile(hosts.path(), {"api.x.com"}))};
    MemorySecretStore keyring;
};

TEST_F(AgentReplyTools, PastedPostsAreAnsweredWithoutALookup)
{
    backEnd.answer({{"content", "Busy indeed."}, {"imagePrompt", "Cranes"}});
    // The author is 250 characters long and is cut to 200 without a refusal, while the post text
    // is only trimmed. The url stays empty because none was passed.
    const QJsonObject answer = ok("write_reply", {{"post_text", " Ports are busy "}, {"author", QString(250, 'a')},
                                                  {"angle", "Agree"}, {"tone", "warm"}});
    const QJsonObject replyTo{{"text", "Ports are busy"}, {"url", ""}, {"author", QString(200, 'a')}};
    ASSERT_EQ(backEnd.calls().size(), 1);
    EXPECT_EQ(backEnd.calls().first().format, "reply");
    EXPECT_EQ(backEnd.calls().first().context.value("replyingTo"), replyTo);
    EXPECT_EQ(backEnd.calls().first().context.value("brief"), "Agree");
    EXPECT_EQ(backEnd.calls().first().context.value("tone"), "warm");

    const WorkspaceRecord stored = this->stored(answer.value("draft").toObject().value("id").toString());
    EXPECT_EQ(stored["platform"], "x");
    EXPECT_EQ(stored["format"], "reply");
    EXPECT_EQ(stored["content"], "Busy indeed.");
    // The model gave no title, so the reply gets this fixed one.
    EXPECT_EQ(stored["title"], "Reply draft");
    EXPECT_EQ(stored.fields.value("replyTo"), replyTo);
    // The answer held an image prompt, yet a reply gets no picture unless with_image is true. The
    // linked test below passes it and gets one.
    EXPECT_FALSE(stored.fields.contains("image"));
    EXPECT_TRUE(images->requests.isEmpty());
    EXPECT_TRUE(x.requests().empty());
}

TEST_F(AgentReplyTools, LinkedPostsAreLookedUpFirst)
{
    // With neither pasted text nor a link, the refusal asks for the link.
    EXPECT_EQ(refusal("write_reply", {{"angle", "Agree"}}), "Enter a valid X post link.");
    EXPECT_EQ(refusal("write_reply", {{"post_url", "https://x.com/ana/status/123"}, {"angle", "Agree"}}),
              "Connect X, add an X bearer token in Settings, or paste the post text.");
    // A keyring that cannot be read is reported differently from one that holds no key, so the
    // user is not told to add a key that may already be there.
    keyring.failWith(5);
    EXPECT_EQ(refusal("write_reply", {{"post_url", "https://x.com/ana/status/123"}}), agents::noKeyringSentence);
    keyring.failWith(0);
    // All the refusals so far came before any request went out.
    EXPECT_TRUE(x.requests().empty());

    saveBearer();
    answerPost();
    otherProject();
    // The post is read before the project is checked.
    EXPECT_EQ(refusal("write_reply", {{"post_url", "https://x.com/ana/status/123"}, {"angle", "Agree"}}),
              "Choose a project_id from list_projects.");
    // The refusal for the missing project still cost one request, which proves the order.
    ASSERT_EQ(x.requests().size(), 1u);
    EXPECT_EQ(x.requests().front().header("authorization"), "Bearer bearer-1");

    backEnd.answer({{"content", "Busy indeed."}, {"imagePrompt", "Cranes"}});
    const QJsonObject answer = ok("write_reply", {{"post_url", "https://x.com/ana/status/123"}, {"angle", "Agree"},
                                                  {"project_id", projectID}, {"with_image", true}});
    const WorkspaceRecord stored = this->stored(answer.value("draft").toObject().value("id").toString());
    // The stored link is built from the post's id and not copied from the argument, so different
    // links to one post end up the same.
    EXPECT_EQ(stored.fields.value("replyTo"),
              (QJsonObject{{"text", "Ports are busy"}, {"url", "https://x.com/i/web/status/123"}, {"author", "ana"}}));
    EXPECT_EQ(images->requests, QStringList{"Cranes"});
    EXPECT_TRUE(stored.fields.contains("image"));
    EXPECT_EQ(stored["format"], "reply");
}

TEST_F(AgentReplyTools, TheConnectedXTokenIsRefreshedBeforeALookup)
{
    // An own-app X connection whose token runs out within the minute is refreshed through its
    // developer app first, never sent as it is.
    const QJsonObject session{{"accessToken", "x-stale"}, {"refreshToken", "x-refresh"},
                              {"expiresAt", QDateTime::currentMSecsSinceEpoch() + 30'000}};
    const QJsonObject account{{"session", session}, {"id", "9"}, {"name", "Ana"}, {"username", "ana"}, {"ownApp", true}};
    await(keyring.write("com.dunmarrow.quillmere.native.social", "x", QJsonDocument(account).toJson()));
    await(keyring.write("com.dunmarrow.quillmere.native.social", "developer-x",
                        R"({"clientID": "c", "clientSecret": "", "linkedInPages": false})"));
    x.answerWithFixture("POST", "/2/oauth2/token", "x/token-200.json");
    answerPost();
    otherProject();
    // Two projects and no project_id make the call stop right after the look-up, so no model
    // answer is needed to see both requests.
    EXPECT_EQ(refusal("write_reply", {{"post_url", "https://x.com/ana/status/123"}, {"angle", "Agree"}}),
              "Choose a project_id from list_projects.");
    ASSERT_EQ(x.requests().size(), 2u);
    EXPECT_EQ(x.requests()[0].path, "/2/oauth2/token");
    EXPECT_TRUE(x.requests()[0].body.contains("refresh_token=x-refresh"));
    // The look-up carries the token from the refresh answer and not x-stale. No bearer key was
    // saved in this test, so the token can only come from the connection.
    EXPECT_EQ(x.requests()[1].header("authorization"), "Bearer x-access-token");
}

TEST_F(AgentWritingTools, RewriteWithNotesFindsTheItemAndKeepsTheEarlierWording)
{
    const WorkspaceRecord post = xPost("Old words");
    const QString reference = *post.referenceID();
    backEnd.answer({{"text", "New words"}});
    // The reference is passed in lower case and still finds the post, so agents may use it in
    // place of the record's own id.
    const QJsonObject answer =
        ok("rewrite_with_notes", {{"target", "draft"}, {"id", reference.toLower()}, {"notes", "  Shorter, please "}});
    ASSERT_EQ(backEnd.calls().size(), 1);
    EXPECT_TRUE(backEnd.calls().first().instructions.startsWith("Refine this social post"));
    EXPECT_EQ(backEnd.calls().first().context.value("notes"), "Shorter, please");
    EXPECT_EQ(answer.value("id"), post.id());
    EXPECT_EQ(answer.value("content"), "New words");
    EXPECT_EQ(stored(post.id())["content"], "New words");
    // The replaced text moves to previousContent in the same record, so the user's wording can be
    // recovered.
    EXPECT_EQ(stored(post.id())["previousContent"], "Old words");

    // Unlike the reference, the target is matched exactly, so a capital letter is enough for a
    // refusal.
    EXPECT_EQ(refusal("rewrite_with_notes", {{"target", "Draft"}, {"id", post.id()}, {"notes", "x"}}),
              "Choose an editable writing item.");
    // The id exists but belongs to a draft; the look-up is limited to the kind named in target.
    EXPECT_EQ(refusal("rewrite_with_notes", {{"target", "article"}, {"id", post.id()}, {"notes", "x"}}),
              "No article has that ID.");
    EXPECT_EQ(backEnd.calls().size(), 1);
}

// Both ids, or none, are refused, and a blank id counts as none. An id of the wrong kind is not
// found, and an outdated expected_updated_at is refused before any picture is paid for.
TEST_F(AgentWritingTools, MakeImageFindsExactlyOneTarget)
{
    const WorkspaceRecord open = idea("Harbour mornings");
    const WorkspaceRecord post = xPost("Boats");
    EXPECT_EQ(refusal("make_image", {{"idea_id", open.id()}, {"draft_id", post.id()}}), "Pass exactly one idea ID or draft ID.");
    EXPECT_EQ(refusal("make_image", {{"idea_id", " "}}), "Pass exactly one idea ID or draft ID.");
    EXPECT_EQ(refusal("make_image", {{"draft_id", "missing"}}), "No accessible draft has that ID.");
    EXPECT_EQ(refusal("make_image", {{"idea_id", post.id()}}), "No accessible idea has that ID.");
    EXPECT_EQ(refusal("make_image", {{"idea_id", open.id()}, {"expected_updated_at", "2001-01-01T00:00:00.000Z"}}),
              "This item changed. Read its current revision before attaching an image.");
    EXPECT_TRUE(images->requests.isEmpty());

    // Blank idea_id beside a draft id is a draft request; the model writes the missing prompt.
    const QJsonObject drawn = ok("make_image", {{"idea_id", "  "}, {"draft_id", post.id()}, {"expected_updated_at", ""}});
    ASSERT_EQ(images->promptContexts.size(), 1);
    EXPECT_EQ(images->promptContexts.first().value("post"), "Boats");
    EXPECT_EQ(images->requests, QStringList{"A quiet harbour"});
    EXPECT_EQ(drawn.value("id"), post.id());
    // The post was stored with the format post; attaching a picture changes it to image.
    EXPECT_EQ(drawn.value("format"), "image");
    EXPECT_EQ(stored(post.id()).fields.value("image").toObject().value("prompt"), "A quiet harbour");

    // The idea's current updatedAt passes the revision check. For an idea the request is put
    // together from a fixed opening, the title and the text, where a draft needs the model to
    // write a prompt.
    const QJsonObject illustrated =
        ok("make_image", {{"idea_id", open.id()}, {"expected_updated_at", open["updatedAt"]}});
    EXPECT_EQ(images->requests.last(), "Create a square illustration for this post idea. Use no text or logos.\n\n"
                                       + open.title() + "\nHarbour mornings");
    EXPECT_EQ(illustrated.value("id"), open.id());
    EXPECT_EQ(stored(open.id()).fields.value("image").toObject().value("origin"), "OpenAI");
    EXPECT_EQ(imageFiles().size(), 2);

    // One character over the limit of 4,000.
    EXPECT_EQ(refusal("make_image", {{"draft_id", post.id()}, {"prompt", QString(4001, 'p')}}),
              "Use an image prompt up to 4,000 characters.");
}

// Checks the path before the contents: first that it is absolute, then that it leads to a regular
// file, then that the file decodes as an image. A refusal at any step must leave the idea and the
// images folder as they were.
TEST_F(AgentWritingTools, AttachImageTakesOnlyARegularFileByItsAbsolutePath)
{
    const WorkspaceRecord open = idea("Harbour mornings");
    TempFolder files;
    const QString picture = writePicture(files, "harbour.png");
    const QString link = files.file("link.png");
    ASSERT_TRUE(QFile::link(picture, link));
    // A name that leads to a FIFO is refused at once, never waited on.
    const QString fifo = files.file("pipe.png");
    // Opening a FIFO to read normally blocks until something opens it to write. Nothing does so
    // here, so a tool that opened it that way would hang this test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifoLink = files.file("pipe-link.png");
    ASSERT_TRUE(QFile::link(fifo, fifoLink));
    // A drawing named like a picture is text, not an image.
    const QString drawing = files.file("drawing.png");
    QFile svg(drawing);
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write("<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><rect width='4' height='4'/></svg>");
    svg.close();

    // A relative path is refused, and so is one with a tilde, which is a shell shorthand that the
    // tool does not expand.
    EXPECT_EQ(refusal("attach_image", {{"idea_id", open.id()}, {"file_path", "images/harbour.png"}}),
              "Use an absolute local image path.");
    EXPECT_EQ(refusal("attach_image", {{"idea_id", open.id()}, {"file_path", "~/harbour.png"}}),
              "Use an absolute local image path.");
    EXPECT_EQ(refusal("attach_image", {{"file_path", picture}}), "Pass exactly one idea ID or draft ID.");
    // Every path here is absolute, so it passes the first check and is refused for what it leads
    // to: a pipe, a link to one, a device, a folder or a text file.
    for (const QString& path : {fifo, fifoLink, QString("/dev/stdin"), QString("/dev/zero"), files.path(), drawing})
        EXPECT_EQ(refusal("attach_image", {{"idea_id", open.id()}, {"file_path", path}}),
                  "Choose a valid local image of up to 30 MB.")
            << path.toStdString();
    EXPECT_TRUE(imageFiles().isEmpty());
    EXPECT_EQ(stored(open.id()).fields, open.fields) << "the idea is unchanged";

    // The name is resolved first: a link to a picture, reached through "..", is that picture.
    const QString roundabout = files.path() + "/../" + QFileInfo(files.path()).fileName() + "/link.png";
    // For a folder /tmp/ab the path is /tmp/ab/../ab/link.png, which resolves to harbour.png.
    // Links are therefore allowed as long as they end at a regular picture file.
    const QJsonObject attached = ok("attach_image", {{"idea_id", open.id()}, {"file_path", roundabout}});
    EXPECT_EQ(attached.value("id"), open.id());
    EXPECT_EQ(imageFiles().size(), 1);
    EXPECT_TRUE(stored(open.id()).fields.value("image").isObject());
}

TEST_F(AgentWritingTools, AttachImageDecodesBeforeHoldingTheWriteLock)
{
    // While the picture decodes, another program can still write: no transaction is open yet.
    const WorkspaceRecord open = idea("Harbour mornings");
    const WorkspaceRecord post = put("draft", {{"platform", "x"}, {"format", "post"}, {"content", "Hi"}}, projectID);
    TempFolder files;
    const QString picture = writePicture(files, "harbour.png");

    sqlite3* other = nullptr;
    // A raw connection to the same database file acts as the other program. It does not share the
    // workspace's own connection, so it meets the same locks that any outside writer would.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    QStringList during;
    media::setDecodeObserver([&] {
        // BEGIN IMMEDIATE asks for SQLite's write lock at once. If the server already held a write
        // transaction during the decode, this would report a busy database.
        const int begun = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        during << QString::fromUtf8(sqlite3_errstr(begun));
        // The lock is given back straight away, or the server's own save after the decode would
        // find the database locked.
        if (begun == SQLITE_OK)
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    const QJsonObject toIdea = ok("attach_image", {{"idea_id", open.id()}, {"file_path", picture}});
    const QJsonObject toDraft = ok("attach_image", {{"draft_id", post.id()}, {"file_path", picture}});
    // The observer captures local variables of this test, so it must be removed before they go
    // away; a later decode would otherwise call into dead storage.
    media::setDecodeObserver({});
    sqlite3_close(other);
    // "not an error" is SQLite's text for SQLITE_OK. Two entries mean one decode for each
    // attachment, with the lock free both times.
    EXPECT_EQ(during, (QStringList{"not an error", "not an error"}));
    EXPECT_TRUE(toIdea.value("image").isObject());
    EXPECT_TRUE(toDraft.value("image").isObject());
    EXPECT_EQ(imageFiles().size(), 2);
}

TEST_F(AgentWritingTools, RefreshIdeasFillsTheQueueOrSaysItIsFull)
{
    // A small target lets the test reach a full queue with ten ideas: one written by the model and
    // nine added by hand.
    workspace->set("ideaQueueTarget", 10);
    // Research reads the keyring; X research without a key or connection is only a warning.
    MemorySecretStore keyring;
    setup.secrets = &keyring;
    // X is chosen as a research source although the keyring is empty, so the refresh has to go on
    // without it.
    workspace->set("personalProfile", QJsonObject{{"researchSources", QJsonArray{"x"}}});
    put("source", {{"title", "Guide"}, {"text", "How we ship weekly"}}, projectID);
    backEnd.answer({{"ideas", QJsonArray{QJsonObject{{"slot", 2}, {"kind", "work"}, {"topic", "Weekly shipping"},
                                                     {"text", "What weekly releases taught us"}, {"sourceId", "s1"}}}}});
    // A research flag that is not a Boolean keeps its default.
    const QJsonObject filled = ok("refresh_ideas", {{"research", "false"}});
    ASSERT_EQ(backEnd.calls().size(), 1);
    EXPECT_TRUE(backEnd.calls().first().instructions.startsWith("Generate up to 10 original social post concepts"));
    // The target is 10 and the model returned one idea, so one is written and the queue is not
    // full.
    EXPECT_EQ(filled.value("written"), 1);
    EXPECT_EQ(filled.value("full"), false);
    ASSERT_EQ(filled.value("open").toArray().size(), 1);
    EXPECT_EQ(filled.value("open").toArray().first().toObject().value("topic"), "Weekly shipping");

    // Nine more ideas beside the generated one make ten, which is exactly the target.
    for (int i = 0; i < 9; ++i)
        idea(QString("Open %1").arg(i));
    const QJsonObject full = ok("refresh_ideas", {{"research", false}, {"project_id", projectID}});
    EXPECT_EQ(full.value("written"), 0);
    EXPECT_EQ(full.value("full"), true);
    EXPECT_EQ(full.value("open").toArray().size(), 10);
    // Still the single call from the first refresh: a full queue is noticed before the model is
    // asked.
    EXPECT_EQ(backEnd.calls().size(), 1);

    otherProject();
    EXPECT_EQ(refusal("refresh_ideas"), "Choose a project_id from list_projects.");
}

TEST_F(AgentWritingTools, PickIdeaDevelopsDraftsForThePlatforms)
{
    const WorkspaceRecord open = idea("Ship small things");
    EXPECT_EQ(refusal("pick_idea", {{"idea_id", "missing"}, {"platforms", QJsonArray{"linkedin"}}}), "No idea has that ID.");
    // A single string is not a list of platforms.
    EXPECT_EQ(refusal("pick_idea", {{"idea_id", open.id()}, {"platforms", "linkedin"}}),
              "Choose an open idea and one or more supported platforms.");
    // One entry that is not text spoils the whole list; the valid linkedin beside it is not used
    // alone.
    EXPECT_EQ(refusal("pick_idea", {{"idea_id", open.id()}, {"platforms", QJsonArray{"linkedin", 3}}}),
              "Choose an open idea and one or more supported platforms.");
    EXPECT_TRUE(backEnd.calls().isEmpty());

    backEnd.answer({{"text", "Small releases win."}});
    // The x_format argument does no harm when X is not among the platforms.
    const QJsonObject picked = ok("pick_idea", {{"idea_id", open.id()}, {"platforms", QJsonArray{"linkedin"}},
                                                {"x_format", "thread"}});
    ASSERT_EQ(backEnd.calls().size(), 1);
    EXPECT_TRUE(backEnd.calls().first().instructions.startsWith("Develop this approved idea into a finished LinkedIn post"));
    const QJsonArray versions = picked.value("versions").toArray();
    ASSERT_EQ(versions.size(), 1);
    const WorkspaceRecord post = stored(versions.first().toObject().value("id").toString());
    EXPECT_EQ(post["platform"], "linkedin");
    EXPECT_EQ(post["content"], "Small releases win.");
    EXPECT_EQ(post["ideaId"], open.id());
    // The idea maps each platform to the id of its draft, while the draft points back through
    // ideaId. The answer and the stored record must agree on this.
    EXPECT_EQ(picked.value("idea").toObject().value("versions"), (QJsonObject{{"linkedin", post.id()}}));
    EXPECT_EQ(stored(open.id()).fields.value("versions"), (QJsonObject{{"linkedin", post.id()}}));
}

TEST_F(AgentWritingTools, PickIdeaWorksOnAnOversizedStoredIdea)
{
    // Agents can no longer store an idea this long, but an older file or another writer can. Each
    // text is written into the file by hand and picked for X (which looks for the idea's links) and
    // LinkedIn. What picking one costs beside a pass over its text is bench/pick_idea.cpp's figure.
    const auto repeated = [](const QString& piece) {
        // Whole pieces are added until the text has at least 300,000 characters, so it may run
        // over by less than one piece. The two-character piece "b." gives exactly 300,000.
        QString text;
        while (text.size() < 300'000)
            text += piece;
        return text;
    };
    // Each text is far beyond the 2,000 characters an idea may have and is shaped to make link or
    // markup scanning work hard, for example with a long run of characters that might belong to an
    // address.
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"prose with links", repeated("Harbour notes (see example.com/a_b) and a@b.co, 1,234.5 boats; ")},
        {"percent signs before @a", QString(300'000, u'%') + "@a"},
        {"dot-ended labels after @", "a@" + repeated("b.")},
        {"markdown", repeated("Harbour **notes**\n\n- [link](https://a.co/x) `code`\n> quote\n")},
    };
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The idea is first stored the normal way with a short text, because the long one would be
        // refused; the SQL below then replaces only the text inside its payload.
        const WorkspaceRecord open = idea("Short for now");
        sqlite3_stmt* update = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(other, "UPDATE records SET payload = json_set(payload, '$.text', ?1) WHERE id = ?2",
                                     -1, &update, nullptr),
                  SQLITE_OK);
        // SQLite is given lengths in bytes, so the texts are turned into UTF-8 first.
        // SQLITE_TRANSIENT makes it take its own copies.
        const QByteArray textBytes = c.text.toUtf8();
        const QByteArray idBytes = open.id().toUtf8();
        sqlite3_bind_text(update, 1, textBytes.constData(), int(textBytes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, idBytes.constData(), int(idBytes.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(update), SQLITE_DONE);
        // The finished statement is released before the tool runs, so this connection keeps
        // nothing open on the database that the server has to write to.
        sqlite3_finalize(update);
        // Exactly one row must have changed; with none, the test would go on with the short text
        // and prove nothing.
        EXPECT_EQ(sqlite3_changes(other), 1);

        // Two answers are queued because each platform takes a model call of its own.
        backEnd.answer({{"text", "Small boats, small harbour."}});
        backEnd.answer({{"text", "Small boats win."}});
        const QJsonObject picked = ok("pick_idea", {{"idea_id", open.id()}, {"platforms", QJsonArray{"linkedin", "x"}}});
        const QJsonArray versions = picked.value("versions").toArray();
        EXPECT_EQ(versions.size(), 2);
        // Each draft belongs to the idea, and the idea keeps every word of its text.
        for (const QJsonValue& version : versions)
            EXPECT_EQ(stored(version.toObject().value("id").toString())["ideaId"], open.id());
        const WorkspaceRecord after = stored(open.id());
        // QJsonObject keeps its keys sorted, so linkedin comes first whatever order the drafts
        // were made in.
        EXPECT_EQ(after.fields.value("versions").toObject().keys(), QStringList({"linkedin", "x"}));
        EXPECT_EQ(after["text"], c.text);
    }
    sqlite3_close(other);
}

// Most cases go one past a limit, such as 2,001 characters where 2,000 are allowed, so a limit
// that is off by one shows up. The others use a text with a null character, which is refused at
// any length.
TEST_F(AgentWritingTools, EveryStoredTextHasItsKindsLimit)
{
    const WorkspaceRecord open = idea("Harbour");
    const WorkspaceRecord post = add("draft", {{"platform", "linkedin"}, {"content", "Harbour"}});
    // Seven letters and a null character make eight in all, well inside every limit, so only the
    // null can cause the refusal.
    const QString nul = QString("Harbour").append(QChar(0));
    // This name hides the fixture's idea() from here to the end of the test, so the idea has to be
    // made above.
    const QString idea = "Enter up to 2,000 characters for an open idea.";
    const QString draft = "Use up to 200 characters for the title and 40,000 for the draft.";
    const QString context = "Choose a project and enter a short title and public-safe summary.";
    const struct {
        const char* tool;
        QJsonObject arguments;
        QString sentence;
    } cases[] = {
        {"save_idea", {{"title", "Harbour"}, {"text", QString(2001, u'a')}},
         "Supply an idea title up to 140 characters and text up to 2,000 characters."},
        {"edit_idea", {{"idea_id", open.id()}, {"text", QString(2001, u'a')}}, idea},
        {"save_draft", {{"platform", "linkedin"}, {"content", "Harbour"}, {"title", QString(201, u'a')}},
         "Choose a supported draft format and a title up to 200 characters."},
        {"save_x_thread", {{"title", QString(201, u'a')}, {"posts", QJsonArray{"One", "Two"}}}, draft},
        {"edit_draft", {{"draft_id", post.id()}, {"title", QString(201, u'a')}}, draft},
        {"save_script", {{"title", QString(301, u'a')}}, "Shorten the title to 300 characters or less."},
        {"save_script", {{"title", "Harbour"}, {"source_content_id", QString(129, u'a')}},
         "Use a source_content_id up to 128 characters."},
        {"save_article", {{"title", "Harbour"}, {"source_content_id", nul}}, "Use a source_content_id up to 128 characters."},
        {"save_newsletter", {{"subtitle", QString(1001, u'a')}}, "Shorten the subtitle to 1,000 characters or less."},
        {"submit_context", {{"title", "Harbour"}, {"summary", QString(5001, u'a')}}, context},
        {"submit_context", {{"title", nul}, {"summary", "Boats"}}, context},
        {"submit_context", {{"title", "Harbour"}, {"summary", "Boats"}, {"origin", nul}}, context},
        {"suggest_personal_profile", {{"voice", QString(2001, u'a')}}, "Profile field voice must use up to 2000 characters."},
        {"write_post", {{"platform", "linkedin"}, {"idea", "Harbour"}, {"tone", QString(101, u'a')}},
         "Choose a supported platform and format and enter a writing brief."},
        {"write_reply", {{"post_text", QString(40'001, u'a')}, {"angle", "Agree"}}, "Enter the X post you are replying to."},
        {"write_reply", {{"post_text", nul}, {"angle", "Agree"}}, "Enter the X post you are replying to."},
        {"write_reply", {{"post_text", "Boats"}, {"post_url", QString("https://x.com/a/status/1?").append(QString(2048, u'a'))}},
         "Enter a valid X post link."},
        {"rewrite_with_notes", {{"target", "idea"}, {"id", open.id()}, {"notes", QString(4001, u'a')}},
         "Choose an editable idea or post and enter revision notes."},
    };
    const qsizetype before = workspace->records().size();
    for (const auto& c : cases) {
        // The arguments are cut to 80 bytes in the trace, since some of them run to thousands of
        // characters.
        SCOPED_TRACE(c.tool + (" " + QJsonDocument(c.arguments).toJson(QJsonDocument::Compact).left(80).toStdString()));
        EXPECT_EQ(refusal(c.tool, c.arguments), c.sentence);
    }
    // The total over all kinds is compared, because the tools in the table store many different
    // kinds of record.
    EXPECT_EQ(workspace->records().size(), before);
    EXPECT_EQ(stored(open.id())["text"], "Harbour");
    EXPECT_TRUE(backEnd.calls().isEmpty());
}

TEST_F(AgentWritingTools, ChatModeOffersNoneOfThem)
{
    agents::AgentServerSetup chat;
    chat.chatProjectID = projectID;
    // The chat server gets a working model too, so the refusals can only come from its mode and
    // not from a missing back end.
    chat.writingModel = model();
    // The mode follows from the setup, so the server has to be started again with the chat setup
    // before the calls below.
    restart(chat);
    const WorkspaceRecord open = idea("Harbour");
    for (const char* name : {"write_post", "write_reply", "rewrite_with_notes", "make_image", "attach_image",
                             "refresh_ideas", "pick_idea"}) {
        // The answer is the one given for a name that does not exist, so an agent in a chat does
        // not learn that the tool is there in another mode. One set of arguments serves all the
        // names, since the name is refused before they matter.
        EXPECT_EQ(refusal(name, {{"idea_id", open.id()}, {"platform", "x"}, {"idea", "Brief"}}),
                  QString("Unknown tool: ") + name);
    }
    EXPECT_TRUE(backEnd.calls().isEmpty());
    EXPECT_TRUE(images->requests.isEmpty());
}

} // namespace
} // namespace quillmere::test
