// The built program as an agent starts it (quillmere --mcp), publishing to X and LinkedIn played by
// TLS fakes on 127.0.0.1 that record every request: the connections come from the test keyring,
// the hosts and the fakes' test authority from the endpoints file. post_now of a draft, publish_now
// with a request key and an image, its repeats, a post whose connection drops after the service
// took it, and publish_article of an X article.

#include "accounts/ManagedSocialAccount.h"
#include "base/Json.h"
#include "platform/secrets/SecretStore.h"
#include "platform/http/HttpClient.h"
#include "platform/http/ServiceEndpoints.h"
#include "platform/jobs/JobClock.h"
#include "publishing/PublisherFactory.h"
#include "publishing/PublishingQueue.h"
#include "publishing/SocialPublisher.h"
#include "support/DraftFixture.h"
#include "support/SocialEndToEnd.h"
#include "support/TestImages.h"
#include "support/fakes/FakeLinkedInService.h"
#include "support/fakes/FakeXService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

using namespace quillmere;

namespace {

// SetUp registers this path on linkedInSite, the fake that takes the image bytes; the other
// LinkedIn answers come from linkedIn.
const QString uploadPath = QStringLiteral("/dms-uploads/sp/v2/D4E10AQF7mYbnR0fZQg/uploaded-image/0");

// One tool answer as run() reads it from an output line. A field absent from the line keeps its
// empty form: a line with no result object gives isError false, an empty text and an empty
// content, so isError alone does not prove that a call worked.
struct Called {
    bool isError = false;
    QString text;
    QJsonObject content;
};

// The fakes, the temporary folder and the workspace belong to one fixture object, and GoogleTest
// builds a new one for each TEST_F. Request counts therefore start at zero for each test but add
// up across the case methods that a single test calls.
class PublishingEndToEnd : public test::DraftFixture {
protected:
    test::FakeXService x{true};
    test::FakeLinkedInService linkedIn{true};
    test::FakeLinkedInWebsite linkedInSite{true};
    test::TempFolder files;
    KeyringSecretStore keyring;
    // Path of the endpoints file. Child processes get it through their environment, and the
    // in-process window client reads the same file, so both sides reach the same fakes.
    QString endpoints;

    void SetUp() override
    {
        DraftFixture::SetUp();
        // Both settings go into the workspace before any child starts, because the child opens
        // this same folder and reads its permissions there.
        workspace->set(QStringLiteral("mcpEnabled"), true);
        workspace->set(QStringLiteral("mcpAllowPosting"), true);
        // GTEST_SKIP returns from SetUp at once, so no answers are registered and the test body
        // does not run. TearDown still does, so it has to cope with accounts that were not stored.
        if (!test::storeEndToEndAccounts(keyring))
            GTEST_SKIP() << "no keyring answers outside scripts/run-tests.sh";

        // These are the default answers, in which each publish succeeds. A case that needs a
        // failure or a rate limit lays its own answer over them in its body.
        x.answerPosts({{QStringLiteral("tweets-created.json"), 201}});
        x.answer("POST", QStringLiteral("/2/media/upload"), QStringLiteral("media-upload.json"));
        linkedIn.answerImageUpload(QStringLiteral("images-initialize.json"));
        linkedInSite.answerImageBytes(uploadPath);
        linkedIn.answerPost(QStringLiteral("posts-created.json"), 201, "urn:li:share:7405837012345678901");

        // Written last, from fakes that already exist as members. The fatal assertion keeps the
        // test body from running when the file could not be written, since a child would then have
        // no fakes to talk to.
        endpoints = files.file(QStringLiteral("endpoints.json"));
        ASSERT_TRUE(test::writeEndpoints(endpoints, {&x, &linkedIn, &linkedInSite}));
    }

    void TearDown() override
    {
        // The keyring outlives the fixture, unlike the temporary files, so the accounts must be
        // taken out by hand or the next test would find them.
        test::removeEndToEndAccounts(keyring);
        DraftFixture::TearDown();
    }

    // The input line of one tool call.
    static QByteArray callLine(int id, const QString& name, const QJsonObject& arguments)
    {
        // Messages on standard input are separated by line ends: one JSON object, then the newline
        // that marks it as complete.
        return json::write(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                       {QStringLiteral("id"), id},
                                       {QStringLiteral("method"), QStringLiteral("tools/call")},
                                       {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), name},
                                                                              {QStringLiteral("arguments"), arguments}}}})
            + "\n";
    }

    // Starts the program as an agent does, on this workspace and the fakes.
    void startServer(QProcess& program) const
    {
        // setProcessEnvironment replaces the child's whole environment, so it starts from a copy
        // of this process's. With only the two variables below, the child would lose whatever else
        // the session passes on.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLMERE_NATIVE_WORKSPACE"), folder.path());
        env.insert(QStringLiteral("QUILLMERE_ENDPOINTS"), endpoints);
        program.setProcessEnvironment(env);
        program.start(test::programPath(), {QStringLiteral("--mcp")});
        EXPECT_TRUE(program.waitForStarted(10000));
    }

    // Runs the program once with these tool calls on its input; the answer of each.
    QList<Called> run(const QList<std::pair<QString, QJsonObject>>& calls)
    {
        // The calls are numbered from 1 and joined into one block of input, so a single child
        // handles them all and later calls meet the state the earlier ones left.
        QByteArray input;
        int id = 0;
        for (const auto& [name, arguments] : calls)
            input += callLine(++id, name, arguments);
        QProcess program;
        startServer(program);
        program.write(input);
        // Closing takes effect once the buffered input has been written. The child then sees the
        // end of its input, which is its signal to finish; without it waitForFinished would run to
        // its limit.
        program.closeWriteChannel();
        // After two minutes the child is killed, and the second wait lets it end before the
        // QProcess is destroyed. Whatever it had printed is still parsed, so a hang shows up below
        // as too few answers.
        if (!program.waitForFinished(120000)) {
            program.kill();
            program.waitForFinished();
        }
        // Answers are matched to calls by position, not by id: answers[2] is taken as the reply to
        // the third call.
        QList<Called> answers;
        const QByteArray err = program.readAllStandardError();
        // Output ending in a newline splits into one empty piece at the end, which the check below
        // drops. For example, two answers give three pieces and two entries.
        for (const QByteArray& line : program.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            // A line that does not parse, or has no result, still becomes an entry with empty
            // fields, so the positions of the answers after it do not shift.
            const QJsonObject result = json::parseObject(line).value_or(QJsonObject()).value(QStringLiteral("result")).toObject();
            answers << Called{result.value(QStringLiteral("isError")).toBool(),
                              result.value(QStringLiteral("content")).toArray().first().toObject().value(QStringLiteral("text")).toString(),
                              result.value(QStringLiteral("structuredContent")).toObject()};
        }
        // A fatal assertion cannot be used in a function that returns a value, so this one only
        // records the failure, with the child's error output. That is why callers assert the size
        // again before they index the list.
        EXPECT_EQ(answers.size(), calls.size()) << err.constData();
        // The child changed the workspace from another process. Reloading brings this process's
        // copy up to date before a case looks at the records.
        workspace->reload();
        return answers;
    }

    // Writes a 48 by 48 PNG of one colour into the temporary folder. The QFile closes as the
    // function returns, so the bytes are on disk before a child is given the path.
    QString image(const QString& name, QColor fill)
    {
        const QString path = files.file(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::pngBytes({48, 48}, fill));
        return path;
    }

    // Running totals of what arrived at the fake, including posts that were answered with an error
    // or not at all. They are what proves that a repeat sent nothing.
    int xPosts() const { return count(x.requests(), QStringLiteral("/2/tweets")); }
    int linkedInPosts() const { return count(linkedIn.requests(), QStringLiteral("/rest/posts")); }
    static int count(const std::vector<test::RecordedRequest>& requests, const QString& path)
    {
        return int(std::count_if(requests.begin(), requests.end(),
                                 [&](const test::RecordedRequest& r) { return r.method == "POST" && r.path == path; }));
    }

    // The cases share the session's keyring, so they run one after another in one test.
    void postNowPublishesASavedXDraft();
    void publishNowPostsOnceForEachRequestKeyAndRefusesOtherCopyUnderIt();
    void aConnectionLostAfterTheServiceTookThePostLeavesItUncertainAndARepeatPostsNothing();
    void publishArticlePublishesTheArticleOnceWhenTheAgentReadTheCurrentOne();

    // Indexes the results of a publish_now answer by platform. A platform that is absent reads as
    // an empty object, whose status is then undefined and fails the comparison; of two entries for
    // one platform the later would win.
    static QMap<QString, QJsonObject> byPlatform(const Called& answer)
    {
        QMap<QString, QJsonObject> found;
        for (const QJsonValue& entry : answer.content.value(QStringLiteral("results")).toArray())
            found.insert(entry.toObject().value(QStringLiteral("platform")).toString(), entry.toObject());
        return found;
    }
};

void PublishingEndToEnd::postNowPublishesASavedXDraft()
{
    const WorkspaceRecord draft = postDraft({{"content", "The harbour opened today."}});
    const QList<Called> answers = run({{QStringLiteral("post_now"), {{QStringLiteral("draft_id"), draft.id()}}}});
    ASSERT_EQ(answers.size(), 1);
    ASSERT_FALSE(answers[0].isError) << answers[0].text.toStdString();
    EXPECT_EQ(answers[0].content.value(QStringLiteral("receipt")).toObject().value(QStringLiteral("status")), QStringLiteral("published"));
    ASSERT_EQ(xPosts(), 1);
    // The child has ended, so the last recorded request is the final one it sent to X. Its token
    // shows that the child signed in with the test connection and not some other account.
    EXPECT_EQ(x.requests().back().header("authorization"), "Bearer x-token");
    EXPECT_EQ(linkedInPosts(), 0);
    // run() has reloaded the workspace, so this reads the status the child saved and not the one
    // the draft was created with.
    EXPECT_EQ(stored(draft.id()).scheduleStatus(), QStringLiteral("posted"));
}

void PublishingEndToEnd::publishNowPostsOnceForEachRequestKeyAndRefusesOtherCopyUnderIt()
{
    const QString first = image(QStringLiteral("first.png"), Qt::darkGreen);
    const QString other = image(QStringLiteral("other.png"), Qt::darkRed);
    const QJsonArray both{QStringLiteral("x"), QStringLiteral("linkedin")};
    const QJsonObject request{{QStringLiteral("content"), QStringLiteral("The harbour opened today.")},
                              {QStringLiteral("platforms"), both},
                              {QStringLiteral("image_path"), first},
                              {QStringLiteral("request_key"), QStringLiteral("harbour-opening")}};
    // Only image_path differs from the first request, and the two files differ in colour, so both
    // the path and the bytes change while key, text and platforms stay the same.
    QJsonObject otherImage = request;
    otherImage.insert(QStringLiteral("image_path"), other);
    // This copy keeps the image but changes the key, the text and the platforms, so it counts as a
    // new request and must go out to LinkedIn alone.
    QJsonObject longKey = request;
    longKey.insert(QStringLiteral("platforms"), QJsonArray{QStringLiteral("linkedin")});
    longKey.insert(QStringLiteral("content"), QStringLiteral("The lighthouse is lit again."));
    longKey.insert(QStringLiteral("request_key"), QString(120, u'k'));

    // The order matters: the first call sets up the key, and the second and third test it, so they
    // have to reach the same workspace after it.
    const QList<Called> answers = run({{QStringLiteral("publish_now"), request},
                                       {QStringLiteral("publish_now"), request},
                                       {QStringLiteral("publish_now"), otherImage},
                                       {QStringLiteral("publish_now"), longKey}});
    ASSERT_EQ(answers.size(), 4);
    ASSERT_FALSE(answers[0].isError) << answers[0].text.toStdString();
    const auto published = byPlatform(answers[0]);
    EXPECT_EQ(published.value("x").value("status"), QStringLiteral("published"));
    EXPECT_EQ(published.value("linkedin").value("status"), QStringLiteral("published"));

    // The repeat posts nothing and reports the same publications, counted as published.
    ASSERT_FALSE(answers[1].isError) << answers[1].text.toStdString();
    EXPECT_EQ(answers[0].content.value(QStringLiteral("published")), 2);
    EXPECT_EQ(answers[1].content.value(QStringLiteral("published")), 2);
    const auto repeated = byPlatform(answers[1]);
    for (const QString& platform : {QStringLiteral("x"), QStringLiteral("linkedin")}) {
        EXPECT_EQ(repeated.value(platform).value("publication_id"), published.value(platform).value("publication_id"));
        // Two missing ids would compare equal above, so the id also has to be non-empty for that
        // match to mean anything.
        EXPECT_FALSE(published.value(platform).value("publication_id").toString().isEmpty());
    }

    // The same key and text with another picture is refused on both platforms.
    EXPECT_TRUE(answers[2].isError);
    EXPECT_TRUE(answers[2].text.contains(QStringLiteral("X: This request_key was used for different copy.")))
        << answers[2].text.toStdString();
    EXPECT_TRUE(answers[2].text.contains(QStringLiteral("LinkedIn: This request_key was used for different copy.")))
        << answers[2].text.toStdString();

    // A key of 120 units still fits once the platform is added to it.
    ASSERT_FALSE(answers[3].isError) << answers[3].text.toStdString();
    EXPECT_EQ(byPlatform(answers[3]).value("linkedin").value("status"), QStringLiteral("published"));

    // The total includes the post from postNowPublishesASavedXDraft, so this case must run after
    // it. The repeat, the refused picture and the LinkedIn-only request add nothing for X.
    EXPECT_EQ(xPosts(), 2) << "one for post_now, one for the request key";
    // One from the first request and one from the long key. The repeat and the refused picture add
    // none.
    EXPECT_EQ(linkedInPosts(), 2);
}

void PublishingEndToEnd::aConnectionLostAfterTheServiceTookThePostLeavesItUncertainAndARepeatPostsNothing()
{
    // The fake records the post and then closes the connection without an answer, so the program
    // cannot know whether X accepted it.
    x.failNext("POST", QStringLiteral("/2/tweets"), test::Fault::dropConnection);
    const QJsonObject request{{QStringLiteral("content"), QStringLiteral("The harbour opened today.")},
                              {QStringLiteral("platforms"), QJsonArray{QStringLiteral("x")}},
                              {QStringLiteral("request_key"), QStringLiteral("harbour-dropped")}};
    // The text equals that of the earlier cases, but the key is new, so the first call does send.
    // The second carries the same key and must find the unsettled publication.
    const QList<Called> answers = run({{QStringLiteral("publish_now"), request}, {QStringLiteral("publish_now"), request}});
    ASSERT_EQ(answers.size(), 2);
    EXPECT_TRUE(answers[0].isError);
    EXPECT_EQ(answers[0].text, QStringLiteral("Nothing was published. X: The connection ended during publishing. Check the "
                                              "account before trying again."));
    // The repeat is a report, not a failure: isError is false and the status tells the agent that
    // the outcome is unknown.
    ASSERT_FALSE(answers[1].isError) << answers[1].text.toStdString();
    const QJsonObject repeat = byPlatform(answers[1]).value(QStringLiteral("x"));
    EXPECT_EQ(repeat.value(QStringLiteral("status")), QStringLiteral("uncertain"));
    // Two posts from the earlier cases plus the dropped one. A resend by the second call would
    // make it 4.
    EXPECT_EQ(xPosts(), 3) << "the post the service took is never sent again";
}

void PublishingEndToEnd::publishArticlePublishesTheArticleOnceWhenTheAgentReadTheCurrentOne()
{
    x.answerArticleDraft();
    x.answerArticlePublish();
    const WorkspaceRecord article = put(QStringLiteral("article"), {{"title", "The harbour"},
                                                                    {"body", "# Harbour\n\nThe pier **reopened** today."},
                                                                    {"platform", "x"},
                                                                    {"state", "draft"}},
                                        projectID);
    // The revision the agent must quote is the article's updatedAt as saved, read before any child
    // touches it.
    const QString revision = article[QStringLiteral("updatedAt")];
    const QJsonObject stale{{QStringLiteral("article_id"), article.id()},
                            {QStringLiteral("expected_updated_at"), QStringLiteral("2020-01-01T00:00:00.000Z")}};
    // The blanks around the revision are deliberate: the call has to succeed with them, so they
    // must not count as part of the value.
    const QJsonObject current{{QStringLiteral("article_id"), article.id()},
                              {QStringLiteral("expected_updated_at"), QString(QStringLiteral("  ") + revision + QStringLiteral(" "))}};
    // The stale call goes first, while the article is still unpublished, so only its date can be
    // the reason for the refusal. The third repeats the second word for word and is refused for
    // the article's state, as its different message shows.
    const QList<Called> answers = run({{QStringLiteral("publish_article"), stale},
                                       {QStringLiteral("publish_article"), current},
                                       {QStringLiteral("publish_article"), current}});
    ASSERT_EQ(answers.size(), 3);
    EXPECT_TRUE(answers[0].isError);
    EXPECT_EQ(answers[0].text, QStringLiteral("Read the current article and enable immediate agent posting before publishing."));
    ASSERT_FALSE(answers[1].isError) << answers[1].text.toStdString();
    EXPECT_EQ(answers[1].content.value(QStringLiteral("status")), QStringLiteral("published"));
    EXPECT_EQ(answers[1].content.value(QStringLiteral("remoteArticleId")), test::FakeXService::articleDraftID);
    EXPECT_TRUE(answers[2].isError) << "a published article is not published again";
    EXPECT_EQ(answers[2].text,
              QStringLiteral("Choose an unpublished X article. Check any previous publishing attempt before retrying."));

    // Publishing an article takes two requests, one to create the draft and one to publish it. One
    // of each means neither refused call got as far as X.
    EXPECT_EQ(count(x.requests(), QStringLiteral("/2/articles/draft")), 1);
    EXPECT_EQ(count(x.requests(), QStringLiteral("/2/articles/%1/publish").arg(test::FakeXService::articleDraftID)), 1);
    const WorkspaceRecord after = stored(article.id());
    EXPECT_EQ(after[QStringLiteral("state")], QStringLiteral("published"));
    // The saved link is built on the id of the post that announces the article, not on the draft
    // id checked above.
    EXPECT_TRUE(after[QStringLiteral("articleURL")].endsWith(QStringLiteral("/i/web/status/") + test::FakeXService::articlePostID));
}

// The window and an agent server publish to one X account by turns. Each honours the pause the
// other's last post left in the workspace: the spacing after a post, the wait a 429 asked for.
TEST_F(PublishingEndToEnd, TheWindowAndAnAgentServerHonourEachOthersPauseOnALane)
{
    QFile createdFile(QDir(qEnvironmentVariable("QUILLMERE_TEST_DATA")).filePath(QStringLiteral("x/tweets-created.json")));
    ASSERT_TRUE(createdFile.open(QIODevice::ReadOnly));
    const QByteArray created = createdFile.readAll();
    // Posts 1 and 4 meet a rate limit asking for 4 seconds; the others go out.
    auto arrived = std::make_shared<std::atomic<int>>(0);
    // Replaces the answer from SetUp for this test. The counter is shared by pointer because the
    // handler keeps its own copy, and it is atomic in case requests are served on another thread.
    x.on("POST", QStringLiteral("/2/tweets"), [arrived, created](const test::RecordedRequest&) {
        // The increment comes first, so the first post has index 1.
        const int index = ++*arrived;
        if (index == 1 || index == 4)
            return test::answer(429, R"({"title":"Too Many Requests"})", {{"Retry-After", "4"}});
        return test::answer(201, created);
    });

    HttpClient http(ServiceEndpoints::fromFile(endpoints));
    // This queue lives in the test process, and each child has its own in its own memory. A pause
    // can therefore pass between the two sides only through the workspace.
    publishing::PublishingQueue lanes(KeyGate(std::make_shared<SteadyJobClock>()));
    const publishing::PublisherFactory window({.http = &http, .secrets = &keyring, .queue = &lanes});
    // Plays the window: saves a draft, has it reviewed, then hands the resulting plan to publish.
    // The call returns only when publishing has ended, and its limit of 60 seconds leaves room for
    // the pause.
    const auto windowPosts = [&](const QString& text) {
        const WorkspaceRecord draft = postDraft({{"content", text}});
        const std::shared_ptr<publishing::SocialPublisher> publisher = window.make(*workspace);
        // A post that meets the rate limit may end in an exception. It is dropped because this
        // test judges arrival times; a post that was never sent is caught by the count of five
        // below.
        try {
            SocialPublishPlan plan = test::await(publisher->review(draft, {}));
            test::await(publisher->publish(std::move(plan), false, false), 60000);
        } catch (const std::exception&) {
        }
    };
    // Starts a fresh child for each post and returns after it has exited, so turns never overlap,
    // and run() reloads the workspace for the window's next turn. Each call needs its own key, or
    // it would be taken as a repeat and send nothing.
    const auto agentPosts = [&](const QString& text, const QString& key) {
        run({{QStringLiteral("publish_now"), QJsonObject{{QStringLiteral("content"), text},
                                                         {QStringLiteral("platforms"), QJsonArray{QStringLiteral("x")}},
                                                         {QStringLiteral("request_key"), key}}}});
    };

    // With the answers above, post 1 (window) gets a 429, posts 2 (agent) and 3 (window) go out,
    // post 4 (agent) gets a 429 and post 5 (window) goes out. Each kind of pause is thus handed
    // over once in each direction.
    windowPosts(QStringLiteral("One."));
    agentPosts(QStringLiteral("Two."), QStringLiteral("two"));
    windowPosts(QStringLiteral("Three."));
    agentPosts(QStringLiteral("Four."), QStringLiteral("four"));
    windowPosts(QStringLiteral("Five."));

    // Arrival times come from the steady clock, so a change of the system time during the test
    // cannot distort the gaps.
    std::vector<std::chrono::steady_clock::time_point> posts;
    for (const test::RecordedRequest& request : x.requests())
        if (request.method == "POST" && request.path == QStringLiteral("/2/tweets"))
            posts.push_back(request.arrived);
    ASSERT_EQ(posts.size(), 5u);
    // Milliseconds between a post and the one before it, counted from zero: apart(1) is the gap
    // between posts 1 and 2. The argument must be at least 1.
    const auto apart = [&](size_t later) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(posts[later] - posts[later - 1]).count();
    };
    // Only lower bounds are checked, since starting a child adds time of its own. The gaps after a
    // 429 must reach the 4 seconds it asked for, the others the 3 seconds of spacing.
    EXPECT_GE(apart(1), 4000) << "the agent server waited out the window's rate limit";
    EXPECT_GE(apart(2), 3000) << "the window kept the spacing after the agent server's post";
    EXPECT_GE(apart(3), 3000) << "the agent server kept the spacing after the window's post";
    EXPECT_GE(apart(4), 4000) << "the window waited out the agent server's rate limit";
}

// An agent server killed while its post is on the wire leaves the publication "publishing"; the
// next agent server settles it as uncertain on its first call, with no window open, and the same
// request then reports it instead of sending it again.
TEST_F(PublishingEndToEnd, AnAgentServerKilledMidPublishIsSettledByTheNextOne)
{
    // The fake takes the post but never replies, which holds the child in the middle of publishing
    // until it is killed.
    x.failNext("POST", QStringLiteral("/2/tweets"), test::Fault::noAnswer);
    const QJsonObject request{{QStringLiteral("content"), QStringLiteral("The harbour opened today.")},
                              {QStringLiteral("platforms"), QJsonArray{QStringLiteral("x")}},
                              {QStringLiteral("request_key"), QStringLiteral("harbour-killed")}};
    QProcess killed;
    // run() cannot be used here, because it closes the input and waits for the program to end by
    // itself.
    startServer(killed);
    killed.write(callLine(1, QStringLiteral("publish_now"), request));
    // Killing only after the fake has recorded the post ensures that it was really sent. An
    // earlier kill would leave a different state to settle.
    ASSERT_TRUE(test::waitUntil([&] { return xPosts() == 1; }, 30000)) << "the post reached X";
    killed.kill();
    // The process must be gone before the workspace is read, and the reload is done by hand
    // because run() was not involved.
    killed.waitForFinished();
    workspace->reload();
    // Counts the publications still marked as publishing. It asks the workspace for its records at
    // each call, so the same lambda shows the state before and after the second server.
    const auto publishing = [&] {
        const QList<WorkspaceRecord>& records = workspace->records();
        return std::count_if(records.begin(), records.end(), [](const WorkspaceRecord& record) {
            return record.kind == QLatin1String("publication") && record.publicationStatus() == PublicationStatus::publishing;
        });
    };
    ASSERT_EQ(publishing(), 1) << "the killed server left its publication open";

    // The same request with the same key, so the new server has to connect it with the publication
    // the killed one left behind.
    const QList<Called> answers = run({{QStringLiteral("publish_now"), request}});
    ASSERT_EQ(answers.size(), 1);
    ASSERT_FALSE(answers[0].isError) << answers[0].text.toStdString();
    EXPECT_EQ(byPlatform(answers[0]).value(QStringLiteral("x")).value(QStringLiteral("status")), QStringLiteral("uncertain"));
    // An uncertain post is not counted as published, in contrast to the repeat of a post that is
    // known to have gone out.
    EXPECT_EQ(answers[0].content.value(QStringLiteral("published")), 0);
    EXPECT_EQ(publishing(), 0);
    EXPECT_EQ(xPosts(), 1) << "the post that may have gone out is not sent again";
}

// The order of the cases is fixed, because their expected totals for X build on each other: 1,
// then 2, then 3. A fatal assertion leaves only its own case, so the later ones still run and may
// then fail on their counts too. Each trace ends with its block and names the case in the failure
// output.
TEST_F(PublishingEndToEnd, TheAgentToolsPublishEachPostOnceThroughTheBuiltProgram)
{
    {
        SCOPED_TRACE("post_now");
        postNowPublishesASavedXDraft();
    }
    {
        SCOPED_TRACE("publish_now with a request key");
        publishNowPostsOnceForEachRequestKeyAndRefusesOtherCopyUnderIt();
    }
    {
        SCOPED_TRACE("a dropped connection");
        aConnectionLostAfterTheServiceTookThePostLeavesItUncertainAndARepeatPostsNothing();
    }
    {
        SCOPED_TRACE("publish_article");
        publishArticlePublishesTheArticleOnceWhenTheAgentReadTheCurrentOne();
    }
}

} // namespace
