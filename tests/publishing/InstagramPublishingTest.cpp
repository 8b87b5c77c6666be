// Instagram publishing against a fake Graph API on 127.0.0.1: the container, its status, the
// publishing and the permalink, the container kept for a retry, and how each failure is told.

#include "publishing/WorkspacePublications.h"
#include "publishing/instagram/InstagramPublishing.h"

#include "support/DraftFixture.h"
#include "support/fakes/LostAnswers.h"
#include "support/fakes/FakeInstagramService.h"

#include <QFile>
#include <QJsonArray>

#include <sqlite3.h>

#include <atomic>
#include <memory>

using namespace quillmere;
using namespace std::chrono_literals;

namespace {

// These IDs have to agree with the JSON fixtures: the container and publishing answers are read
// from files, while the fakes' routes and the expected paths are built from these constants.
const QString accountID = QStringLiteral("17841400000000001");
const QString containerID = QStringLiteral("17895695668004550");
const QString mediaID = QStringLiteral("17920238422030506");

// Gives an empty body when the file can't be opened, so an unset QUILLMERE_TEST_DATA shows up as
// an unreadable answer from the fake instead of a load error here.
QByteArray fixture(const QString& name)
{
    QFile file(qEnvironmentVariable("QUILLMERE_TEST_DATA") + QStringLiteral("/instagram/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Serves both as what an attempt ended with and as what a table row expects. The defaults describe
// a failure that is certain and has no HTTP status or provider code, so such rows give just the
// sentence.
struct Failure {
    Failure(QString sentence, bool uncertain = false, std::optional<int> status = {}, std::optional<QString> providerCode = {})
        : sentence(std::move(sentence)), uncertain(uncertain), status(status), providerCode(std::move(providerCode))
    {
    }
    QString sentence;
    bool uncertain;
    std::optional<int> status;
    std::optional<QString> providerCode;
};

// Holds one reviewed plan and the one record opened for it. The receipt is shared by the attempts
// of a test: the step writes the container ID into it, so a second attempt on the same receipt is
// a retry unless the test removes that field first.
class InstagramPublishing : public test::DraftFixture {
protected:
    void SetUp() override
    {
        DraftFixture::SetUp();
        account.id = accountID;
        account.session.accessToken = QStringLiteral("ig-access-token");
        // The draft is stored first because the plan copies its ID, title and revision, the
        // revision being the draft's updatedAt.
        const WorkspaceRecord draft = postDraft({{"platform", "instagram"}});
        plan.platform = SocialPlatform::instagram;
        plan.draftID = draft.id();
        plan.revision = draft["updatedAt"];
        plan.title = draft["title"];
        plan.accountID = accountID;
        plan.accountName = QStringLiteral("ada.quill");
        // The caption holds spaces, a # and an & on purpose. An & left unescaped in a form body
        // would end the caption field early and start another one.
        plan.posts = {QStringLiteral("We shipped. #launch & more")};
        plan.publicImage = QStringLiteral("https://images.example.com/launch.jpg");
        plan.fingerprint = QStringLiteral("f1");
        // Opened last, once the plan is complete, since the record is made from the plan. The
        // steps under test then store their progress on it.
        receipt = publishing::beginPublication(*workspace, plan, false, false);
    }

    // One attempt on `receipt` through `fake`, optionally with a transport that loses the answer
    // of requests to `dropped`.
    publishing::PublicationStep publish(test::FakeInstagramService& fake, const QString& dropped = {})
    {
        HttpClient http(fake.endpoints());
        const SocialTransport live(http);
        const SocialTransport transport = test::losingAnswersTo(live, dropped);
        // A new list for each attempt, dropped on return. Tests that want the steps afterwards
        // read them from the receipt or from the stored record.
        QList<publishing::PublicationStep> steps;
        publishing::StepInputs in{*workspace, transport, plan, account, receipt, steps, std::nullopt, false};
        return test::await(publishing::publishInstagram(in, 1ms));
    }

    // Turns an attempt into a comparable value. A request error brings its uncertainty, status and
    // provider code along; a workspace error brings its sentence and leaves the rest at the
    // defaults, so it counts as certain.
    Failure failureOf(test::FakeInstagramService& fake, const QString& dropped = {})
    {
        try {
            publish(fake, dropped);
        } catch (const SocialRequestError& error) {
            return {error.errorDescription(), error.uncertain(), error.statusCode(), error.providerCode()};
        } catch (const WorkspaceError& error) {
            return {error.errorDescription()};
        }
        // An attempt that unexpectedly succeeds gives a sentence no case expects, so the
        // comparison fails and names the reason.
        return {QStringLiteral("(published)")};
    }

    // Matches the method and the exact path and keeps the order of arrival. The query is recorded
    // apart from the path, so a status question matches whatever fields it asks for.
    static std::vector<test::RecordedRequest> to(const test::FakeInstagramService& fake, const QByteArray& method,
                                                 const QString& path)
    {
        std::vector<test::RecordedRequest> matching;
        for (const test::RecordedRequest& request : fake.requests()) {
            if (request.method == method && request.path == path)
                matching.push_back(request);
        }
        return matching;
    }

    const QString mediaPath = QStringLiteral("/v25.0/%1/media").arg(accountID);
    const QString publishPath = QStringLiteral("/v25.0/%1/media_publish").arg(accountID);
    // The status is asked of the container itself, so this path has no account ID, unlike the two
    // above.
    const QString statusPath = QStringLiteral("/v25.0/") + containerID;

    ManagedSocialAccount account;
    SocialPublishPlan plan;
    WorkspaceRecord receipt;
};

TEST_F(InstagramPublishing, AnImagePostGoesThroughContainerStatusPublishAndPermalink)
{
    test::FakeInstagramService instagram;
    instagram.answerContainer(accountID, "media-container-200.json");
    // Still processing at the first question, finished at the second.
    auto asked = std::make_shared<std::atomic<int>>(0);
    // The counter is shared with the handler so it lives as long as the handler does. The first
    // call raises it to 1 and answers in progress; the second raises it to 2 and answers finished,
    // which makes exactly two status questions.
    instagram.on("GET", statusPath, [asked](const test::RecordedRequest&) {
        return test::answer(200, fixture(++*asked == 1 ? "container-status-in-progress.json" : "container-status-finished.json"));
    });
    instagram.answerPublish(accountID, "media-publish-200.json");
    instagram.answerPermalink(mediaID, "permalink-200.json");

    const publishing::PublicationStep step = publish(instagram);
    EXPECT_EQ(step.value("id"), mediaID);
    EXPECT_EQ(step.value("url"), "https://www.instagram.com/p/C7xQ2aLNd1k/");
    EXPECT_FALSE(step.value("at").isEmpty());

    const auto requests = instagram.requests();
    // One container request, two status questions, one publishing request and one permalink
    // question. The assertion stops the test here on another count, because the lines below index
    // into the list.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, mediaPath);
    // The exact body pins the encoding: a space becomes %20 and not +, # becomes %23 and & becomes
    // %26, and the image address is encoded whole so its slashes and colon stay inside the value.
    EXPECT_EQ(requests[0].body, "caption=We%20shipped.%20%23launch%20%26%20more&image_url=https%3A%2F%2Fimages.example.com%2Flaunch.jpg");
    EXPECT_EQ(requests[1].path, statusPath);
    EXPECT_EQ(requests[1].query.toString(), "fields=status_code");
    EXPECT_EQ(requests[2].path, statusPath);
    EXPECT_EQ(requests[3].path, publishPath);
    EXPECT_EQ(requests[3].body, "creation_id=" + containerID.toUtf8());
    EXPECT_EQ(requests[4].path, "/v25.0/" + mediaID);
    EXPECT_EQ(requests[4].query.toString(), "fields=permalink");
    // The token travels in the header of each of the five requests, the GET questions included.
    for (const auto& request : requests)
        EXPECT_EQ(request.header("authorization"), "Bearer ig-access-token") << request.path.toStdString();

    // The container and the published step were stored as Instagram confirmed them; the permalink
    // is the run's to store.
    const WorkspaceRecord saved = stored(receipt.id());
    EXPECT_EQ(saved["containerId"], containerID);
    EXPECT_EQ(saved.fields.value("containers"), QJsonArray{containerID});
    const QJsonArray steps = saved.fields.value("steps").toArray();
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps[0]["id"], mediaID);
    // The step was stored before the permalink was asked for, so its address is still empty here
    // although the returned step has one. The time is the same in both.
    EXPECT_EQ(steps[0]["url"], "");
    EXPECT_EQ(steps[0]["at"], step.value("at"));
}

TEST_F(InstagramPublishing, ARetryPollsTheRecordedContainerAndNeverCreatesASecond)
{
    {
        // The first attempt gets its own fake, which is gone before the second one starts, so the
        // requests counted below belong to the retry alone.
        test::FakeInstagramService instagram;
        instagram.answerContainer(accountID, "media-container-200.json");
        // The container is created and recorded before this question fails, which leaves the state
        // a retry has to pick up: a container ID and no published step.
        instagram.answerContainerStatus(containerID, "graph-error.json", 500);
        const Failure failure = failureOf(instagram);
        EXPECT_EQ(failure.sentence, "The social service returned HTTP 500.");
        EXPECT_FALSE(failure.uncertain) << "a status question publishes nothing";
    }
    // The next attempt starts from the record as stored.
    receipt = stored(receipt.id());
    ASSERT_EQ(receipt["containerId"], containerID);

    test::FakeInstagramService instagram;
    // Creating a container would succeed here too. A retry that wrongly made a second one would
    // therefore get through, and the check for an empty list below is what catches it.
    instagram.answerContainer(accountID, "media-container-200.json");
    instagram.answerContainerStatus(containerID, "container-status-finished.json");
    instagram.answerPublish(accountID, "media-publish-200.json");
    instagram.answerPermalink(mediaID, "permalink-200.json");
    EXPECT_EQ(publish(instagram).value("id"), mediaID);
    EXPECT_TRUE(to(instagram, "POST", mediaPath).empty());
    EXPECT_EQ(instagram.requests().front().path, statusPath);

    // The first value is digits with a letter at the end, the second is digits alone but 26 of
    // them. Both are refused before any request, so a damaged record can't put an arbitrary text
    // into a request path.
    for (const QString& saved : {QStringLiteral("1789569566800455a"), QString(26, u'1')}) {
        receipt.setText("containerId", saved);
        test::FakeInstagramService untouched;
        EXPECT_EQ(failureOf(untouched).sentence, "The saved Instagram container is invalid.");
        EXPECT_TRUE(untouched.requests().empty());
    }
}

// A record write that fails after Instagram published must not leave the attempt looking like a
// plain failure, which a later attempt would post again.
TEST_F(InstagramPublishing, APublishedPostWhoseRecordCannotBeWrittenIsUncertain)
{
    // A second connection to the same database file stands in for the other program, because a
    // lock held by the workspace's own connection would not block its writes.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    test::FakeInstagramService instagram;
    instagram.answerContainer(accountID, "media-container-200.json");
    instagram.answerContainerStatus(containerID, "container-status-finished.json");
    // Another program takes the workspace's write lock while Instagram publishes.
    instagram.on("POST", publishPath, [other](const test::RecordedRequest&) {
        // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. Taking
        // it inside this handler lets the container be recorded normally and blocks only the write
        // that follows Instagram's answer.
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        return test::answer(200, fixture("media-publish-200.json"));
    });

    const Failure failure = failureOf(instagram);
    // The lock is released after the attempt has ended, so no write during the attempt could slip
    // through. The handle is closed after its transaction is over.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(failure.sentence, "Instagram published the post, but the workspace couldn\u2019t record it. Check the account.");
    EXPECT_TRUE(failure.uncertain);
    // The caller's record holds the published media for the run to store with the outcome.
    const QJsonArray steps = receipt.fields.value("steps").toArray();
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps[0]["id"], mediaID);
}

// The same kind of answer weighs differently by stage. A 503 while creating the container is
// certain, since nothing can be public yet, but a 500 or 409 at the publishing request is
// uncertain, as is an unreadable answer, a missing ID or a lost one. A 401 there is a plain
// refusal and stays certain.
TEST_F(InstagramPublishing, EachFailureIsToldAndMarkedUncertainOnlyWhenThePostMayBeOut)
{
    const QString processing = QStringLiteral("Instagram is still processing the media. Review and try again later.");
    struct Case {
        const char* what;
        std::function<void(test::FakeInstagramService&)> answers;
        QString dropped;
        Failure expected;
    } cases[] = {
        {"container refused", [&](auto& f) { f.answerContainer(accountID, "media-container-400.json", 400); }, {},
         {"The social service returned HTTP 400.", false, 400, QStringLiteral("9004")}},
        {"container rate limited", [&](auto& f) { f.answerContainer(accountID, "graph-error.json", 429); }, {},
         {"The platform reached a rate limit. Wait before retrying.", false, 429, QStringLiteral("2")}},
        {"container server error", [&](auto& f) { f.answerContainer(accountID, "graph-error.json", 503); }, {},
         {"The social service returned HTTP 503.", false, 503, QStringLiteral("2")}},
        {"container without id", [&](auto& f) { f.answerContainer(accountID, "media-container-invalid-id.json"); }, {},
         {"Instagram didn\u2019t return a media container."}},
        {"container answer lost", [&](auto& f) { f.answerContainer(accountID, "media-container-200.json"); }, mediaPath,
         {"Couldn\u2019t reach the social service."}},
        {"container already published", [&](auto& f) { f.answerContainerStatus(containerID, "container-status-published.json"); }, {},
         {"Instagram reports this container already went out. Check the account.", true}},
        {"never finished", [&](auto& f) { f.answerContainerStatus(containerID, "container-status-in-progress.json"); }, {},
         {processing}},
        {"publish refused", [&](auto& f) { f.answerPublish(accountID, "graph-error.json", 401); }, {},
         {"The account or requested permission was declined. Check Connections.", false, 401, QStringLiteral("2")}},
        {"publish server error", [&](auto& f) { f.answerPublish(accountID, "graph-error.json", 500); }, {},
         {"The social service returned HTTP 500.", true, 500, QStringLiteral("2")}},
        {"publish conflict", [&](auto& f) { f.answerPublish(accountID, "graph-error.json", 409); }, {},
         {"The social service returned HTTP 409.", true, 409, QStringLiteral("2")}},
        {"publish unreadable", [&](auto& f) { f.answerPublish(accountID, "media-publish-unreadable.json"); }, {},
         {"The service returned an unreadable response.", true}},
        {"publish without id", [&](auto& f) { f.answerPublish(accountID, "media-publish-without-id.json"); }, {},
         {"Instagram didn\u2019t confirm a published post ID. Check the account.", true}},
        {"publish answer lost", [&](auto& f) { f.answerPublish(accountID, "media-publish-200.json"); }, publishPath,
         {"The connection ended during publishing. Check the account before trying again.", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The receipt is shared by the cases. Without this, a case would find the container of the
        // one before it, skip creating its own and never reach the failures of the first request.
        receipt.fields.remove("containerId");
        test::FakeInstagramService instagram;
        instagram.answerContainer(accountID, "media-container-200.json");
        instagram.answerContainerStatus(containerID, "container-status-finished.json");
        instagram.answerPublish(accountID, "media-publish-200.json");
        // Runs after the three good answers are set, so a case replaces just the answer it is
        // about and the stages before it still succeed.
        c.answers(instagram);
        const Failure failure = failureOf(instagram, c.dropped);
        EXPECT_EQ(failure.sentence, c.expected.sentence);
        EXPECT_EQ(failure.uncertain, c.expected.uncertain);
        // Compared as optionals, so a case with no status also checks that none is reported; a
        // lost answer must not carry a made-up code.
        EXPECT_EQ(failure.status, c.expected.status);
        EXPECT_EQ(failure.providerCode, c.expected.providerCode);
        if (c.expected.sentence == processing) {
            // A container that stays in progress is asked about thirty times before the attempt
            // gives up. It ends as certain, because no publishing request was sent.
            EXPECT_EQ(to(instagram, "GET", statusPath).size(), 30u);
        }
    }
}

TEST_F(InstagramPublishing, AnExpiredContainerIsClearedForANewOne)
{
    test::FakeInstagramService instagram;
    instagram.answerContainer(accountID, "media-container-200.json");
    instagram.answerContainerStatus(containerID, "container-status-expired.json");
    EXPECT_EQ(failureOf(instagram).sentence, "Instagram couldn\u2019t process this image. Check the public JPEG URL.");
    // Left in place, the ID would make the next attempt poll the same expired container again.
    // Both the current ID and its entry in the list are gone from the caller's receipt.
    EXPECT_EQ(receipt["containerId"], "");
    EXPECT_EQ(receipt.fields.value("containers"), QJsonArray());
}

TEST_F(InstagramPublishing, MediaItCannotHostFailBeforeAnyRequest)
{
    struct Case {
        std::function<void(SocialPublishPlan&)> change;
        QString sentence;
    } cases[] = {
        {[](auto& p) { p.publicImage.reset(); }, "Enter an Instagram image URL."},
        {[](auto& p) { p.r2 = R2Configuration{"account", "bucket", "eu"}; }, "The R2 connection or image changed. Review the post again."},
        {[](auto& p) { p.nativeVideo = PostVideo{}; }, "The Instagram media bucket changed. Review the Reel again."},
    };
    // Each case changes the member plan that the attempt reads, so the reviewed plan is kept aside
    // and put back before the next change; otherwise the changes would add up.
    const SocialPublishPlan reviewed = plan;
    for (const Case& c : cases) {
        plan = reviewed;
        c.change(plan);
        test::FakeInstagramService instagram;
        EXPECT_EQ(failureOf(instagram).sentence, c.sentence);
        EXPECT_TRUE(instagram.requests().empty());
    }
    // The account id goes into the request paths only in Instagram's own form.
    plan = reviewed;
    // Joined into a path, this would give /v25.0/../me/media, which resolves to a different place
    // than the account's own media.
    account.id = QStringLiteral("../me");
    test::FakeInstagramService instagram;
    EXPECT_EQ(failureOf(instagram).sentence, "The connected Instagram account is invalid. Reconnect it in Connections.");
    EXPECT_TRUE(instagram.requests().empty());
}

// The post is already out when the permalink is asked for, so a failed question or an address that
// isn't accepted costs only the link. Each case still returns the media ID, and just the first one
// returns an address.
TEST_F(InstagramPublishing, OnlyAnInstagramPermalinkIsKeptAndALostOneStillPublishes)
{
    const struct {
        const char* fixture;
        int status;
        QString url;
    } cases[] = {
        {"permalink-200.json", 200, "https://www.instagram.com/p/C7xQ2aLNd1k/"},
        {"permalink-other-host.json", 200, ""},
        {"permalink-http.json", 200, ""},
        {"permalink-with-user.json", 200, ""},
        {"permalink-upper-case-host.json", 200, ""},
        {"graph-error.json", 500, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Makes each case create its container anew and run through the full sequence, not resume
        // with the one recorded by the case before.
        receipt.fields.remove("containerId");
        test::FakeInstagramService instagram;
        instagram.answerContainer(accountID, "media-container-200.json");
        instagram.answerContainerStatus(containerID, "container-status-finished.json");
        instagram.answerPublish(accountID, "media-publish-200.json");
        instagram.answerPermalink(mediaID, c.fixture, c.status);
        const publishing::PublicationStep step = publish(instagram);
        EXPECT_EQ(step.value("id"), mediaID);
        EXPECT_EQ(step.value("url"), c.url);
    }
}

} // namespace
