// Reddit publishing against fakes on 127.0.0.1: the OAuth API, the media storage bucket and the
// WebSocket that confirms image posts. Text and image posts, the checks on every address and form
// Reddit hands back, and how each failure is told.

#include "publishing/WorkspacePublications.h"
#include "publishing/reddit/RedditPublishing.h"

#include "support/DraftFixture.h"
#include "support/fakes/LostAnswers.h"
#include "support/TestImages.h"
#include "support/fakes/FakeRedditService.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace quillmere;
using namespace std::chrono_literals;

namespace {

// The address a confirmation hands back as its redirect. The post's id is taken out of it: the
// piece after "comments" is "def456", so the step's id is "t3_def456".
const QString postAddress = QStringLiteral("https://www.reddit.com/r/quillmere/comments/def456/launch_day/");

// What a failed publish would tell the user, in a form the tables can compare.
struct Failure {
    QString sentence;
    // True when the post may be out although no answer confirmed it, so trying again could post it
    // twice.
    bool uncertain = false;
};

class RedditPublishing : public test::DraftFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the draft and the receipt below are made in its
        // workspace.
        DraftFixture::SetUp();
        account.id = QStringLiteral("t2_1w72");
        account.session.accessToken = QStringLiteral("reddit-access-token");
        const WorkspaceRecord draft = postDraft({{"platform", "reddit"}});
        plan.platform = SocialPlatform::reddit;
        plan.draftID = draft.id();
        // The plan names the draft's state by its update time, read from the record just made, so
        // the two agree when the publication begins.
        plan.revision = draft["updatedAt"];
        plan.title = QStringLiteral("Launch day");
        plan.accountID = account.id;
        plan.accountName = QStringLiteral("ada_quill");
        // The ampersand and the spaces are there for the form encoding: sent as it is, the
        // ampersand would end the text field early.
        plan.posts = {QStringLiteral("We shipped & it works.")};
        plan.subreddit = QStringLiteral("quillmere");
        plan.fingerprint = QStringLiteral("f1");
        // Begun last, since it is made from the finished plan. Tests that change the plan later,
        // with an image or a flair, go on using this receipt.
        receipt = publishing::beginPublication(*workspace, plan, false, false);

        image = folder.file(QStringLiteral("launch.png"));
        QFile file(image);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        png = test::pngBytes();
        file.write(png);
        // The hex SHA-256 of the very bytes written to the file, as the plan has to carry it for
        // the image.
        imageHash = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
    }

    // Sets path and hash together, as the hash belongs to that file. Without this call the plan is
    // a plain text post.
    void withImage()
    {
        plan.image = image;
        plan.imageHash = imageHash;
    }

    ServiceEndpoints endpoints() const
    {
        // Three places are mapped: the API host, the storage bucket, and by wildcard the hosts of
        // the confirmation sockets, because the socket's host is named in Reddit's answer and not
        // known beforehand.
        const QJsonObject hosts{
            {reddit.host(), reddit.endpoints().targetFor(reddit.host())->toString()},
            {QLatin1String(test::FakeRedditMediaStorage::host), storage.target()},
            {QStringLiteral("*.wss.redditmedia.com"), confirmations.target()},
        };
        return ServiceEndpoints::fromJson(QJsonDocument(QJsonObject{{"hosts", hosts}}).toJson());
    }

    // Runs one whole publish with the plan as it stands. The path in dropped is the one whose
    // answer gets lost on the way back; empty loses none. The limit bounds the wait for the
    // confirmation of an image.
    publishing::PublicationStep publish(const QString& dropped = {}, std::chrono::milliseconds limit = 10s)
    {
        HttpClient http(endpoints());
        const SocialTransport live(http);
        const SocialTransport transport = test::losingAnswersTo(live, dropped);
        // A new list for each call, so a second publish in the same test doesn't find the steps of
        // the first.
        QList<publishing::PublicationStep> steps;
        publishing::StepInputs in{*workspace, transport, plan, account, receipt, steps, std::nullopt, false};
        return test::await(publishing::publishReddit(in, endpoints(), limit));
    }

    // Turns the outcome into a value, so that a table can list failures and successes side by
    // side.
    Failure failureOf(const QString& dropped = {}, std::chrono::milliseconds limit = 10s)
    {
        try {
            publish(dropped, limit);
        } catch (const SocialRequestError& error) {
            return {error.errorDescription(), error.uncertain()};
        } catch (const WorkspaceError& error) {
            // This error is read for its sentence only, so uncertain keeps its default of false.
            return {error.errorDescription()};
        }
        // Stands for success in the sentence column. The brackets keep it apart from anything a
        // user would be told.
        return {QStringLiteral("(published)")};
    }

    // The requests to the API with this path.
    std::vector<test::RecordedRequest> to(const QString& path) const
    {
        std::vector<test::RecordedRequest> matching;
        for (const test::RecordedRequest& request : reddit.requests()) {
            if (request.path == path)
                matching.push_back(request);
        }
        return matching;
    }

    test::FakeRedditService reddit;
    test::FakeRedditMediaStorage storage;
    test::FakeRedditConfirmations confirmations;
    ManagedSocialAccount account;
    SocialPublishPlan plan;
    WorkspaceRecord receipt;
    QString image;
    QString imageHash;
    QByteArray png;
};

// Only the beginning is compared, up to the opening bracket, so what follows there may change
// without breaking the tests.
const QByteArray userAgent = "desktop:com.dunmarrow.quillmere:v1.0 (Quillmere; ";

TEST_F(RedditPublishing, ATextPostSendsTheFormAndTakesTheConfirmedPost)
{
    reddit.answerSubmit("submit-text-200.json");
    const publishing::PublicationStep step = publish();
    // A text post is confirmed by the answer to the submission itself, with no socket involved.
    EXPECT_EQ(step.value("id"), "t3_abc123");
    EXPECT_EQ(step.value("url"), "https://www.reddit.com/r/quillmere/comments/abc123/launch_day/");
    EXPECT_FALSE(step.value("at").isEmpty());

    plan.flair = QStringLiteral("a1b2-c3");
    publish();
    const auto requests = reddit.requests();
    // Two publishes, two requests: each text post is a single submission.
    ASSERT_EQ(requests.size(), 2u) << "a text post makes no lease or upload";
    EXPECT_EQ(requests[0].path, "/api/submit");
    // The fields stand in alphabetical order, a space becomes "%20" and not a plus, and the
    // ampersand in the text becomes "%26".
    EXPECT_EQ(requests[0].body, "api_type=json&kind=self&resubmit=false&sr=quillmere&text=We%20shipped%20%26%20it%20works.&title=Launch%20day");
    // The flair adds one field, which sorts in between api_type and kind. Without a flair the
    // field is left out altogether instead of being sent empty.
    EXPECT_EQ(requests[1].body,
              "api_type=json&flair_id=a1b2-c3&kind=self&resubmit=false&sr=quillmere&text=We%20shipped%20%26%20it%20works.&title=Launch%20day");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer reddit-access-token");
    EXPECT_TRUE(requests[0].header("user-agent").startsWith(userAgent));
    EXPECT_TRUE(storage.uploads().empty());
    EXPECT_TRUE(confirmations.paths().isEmpty());
}

TEST_F(RedditPublishing, AnImagePostUploadsThenWaitsForTheConfirmation)
{
    withImage();
    reddit.answerMediaLease("media-asset-200.json");
    reddit.answerSubmit("submit-image-200.json");
    // The first message brings no redirect and must be passed over; the wait goes on until the
    // second one names the post.
    confirmations.script({test::FakeRedditConfirmations::json({{"type", "progress"}}),
                          test::FakeRedditConfirmations::json({{"type", "success"}, {"payload", QJsonObject{{"redirect", postAddress}}}})});

    const publishing::PublicationStep step = publish();
    EXPECT_EQ(step.value("id"), "t3_def456");
    EXPECT_EQ(step.value("url"), postAddress);
    // One connection, to the path named in the answer to the submission.
    EXPECT_EQ(confirmations.paths(), QStringList{"/rte_images/one"});

    const auto lease = to("/api/media/asset.json");
    ASSERT_EQ(lease.size(), 1u);
    // The name sent is a fixed "image.png", though the local file is called "launch.png", so the
    // user's file name stays on the machine.
    EXPECT_EQ(lease[0].body, "filepath=image.png&mimetype=image%2Fpng");
    EXPECT_TRUE(lease[0].header("user-agent").startsWith(userAgent));

    // The upload carries the lease's fields in order, then the file; no token and no Reddit headers.
    const auto uploads = storage.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads[0].head.startsWith("POST / HTTP/1.1\r\n"));
    EXPECT_TRUE(uploads[0].header("authorization").isEmpty());
    EXPECT_FALSE(uploads[0].header("user-agent").startsWith(userAgent));
    // The boundary is new for each upload, so the test checks its form and then takes it out to
    // build the expected body. The anchors at both ends rule out anything more in the header.
    static const QRegularExpression boundaryPattern(
        "\\Amultipart/form-data; boundary=(Quillmere[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\\z");
    const QRegularExpressionMatch boundary = boundaryPattern.match(QString::fromLatin1(uploads[0].header("content-type")));
    ASSERT_TRUE(boundary.hasMatch()) << uploads[0].header("content-type").toStdString();
    const QByteArray b = boundary.captured(1).toLatin1();
    // Builds one plain form field with the line breaks multipart needs: a blank line before the
    // value and a line end after it.
    const auto part = [&b](const QByteArray& name, const QByteArray& value) -> QByteArray {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    // Compared byte for byte. The file has to be the last part, after the fields of the lease, and
    // the closing boundary carries two extra hyphens.
    EXPECT_EQ(uploads[0].body, part("acl", "private") + part("key", "rte_images/pl9xv2ow3") + part("Content-Type", "image/png")
                                   + part("x-amz-meta-ext", "png") + "--" + b
                                   + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"image.png\"\r\n"
                                     "Content-Type: image/png\r\n\r\n"
                                   + png + "\r\n--" + b + "--\r\n");

    const auto submit = to("/api/submit");
    ASSERT_EQ(submit.size(), 1u);
    // The submission refers to the image by its address in the bucket, made of the host and the
    // lease's key. The address is percent-encoded as a whole, slashes and colon included, since it
    // travels as a field value.
    EXPECT_EQ(submit[0].body, "api_type=json&kind=image&resubmit=false&sr=quillmere&text=We%20shipped%20%26%20it%20works.&title=Launch%20day"
                              "&url=https%3A%2F%2Freddit-uploaded-media.s3-accelerate.amazonaws.com%2Frte_images%2Fpl9xv2ow3"
                              "&validate_on_submit=true");
}

TEST_F(RedditPublishing, TheConfirmationEndsInOneSentenceWhateverTheSocketDoes)
{
    withImage();
    reddit.answerMediaLease("media-asset-200.json");
    const QString unconfirmed = QStringLiteral("Reddit hasn\u2019t confirmed the image post. Check the account.");
    // Carries no type at all. The redirect alone is enough to confirm a post, so the rows using
    // this text fail for the reason they name and not for want of a type.
    const QString redirect = test::FakeRedditConfirmations::json({{"payload", QJsonObject{{"redirect", postAddress}}}});
    // Each row pairs an answer to the submission with what the socket then sends and whether it
    // closes. A "failed" message wins over a redirect beside it and is the one certain failure
    // here, because Reddit has spoken. In the others the submission went through without a usable
    // confirmation, so the post may be out.
    const struct {
        const char* what;
        const char* submit;
        QList<test::FakeRedditConfirmations::Message> script;
        bool close;
        Failure expected;
    } cases[] = {
        {"failed even with a redirect", "submit-image-200.json",
         {test::FakeRedditConfirmations::json({{"type", "failed"}, {"payload", QJsonObject{{"redirect", postAddress}}}})}, false,
         {"Reddit couldn\u2019t process this image post.", false}},
        {"silent", "submit-image-200.json", {}, false, {unconfirmed, true}},
        {"closed", "submit-image-200.json", {}, true, {unconfirmed, true}},
        {"data message", "submit-image-200.json", {QByteArray(redirect.toUtf8())}, false, {unconfirmed, true}},
        {"not JSON", "submit-image-200.json", {QStringLiteral("redirect: ") + postAddress}, false, {unconfirmed, true}},
        {"plain ws address", "submit-image-plain-ws.json", {redirect}, false,
         {"Reddit returned an unexpected confirmation address.", true}},
        {"upper-case host suffix", "submit-image-upper-case-ws.json", {redirect}, false,
         {"Reddit returned an unexpected confirmation address.", true}},
        {"no address at all", "submit-without-url.json", {}, false,
         {"Reddit didn\u2019t confirm a submission. Check the subreddit.", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reddit.answerSubmit(c.submit);
        confirmations.script(c.script, c.close);
        // The fake keeps the paths of all rows, so the count is taken before this row's publish.
        const qsizetype connections = confirmations.paths().size();
        // A short limit, because the silent row has to wait it out in full.
        const Failure failure = failureOf({}, 300ms);
        EXPECT_EQ(failure.sentence, c.expected.sentence);
        EXPECT_EQ(failure.uncertain, c.expected.uncertain);
        if (c.expected.sentence == QStringLiteral("Reddit returned an unexpected confirmation address.")) {
            // The address is checked before anything is opened: its scheme must be the encrypted
            // one and its host must match in lower case.
            EXPECT_EQ(confirmations.paths().size(), connections) << "no connection to an unexpected address";
        }
    }
}

TEST_F(RedditPublishing, OnlyRedditsOwnBucketAndAWellFormedLeaseAreUsed)
{
    withImage();
    reddit.answerSubmit("submit-image-200.json");
    // Set once for the whole table. Submission and confirmation are good in every row, so only the
    // lease decides the outcome.
    confirmations.script({test::FakeRedditConfirmations::json({{"payload", QJsonObject{{"redirect", postAddress}}}})});
    const QString unsupported = QStringLiteral("Reddit returned an unsupported image upload destination.");
    // The first four leases change the destination and are refused for it. A form may have up to
    // 30 fields, so 30 pass and 31 don't. A field named like the file part, or a key that is
    // missing or steps up a folder, is refused with a sentence of its own.
    const struct {
        const char* lease;
        QString sentence;
    } cases[] = {
        {"media-asset-port.json", unsupported},
        {"media-asset-user.json", unsupported},
        {"media-asset-upper-case-host.json", unsupported},
        {"media-asset-other-host.json", unsupported},
        {"media-asset-31-fields.json", unsupported},
        {"media-asset-file-field.json", "Reddit returned an invalid upload form."},
        {"media-asset-dot-dot-key.json", "Reddit didn\u2019t return a valid media key."},
        {"media-asset-without-fields.json", "Reddit didn\u2019t return a valid media key."},
        {"media-asset-30-fields.json", "(published)"},
        {"media-asset-two-keys.json", "(published)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lease);
        reddit.answerMediaLease(c.lease);
        const std::size_t uploads = storage.uploads().size();
        EXPECT_EQ(failureOf().sentence, c.sentence);
        // A refused lease must not let the image leave the machine, so the count of uploads grows
        // by one only in the rows that publish.
        EXPECT_EQ(storage.uploads().size(), uploads + (c.sentence == "(published)" ? 1 : 0));
    }
    // Of two "key" fields the later one is the media key, its empty piece dropped; both are sent.
    const test::FakeRedditMediaStorage::Upload last = storage.uploads().back();
    EXPECT_TRUE(last.body.contains("rte_images/first") && last.body.contains("rte_images//second")) << last.body.left(600).toStdString();
    // The ampersand at the end of the expected text shows that the address stops right after the
    // second key.
    EXPECT_TRUE(to("/api/submit").back().body.contains("url=https%3A%2F%2Freddit-uploaded-media.s3-accelerate.amazonaws.com"
                                                       "%2Frte_images%2Fsecond&"));
}

TEST_F(RedditPublishing, EachSubmitFailureIsToldAndMarkedUncertainOnlyWhenThePostMayBeOut)
{
    // Uncertainty follows what can be known. A rejection or a 4xx status means Reddit took no
    // post. A 502, an unreadable answer, details that don't fit or an answer that never came leave
    // it open whether the post is out.
    const struct {
        const char* what;
        const char* submit;
        int status;
        QString dropped;
        Failure expected;
    } cases[] = {
        {"rejected", "submit-rejected.json", 200, {},
         {"Reddit rejected the submission. Check the subreddit\u2019s rules, flair, and posting limits.", false}},
        {"another post's name", "submit-other-name.json", 200, {},
         {"Reddit returned conflicting post details. Check the account.", true}},
        {"upper-case post id", "submit-upper-case-id.json", 200, {},
         {"Reddit didn\u2019t confirm a valid post address. Check the account.", true}},
        {"no address", "submit-without-url.json", 200, {}, {"Reddit didn\u2019t confirm a submission. Check the subreddit.", true}},
        {"declined", "api-error.json", 403, {}, {"The account or requested permission was declined. Check Connections.", false}},
        {"rate limited", "api-error.json", 429, {}, {"The platform reached a rate limit. Wait before retrying.", false}},
        {"bad request", "api-error.json", 400, {}, {"The social service returned HTTP 400.", false}},
        {"server error", "api-error.json", 502, {}, {"The social service returned HTTP 502.", true}},
        {"unreadable", "submit-unreadable.json", 200, {}, {"The service returned an unreadable response.", true}},
        {"answer lost", "submit-text-200.json", 200, "/api/submit",
         {"The connection ended during publishing. Check the account before trying again.", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reddit.answerSubmit(c.submit, c.status);
        // No image is set yet, so these rows are text posts and the submission is their only
        // request.
        const Failure failure = failureOf(c.dropped);
        EXPECT_EQ(failure.sentence, c.expected.sentence);
        EXPECT_EQ(failure.uncertain, c.expected.uncertain);
    }

    // Before the post: a lease that fails or is lost publishes nothing, and no subreddit sends nothing.
    withImage();
    // A server error here isn't uncertain, unlike the 502 above: the lease comes before the
    // submission, so no post can exist yet.
    reddit.answerMediaLease("api-error.json", 500);
    EXPECT_EQ(failureOf().sentence, "The social service returned HTTP 500.");
    EXPECT_FALSE(failureOf().uncertain);
    // The same loss as in the last row of the table, but on the lease: the sentence speaks of not
    // reaching the service, and nothing needs checking in the account.
    EXPECT_EQ(failureOf("/api/media/asset.json").sentence, "Couldn\u2019t reach the social service.");
    EXPECT_FALSE(failureOf("/api/media/asset.json").uncertain);
    const std::size_t sent = reddit.requests().size();
    plan.subreddit.reset();
    EXPECT_EQ(failureOf().sentence, "Choose a subreddit.");
    // The plan still has its image, so even the lease would have been a request. The subreddit is
    // therefore checked before anything is sent.
    EXPECT_EQ(reddit.requests().size(), sent);
}

} // namespace
