/*
 * Drives publishXPosts against a fake X service and a workspace file, then checks both the
 * requests sent and the record kept. Each attempt opens or resumes a publication record, rebuilds
 * its steps from the stored JSON and runs the posting step with them. A step marks a confirmed
 * post, so a resumed attempt starts after the last one and replies to its id. To resume after a
 * failure, a test must first call recordPartial, which stores the outcome and refreshes the plan's
 * revision, and then attempt again with the same plan.
 */
#include "publishing/PublishSteps.h"
#include "publishing/WorkspacePublications.h"
#include "support/DraftFixture.h"
#include "support/TestImages.h"
#include "support/fakes/FakeXService.h"

#include "platform/http/HttpClient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

using namespace quillmere;
using namespace quillmere::publishing;
using quillmere::test::errorOf;


namespace {

// Another connection holding the workspace file's write lock, as a busy peer would.
class WriteLock {
public:
    // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait until the first
    // write, and nothing is written here.
    explicit WriteLock(const QString& file)
    {
        sqlite3_open_v2(QFile::encodeName(file).constData(), &m_handle, SQLITE_OPEN_READWRITE, nullptr);
        // False when the lock couldn't be taken, so a test can tell a real block from one that
        // never happened.
        m_held = sqlite3_exec(m_handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock() { release(); }
    // A copy would roll back and close the same handle a second time.
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return m_held; }
    // Clearing the handle makes a second call do nothing, so an explicit release and the
    // destructor can both run.
    void release()
    {
        if (m_handle) {
            sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(m_handle);
            m_handle = nullptr;
        }
    }

private:
    sqlite3* m_handle = nullptr;
    bool m_held = false;
};

class XPosts : public test::DraftFixture {
protected:
    // Stores a draft first, because the plan takes its id, revision and title from the stored
    // record. More than one post makes the draft a thread.
    SocialPublishPlan planOf(const QStringList& posts)
    {
        const WorkspaceRecord item = postDraft({{"format", posts.size() > 1 ? "thread" : "post"}});
        SocialPublishPlan plan;
        plan.platform = SocialPlatform::x;
        plan.draftID = item.id();
        plan.revision = item["updatedAt"];
        plan.title = item["title"];
        plan.accountID = account.id;
        plan.accountName = account.name;
        plan.posts = posts;
        // Built from the texts alone, so equal posts give equal fingerprints: A and B give
        // "fingerprint of A|B".
        plan.fingerprint = QStringLiteral("fingerprint of ") + posts.join(QLatin1Char('|'));
        return plan;
    }

    // One attempt as the run makes it: the record opened or resumed, its steps read back, the X
    // step run. On failure the record is left as the step left it in `receipt`.
    struct Attempt {
        WorkspaceRecord receipt;
        // Handed to the posting step and read again after a throw, so it shows which posts were
        // confirmed before the failure.
        QList<PublicationStep> steps;
        QString error;
        // True when the post may have gone out although no confirmation was read; stays false for
        // a WorkspaceError, which carries no such flag.
        bool uncertain = false;
    };
    // Without a transport, requests go through the fixture's client to the fake service.
    // beforeStep lets a test change the surroundings between opening the record and sending the
    // first post.
    Attempt attempt(const SocialPublishPlan& plan, std::optional<QString> videoID = std::nullopt,
                    std::optional<SocialTransport> transport = std::nullopt,
                    const std::function<void()>& beforeStep = {})
    {
        Attempt result;
        result.receipt = beginPublication(*workspace, plan, false, false);
        // Steps are kept as JSON objects but handed over as string maps. toString() gives an empty
        // string for a value that isn't a string.
        for (const QJsonValue& step : result.receipt.fields.value("steps").toArray()) {
            PublicationStep read;
            const QJsonObject object = step.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                read.insert(it.key(), it.value().toString());
            result.steps << read;
        }
        // Must come after beginPublication, which needs to write the record; a lock taken earlier
        // would stop the attempt before any post was sent.
        if (beforeStep)
            beforeStep();
        StepInputs in{*workspace, transport.value_or(SocialTransport(client)), plan, account, result.receipt,
                      result.steps, std::move(videoID)};
        try {
            // The assignment happens only on success. After a throw, the receipt keeps what the
            // step had put in it. An exception of a type not caught below leaves attempt() and
            // fails the test.
            result.receipt = test::await(publishXPosts(in));
        } catch (const SocialRequestError& error) {
            result.error = error.message();
            result.uncertain = error.uncertain();
        } catch (const WorkspaceError& error) {
            result.error = error.message();
        }
        return result;
    }

    // What the run does with a failure it may resume from: the record keeps its steps and the
    // attempt may go on later, with a plan made again from the draft as it now stands.
    void recordPartial(WorkspaceRecord receipt, const QString& error, SocialPublishPlan& plan)
    {
        // Decided by the steps in the receipt passed in, not by the stored copy: none means
        // nothing was confirmed, and one or more means there is something to resume from.
        receipt.setText("status", receipt.fields.value("steps").toArray().isEmpty() ? "failed" : "partial");
        receipt.setText("error", error);
        updatePublication(*workspace, receipt);
        // Otherwise the plan would still carry the updatedAt read in planOf.
        plan.revision = stored(plan.draftID)["updatedAt"];
    }

    // Returns the JSON bodies of the post requests, checking method, path and token on the way.
    // `from` counts raw requests, uploads included, so it is an index into x.requests() and not
    // into the returned list.
    QList<QJsonObject> postBodies(size_t from = 0) const
    {
        QList<QJsonObject> bodies;
        const auto requests = x.requests();
        for (size_t index = from; index < requests.size(); ++index) {
            if (requests[index].path == QStringLiteral("/2/media/upload"))
                continue; // the image goes up before the post that carries it
            EXPECT_EQ(requests[index].method, "POST");
            EXPECT_EQ(requests[index].path, "/2/tweets");
            EXPECT_EQ(requests[index].header("authorization"), "Bearer x-token");
            bodies << QJsonDocument::fromJson(requests[index].body).object();
        }
        return bodies;
    }
    static QJsonObject replyTo(const QString& id) { return {{"in_reply_to_tweet_id", id}}; }

    // Declared before client, whose initialiser asks it for endpoints; members are built in
    // declaration order.
    test::FakeXService x;
    HttpClient client{x.endpoints()};
    ManagedSocialAccount account = test::fakeXAccount();
};

} // namespace

// Two lengths run on one fixture, so the second thread also shows that nothing carries over from
// the first.
TEST_F(XPosts, ThreadsGoOutPostByPostEachAnsweringThePreviousOneAndEachIsRecorded)
{
    for (const QStringList& posts : {QStringList{"One", "Two", "Three"}, QStringList{"A", "B", "C", "D"}}) {
        // Requests pile up in the fake, so this marks where the current thread starts.
        const size_t before = x.requests().size();
        // Gives each thread its own id range: three posts start at 4001, four at 5001.
        const qint64 firstID = 1000 * (posts.size() + 1) + 1;
        x.answerPosts({{"tweets-created.json"}}, firstID);
        const SocialPublishPlan plan = planOf(posts);
        const Attempt done = attempt(plan);
        ASSERT_EQ(done.error, QString());

        const QList<QJsonObject> bodies = postBodies(before);
        ASSERT_EQ(bodies.size(), posts.size());
        EXPECT_EQ(bodies[0], (QJsonObject{{"text", posts[0]}})) << "the opening post holds only its text";
        // Each reply names the id just before its own. In the first thread, index 2 answers 4001 +
        // 2 - 1 = 4002.
        for (qsizetype index = 1; index < posts.size(); ++index)
            EXPECT_EQ(bodies[index], (QJsonObject{{"text", posts[index]},
                                                  {"reply", replyTo(QString::number(firstID + index - 1))}}));

        // The local name hides the fixture's stored(), hence the this-> here and below.
        const WorkspaceRecord stored = this->stored(done.receipt.id());
        EXPECT_EQ(stored["status"], "published");
        EXPECT_FALSE(stored["publishedAt"].isEmpty());
        const QJsonArray steps = stored.fields.value("steps").toArray();
        ASSERT_EQ(steps.size(), posts.size());
        for (qsizetype index = 0; index < posts.size(); ++index) {
            const QString id = QString::number(firstID + index);
            EXPECT_EQ(steps[index]["id"], id);
            EXPECT_EQ(steps[index]["url"].toString(), "https://x.com/i/web/status/" + id);
            EXPECT_FALSE(steps[index]["at"].toString().isEmpty());
            EXPECT_FALSE(steps[index].toObject().contains("videoId"));
        }
        // Publishing also updates the draft's schedule, whose address is that of the opening post,
        // not the last one.
        EXPECT_EQ(this->stored(plan.draftID).scheduleStatus(), "posted");
        EXPECT_EQ(this->stored(plan.draftID).schedule().value("url").toString(),
                  "https://x.com/i/web/status/" + QString::number(firstID));
    }
}

TEST_F(XPosts, OnlyTheOpeningPostCarriesTheVideoOrElseTheImageAndAnswersTheRepliedPost)
{
    // With no first id given, the fake's ids start at 1001, which the reply below relies on.
    x.answerPosts({{"tweets-created.json"}});
    // A real picture, uploaded to the fake's media endpoint when the post carries no video.
    QTemporaryDir pictures;
    const QString cover = pictures.filePath(QStringLiteral("cover.png"));
    const QByteArray png = test::pngBytes();
    {
        // The inner scope closes the file, so its bytes are flushed before an attempt reads it.
        QFile file(cover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
    // Hashed from the same bytes that were written, so the plan's hash matches the picture on
    // disk.
    const QString coverHash = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
    x.answer("POST", QStringLiteral("/2/media/upload"), QStringLiteral("media-upload.json"));
    const auto uploads = [this] {
        int count = 0;
        for (const auto& request : x.requests())
            count += request.path == QStringLiteral("/2/media/upload") ? 1 : 0;
        return count;
    };
    // The plan carries an image and the attempt also passes a video, so this shows which one wins.
    SocialPublishPlan plan = planOf({"Reply", "More"});
    plan.replyID = QStringLiteral("42");
    plan.image = cover;
    plan.imageHash = coverHash;
    const Attempt withVideo = attempt(plan, QStringLiteral("777"));
    ASSERT_EQ(withVideo.error, QString());
    QList<QJsonObject> bodies = postBodies();
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0], (QJsonObject{{"text", "Reply"}, {"reply", replyTo("42")},
                                      {"media", QJsonObject{{"media_ids", QJsonArray{"777"}}}}}));
    // The second post answers the new opening post, not 42, and carries no media.
    EXPECT_EQ(bodies[1], (QJsonObject{{"text", "More"}, {"reply", replyTo("1001")}}));
    EXPECT_EQ(uploads(), 0) << "a video leaves the image alone";
    EXPECT_EQ(withVideo.steps[0].value("videoId"), "777");
    EXPECT_FALSE(withVideo.steps[1].contains("videoId"));

    // Restarts the ids at 2001, apart from those of the first attempt.
    x.answerPosts({{"tweets-created.json"}}, 2001);
    SocialPublishPlan single = planOf({"Picture"});
    single.image = cover;
    single.imageHash = coverHash;
    const Attempt withImage = attempt(single);
    ASSERT_EQ(withImage.error, QString());
    // Skips the two posts of the first attempt. The upload at index 2 is left out by postBodies,
    // so the first body is the picture post. value(0) gives an empty object if nothing was sent,
    // which fails the comparison without reading past the end.
    EXPECT_EQ(postBodies(2).value(0),
              (QJsonObject{{"text", "Picture"}, {"media", QJsonObject{{"media_ids", QJsonArray{"1880028106020515840"}}}}}));
    EXPECT_EQ(uploads(), 1);
    EXPECT_FALSE(withImage.steps[0].contains("videoId")) << "an image is no video";
}

TEST_F(XPosts, ARefusedThirdPostKeepsTwoStepsAndTheResumeSendsOnlyTheRestAnsweringStepTwo)
{
    // Answers are used in order: two confirmations, then a refusal for the third post.
    x.answerPosts({{"tweets-created.json"}, {"tweets-created.json"}, {"tweets-400.json", 400}});
    SocialPublishPlan plan = planOf({"One", "Two", "Three", "Four"});
    // The video goes only to this attempt, so the resumed one can show that it needs none.
    const Attempt first = attempt(plan, QStringLiteral("777"));
    EXPECT_EQ(first.error, "The social service returned HTTP 400.");
    EXPECT_FALSE(first.uncertain);
    EXPECT_EQ(postBodies().size(), 3);
    ASSERT_EQ(first.steps.size(), 2);
    const QJsonArray stored = this->stored(first.receipt.id()).fields.value("steps").toArray();
    ASSERT_EQ(stored.size(), 2) << "each confirmed post was stored before the next went out";
    EXPECT_EQ(stored[1]["id"], "1002");
    // Two steps are present, so the record is stored as partial.
    recordPartial(first.receipt, first.error, plan);

    // A new range tells posts sent after the resume from 1001 and 1002.
    x.answerPosts({{"tweets-created.json"}}, 3001);
    const Attempt resumed = attempt(plan);
    ASSERT_EQ(resumed.error, QString());
    // The same record is taken up again; a new one would have no steps and would start from the
    // opening post.
    EXPECT_EQ(resumed.receipt.id(), first.receipt.id());
    // Three requests came before, the refused one included, so index 3 is the first of the resumed
    // attempt.
    const QList<QJsonObject> bodies = postBodies(3);
    ASSERT_EQ(bodies.size(), 2) << "posts one and two are never sent again";
    // The reply target is read from the last stored step, because the earlier attempt's answers
    // are gone by now.
    EXPECT_EQ(bodies[0], (QJsonObject{{"text", "Three"}, {"reply", replyTo("1002")}})) << "no media on a resumed thread";
    EXPECT_EQ(bodies[1], (QJsonObject{{"text", "Four"}, {"reply", replyTo("3001")}}));
    const WorkspaceRecord done = this->stored(first.receipt.id());
    EXPECT_EQ(done["status"], "published");
    QStringList ids;
    for (const QJsonValue& step : done.fields.value("steps").toArray())
        ids << step["id"].toString();
    EXPECT_EQ(ids, (QStringList{"1001", "1002", "3001", "3002"}));
    // The video id noted by the first attempt survives a resume that passed no video.
    EXPECT_EQ(done.fields.value("steps").toArray()[0].toObject().value("videoId"), "777");
}

// A 4xx answer is a refusal, so nothing was posted and the failure is certain. A 503, or a success
// status without a usable post id, leaves open whether the post exists, so it must be marked
// uncertain.
TEST_F(XPosts, EveryFailingAnswerReachesTheRunWithItsCertaintyAndAddsNoStep)
{
    const QString unconfirmed = "X didn’t confirm a post ID. Check the account before retrying.";
    const struct {
        const char* fixture;
        int status;
        QString error;
        bool uncertain;
    } cases[]{
        {"tweets-400.json", 400, "The social service returned HTTP 400.", false},
        {"tweets-401.json", 401, "The account or requested permission was declined. Check Connections.", false},
        {"tweets-429.json", 429, "The platform reached a rate limit. Wait before retrying.", false},
        {"tweets-503.json", 503, "The social service returned HTTP 503.", true},
        {"tweets-no-data.json", 201, unconfirmed, true},
        {"tweets-letter-id.json", 201, unconfirmed, true},
        {"tweets-long-id.json", 201, unconfirmed, true},
        {"tweets-unreadable.json", 200, "The service returned an unreadable response.", true},
    };
    for (const auto& c : cases) {
        x.answerPosts({{c.fixture, c.status}});
        const Attempt failed = attempt(planOf({"Hello"}));
        EXPECT_EQ(failed.error, c.error) << c.fixture;
        EXPECT_EQ(failed.uncertain, c.uncertain) << c.fixture;
        // Checked in memory and in the workspace, since a step in either place would make a later
        // attempt treat the post as sent.
        EXPECT_TRUE(failed.steps.isEmpty()) << c.fixture;
        EXPECT_TRUE(stored(failed.receipt.id()).fields.value("steps").toArray().isEmpty()) << c.fixture;
    }
}

TEST_F(XPosts, AConnectionLostAfterTheThirdPostWentOutIsUncertain)
{
    // The third request reaches X, then the line drops before its answer arrives.
    auto sent = std::make_shared<int>(0);
    const SocialTransport::Send live = SocialTransport::live(client);
    const SocialTransport dropping([live, sent](HttpRequest request) -> QCoro::Task<HttpResponse> {
        // Sent for real first, so the fake records the third request before its answer is thrown
        // away.
        HttpResponse response = co_await live(std::move(request));
        if (++*sent == 3)
            throw std::runtime_error("the connection was reset");
        co_return response;
    });
    x.answerPosts({{"tweets-created.json"}});
    const Attempt dropped = attempt(planOf({"One", "Two", "Three", "Four"}), std::nullopt, dropping);
    // The plain runtime_error from the transport reaches the caller as a request error with its
    // own message and the uncertain flag.
    EXPECT_EQ(dropped.error, "The connection ended during publishing. Check the account before trying again.");
    EXPECT_TRUE(dropped.uncertain);
    EXPECT_EQ(postBodies().size(), 3);
    // The third post reached the service but has no step, since its id was never read; the fourth
    // was not sent.
    EXPECT_EQ(stored(dropped.receipt.id()).fields.value("steps").toArray().size(), 2);
}

TEST_F(XPosts, APostWhoseRecordCouldNotBeWrittenIsNeverSentAgain)
{
    x.answerPosts({{"tweets-created.json"}});
    SocialPublishPlan plan = planOf({"Only once"});
    // Optional, so the lock can be taken inside the callback, once the record is open, and given
    // up later in the test.
    std::optional<WriteLock> lock;
    const Attempt blocked = attempt(plan, std::nullopt, std::nullopt, [&] { lock.emplace(file()); });
    // Without the lock, the write would go through and the checks below would prove nothing.
    ASSERT_TRUE(lock && lock->held());
    // Only the presence of an error is checked, not its wording.
    EXPECT_FALSE(blocked.error.isEmpty());
    EXPECT_EQ(postBodies().size(), 1);
    ASSERT_EQ(blocked.steps.size(), 1) << "the confirmed post stays in the run's hands";
    // recordPartial reads the receipt, so the step must be there too; otherwise the record would
    // be stored as failed with no steps and the post would be sent again.
    EXPECT_EQ(blocked.receipt.fields.value("steps").toArray().size(), 1);
    // Must come before recordPartial, whose own write would meet the same lock.
    lock.reset();

    // The run records the outcome with the step it was handed.
    recordPartial(blocked.receipt, blocked.error, plan);
    // With its only post already complete, this attempt just finishes the record: the request
    // count stays at 1 and the status still becomes published.
    const Attempt again = attempt(plan);
    ASSERT_EQ(again.error, QString());
    EXPECT_EQ(postBodies().size(), 1) << "a post with a step is complete: no request";
    EXPECT_EQ(stored(again.receipt.id())["status"], "published");
    EXPECT_EQ(stored(again.receipt.id()).fields.value("steps").toArray().size(), 1);
}
