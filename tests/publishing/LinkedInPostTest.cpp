/*
 * Runs the LinkedIn publishing step against local fakes of the API and of the upload site, and
 * checks both what is sent and what the workspace keeps. A test builds a plan from a stored draft,
 * opens the publication record for it and runs the step on that record; the record and the list of
 * confirmed steps are shared state that the step changes. Opening must come before the step, since
 * it also loads the steps an earlier attempt left behind. The failure tests follow one rule: a
 * post that may already exist is reported as uncertain, and a confirmed one is not sent again.
 */
#include "TlsSocialFakes.h"

#include "publishing/PublishSteps.h"
#include "publishing/WorkspacePublications.h"
#include "publishing/linkedin/LinkedInPost.h"
#include "support/DraftFixture.h"
#include "support/TestImages.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

using namespace quillmere;
using quillmere::publishing::PublicationStep;
using quillmere::test::errorOf;

namespace {

const QByteArray shareURN = "urn:li:share:7405837012345678901";

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Sends the request for real, then reports the line lost before the answer arrived.
QCoro::Task<HttpResponse> sendThenDrop(HttpClient& client, HttpRequest request)
{
    // The request really reaches the fake and is recorded there; only the answer is thrown away.
    // This is the case where the post exists although the sender saw a failure.
    co_await client.send(std::move(request));
    throw HttpError(HttpError::Kind::unreachable, QStringLiteral("The connection to api.linkedin.com was lost."));
}

class LinkedInPosts : public test::DraftFixture {
protected:
    void SetUp() override
    {
        DraftFixture::SetUp();
        account.session.accessToken = QStringLiteral("li-token");
        account.id = QStringLiteral("abc");
        account.name = QStringLiteral("Writer");
    }

    // Stores a new draft on each call and builds the plan from it by hand, without a review. Extra
    // fields replace the basic ones if they share a key.
    SocialPublishPlan planFor(const QString& text, const LinkedInDestination& destination, const QJsonObject& extra = {})
    {
        QJsonObject fields{{"platform", "linkedin"}, {"content", text}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            fields.insert(it.key(), it.value());
        const WorkspaceRecord draft = postDraft(fields);
        SocialPublishPlan plan;
        plan.platform = SocialPlatform::linkedin;
        plan.draftID = draft.id();
        plan.revision = draft["updatedAt"];
        plan.title = draft["title"];
        plan.accountID = account.id;
        plan.accountName = account.name;
        plan.posts = QStringList{text};
        plan.linkedInDestination = destination;
        // Derived from the draft's ID, so plans from separate calls open separate records, while a
        // plan used twice finds the same record again.
        plan.fingerprint = QStringLiteral("fingerprint-") + draft.id();
        return plan;
    }
    // Works on its own copy of the plan. The hash is taken from the same bytes that are written,
    // so the file matches what the plan says was reviewed.
    SocialPublishPlan withImage(SocialPublishPlan plan)
    {
        const QString path = folder.file(QStringLiteral("picture.png"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
        plan.image = path;
        plan.imageHash = sha256(png);
        return plan;
    }

    // Opens the record as the run does and runs the LinkedIn step on it.
    WorkspaceRecord publish(const SocialPublishPlan& plan, bool automatic = false,
                            std::optional<QString> videoID = std::nullopt,
                            std::optional<SocialTransport> transport = std::nullopt)
    {
        open(plan, automatic);
        return step(plan, automatic, std::move(videoID), std::move(transport));
    }
    // Opens or resumes the record as the run does and reads its steps.
    void open(const SocialPublishPlan& plan, bool automatic = false)
    {
        receipt = publishing::beginPublication(*workspace, plan, automatic, false);
        // The list outlives a single run, and steps left from an earlier plan would look like
        // posts already made for this one.
        steps.clear();
        for (const QJsonValue& step : receipt.fields.value("steps").toArray()) {
            PublicationStep read;
            const QJsonObject object = step.toObject();
            // Steps are kept as text fields, so each JSON value is read as a string.
            for (auto it = object.begin(); it != object.end(); ++it)
                read.insert(it.key(), it.value().toString());
            steps << read;
        }
    }
    WorkspaceRecord step(const SocialPublishPlan& plan, bool automatic = false,
                         std::optional<QString> videoID = std::nullopt,
                         std::optional<SocialTransport> transport = std::nullopt)
    {
        // The record and the steps passed in are the fixture's own, so after a failure a test can
        // look at how far the step got.
        publishing::StepInputs in{*workspace, transport.value_or(fakes.transport()), plan, account, receipt, steps,
                                  std::move(videoID), automatic};
        return test::await(publishing::publishLinkedInPost(in));
    }

    std::vector<test::RecordedRequest> posts() const
    {
        std::vector<test::RecordedRequest> found;
        for (const auto& request : fakes.linkedIn.requests()) {
            // Counts just the requests that create a post. Image requests go to other paths and
            // would otherwise blur the checks for double posting.
            if (request.path == "/rest/posts")
                found.push_back(request);
        }
        return found;
    }
    static QJsonObject bodyOf(const test::RecordedRequest& request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    test::TlsSocialFakes fakes;
    ManagedSocialAccount account;
    // Both destinations belong to the same member, abc, and differ in the URN that acts as author,
    // so a mix-up of member and page shows in the request.
    const LinkedInDestination profile{"personal", "urn:li:person:abc", "abc", "Writer"};
    const LinkedInDestination page{"organization", "urn:li:organization:2414183", "abc", "Quillmere Press"};
    const QByteArray png = test::pngBytes();
    WorkspaceRecord receipt;
    QList<PublicationStep> steps;
};

TEST_F(LinkedInPosts, ATextPostToTheProfileSendsTheSixFixedKeysAndRecordsOneStep)
{
    fakes.linkedIn.answerPost("posts-created.json", 201, shareURN);
    const SocialPublishPlan plan = planFor("Shipped (finally) #launch", profile);

    const WorkspaceRecord result = publish(plan);

    const auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer li-token");
    EXPECT_EQ(sent[0].header("linkedin-version"), "202609");
    EXPECT_EQ(sent[0].header("x-restli-protocol-version"), "2.0.0");
    // Compared as a whole object, so an extra key fails as well: a post of plain text must carry
    // no content entry. The parentheses are escaped in the commentary while the hashtag stays as
    // typed.
    const QJsonObject expected{
        {"author", "urn:li:person:abc"},
        {"commentary", "Shipped \\(finally\\) #launch"},
        {"visibility", "PUBLIC"},
        {"distribution",
         QJsonObject{{"feedDistribution", "MAIN_FEED"}, {"targetEntities", QJsonArray()}, {"thirdPartyDistributionChannels", QJsonArray()}}},
        {"lifecycleState", "PUBLISHED"},
        {"isReshareDisabledByAuthor", false},
    };
    EXPECT_EQ(bodyOf(sent[0]), expected);

    const WorkspaceRecord stored = this->stored(result.id());
    EXPECT_EQ(stored["status"], "published");
    EXPECT_FALSE(stored["publishedAt"].isEmpty());
    const QJsonArray recorded = stored.fields.value("steps").toArray();
    ASSERT_EQ(recorded.size(), 1);
    const QJsonObject step = recorded[0].toObject();
    // QJsonObject returns its keys sorted, hence this order. The exact list also shows that a text
    // post records no video or thumbnail fields.
    EXPECT_EQ(step.keys(), (QStringList{"at", "id", "url"}));
    EXPECT_EQ(step["id"], QString::fromLatin1(shareURN));
    EXPECT_EQ(step["url"].toString(), "https://www.linkedin.com/feed/update/" + QString::fromLatin1(shareURN) + "/");
    // The step and the record share one time, so the publication doesn't appear to finish at a
    // different moment than its post.
    EXPECT_EQ(step["at"], stored["publishedAt"]);
    EXPECT_EQ(this->stored(plan.draftID).scheduleStatus(), "posted");
    // What the caller gets back must be what was stored, or the run would go on with a record that
    // differs from the database.
    EXPECT_EQ(result, stored);
}

TEST_F(LinkedInPosts, AnImageForACompanyPageIsUploadedForThePageAndAttached)
{
    fakes.linkedIn.answerImageUpload("images-initialize.json");
    // The upload goes to a different host than the API, to the address the first answer hands out,
    // so this path has to match the one in the fixture.
    fakes.linkedInSite.answerImageBytes("/dms-uploads/sp/v2/D4E10AQF7mYbnR0fZQg/uploaded-image/0");
    fakes.linkedIn.answerPost("posts-created.json", 201, "urn:li:ugcPost:7405837012345678902");
    // A manual run: automatic posting is off and does not matter.
    workspace->set("autoPost", false);

    const WorkspaceRecord result = publish(withImage(planFor("Hello from the press.", page)));

    const auto initialize = fakes.linkedIn.requests().front();
    EXPECT_EQ(initialize.path, "/rest/images");
    // The page must own the image because the page is the author below; the member's own URN would
    // be wrong here although the member's token signs the request.
    EXPECT_EQ(bodyOf(initialize)["initializeUploadRequest"].toObject()["owner"], "urn:li:organization:2414183");
    ASSERT_EQ(fakes.linkedInSite.requests().size(), 1u);
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(bodyOf(sent[0])["author"], "urn:li:organization:2414183");
    EXPECT_EQ(bodyOf(sent[0])["content"], QJsonObject({{"media", QJsonObject{{"id", "urn:li:image:D4E10AQF7mYbnR0fZQg"}}}}));
    EXPECT_EQ(result["status"], "published");
    EXPECT_EQ(result.fields.value("steps").toArray()[0].toObject()["id"], "urn:li:ugcPost:7405837012345678902");
}

TEST_F(LinkedInPosts, ANativeVideoIsAttachedInsteadOfTheImageWithItsThumbnailRecorded)
{
    fakes.linkedIn.answerPost("posts-created.json", 201, shareURN);
    // The plan carries an image as well as a video. The video wins, and the single request counted
    // below shows that the image wasn't even registered for upload.
    SocialPublishPlan plan = withImage(planFor("Watch this.", profile));
    plan.linkedInThumbnail = LinkedInVideoThumbnail{folder.file("cover.jpg"), QString(64, u'a'), "jpeg"};

    const WorkspaceRecord result = publish(plan, false, QStringLiteral("urn:li:video:C5F10AQGKQZJ"));

    ASSERT_EQ(fakes.linkedIn.requests().size(), 1u) << "the image is not uploaded";
    EXPECT_TRUE(fakes.linkedInSite.requests().empty());
    EXPECT_EQ(bodyOf(posts()[0])["content"], QJsonObject({{"media", QJsonObject{{"id", "urn:li:video:C5F10AQGKQZJ"}}}}));
    const QJsonObject step = result.fields.value("steps").toArray()[0].toObject();
    // The video ID and the hash of its cover are kept with the step, in addition to the fields a
    // text post records.
    EXPECT_EQ(step["videoId"], "urn:li:video:C5F10AQGKQZJ");
    EXPECT_EQ(step["thumbnailHash"], QString(64, u'a'));
}

TEST_F(LinkedInPosts, AutomaticPostingPausedElsewhereDuringTheImageUploadStopsThePost)
{
    fakes.linkedIn.answerImageUpload("images-initialize.json");
    fakes.linkedInSite.answerImageBytes("/dms-uploads/sp/v2/D4E10AQF7mYbnR0fZQg/uploaded-image/0");
    fakes.linkedIn.answerPost("posts-created.json", 201, shareURN);
    workspace->set("autoPost", true);
    const SocialPublishPlan plan =
        withImage(planFor("Scheduled.", profile, {{"schedule", QJsonObject{{"status", "queued"}, {"slotAt", "2030-01-01T10:00:00.000Z"}}}}));
    receipt = publishing::beginPublication(*workspace, plan, true, false);
    // The writer pauses automatic posting in another window while the run is under way.
    secondWorkspace()->set("autoPost", false);

    // Run without the helper, because the pause has to fall between opening the record and running
    // the step. The last value marks the run as automatic, which is what makes the setting count.
    publishing::StepInputs in{*workspace, fakes.transport(), plan, account, receipt, steps, std::nullopt, true};
    try {
        test::await(publishing::publishLinkedInPost(in));
        ADD_FAILURE() << "the post went out";
    } catch (const SocialRequestError&) {
        // Kept apart from the workspace error below: a request error would suggest that LinkedIn
        // had refused something, while a pause is the writer's own decision.
        ADD_FAILURE() << "a pause is no request failure";
    } catch (const WorkspaceError& error) {
        EXPECT_EQ(error.message(), "Automatic posting was paused during the image upload.");
    }
    // The setting was already off when the step began, and the image still went up. The check
    // therefore reads the setting again after the upload, right before the post, and sees a change
    // made through another connection.
    EXPECT_EQ(fakes.linkedInSite.requests().size(), 1u);
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(steps.isEmpty());
}

// A 401 or 429 is a clear refusal, so the post can't exist and a retry is harmless. A 500, or a
// 201 without a usable URN, may have created it, so those are uncertain. The 201 cases carry no
// status code, as the request itself succeeded.
TEST_F(LinkedInPosts, EachFailureSaysWhetherThePostMayExist)
{
    const QString noID = QStringLiteral("LinkedIn didn\u2019t confirm a post ID. Check the account before retrying.");
    struct Case {
        const char* name;
        QString fixture;
        int status;
        QByteArray urn;
        QString error;
        bool uncertain;
        std::optional<int> statusCode;
    };
    const std::vector<Case> cases{
        {"declined", "posts-401.json", 401, {}, "The account or requested permission was declined. Check Connections.", false, 401},
        {"rate limit", "posts-429.json", 429, {}, "The platform reached a rate limit. Wait before retrying.", false, 429},
        {"server error", "posts-500.json", 500, {}, "The social service returned HTTP 500.", true, 500},
        {"no URN header", "posts-created.json", 201, {}, noID, true, std::nullopt},
        {"an activity URN", "posts-created.json", 201, "urn:li:activity:7405837012345678901", noID, true, std::nullopt},
        {"a share URN with more after it", "posts-created.json", 201, shareURN + "/x", noID, true, std::nullopt},
    };
    // Each pass plans a new draft and so gets its own record; no case resumes the one before it.
    // The new answer for the same route takes over from the last.
    for (const Case& c : cases) {
        fakes.linkedIn.answerPost(c.fixture, c.status, c.urn);
        try {
            publish(planFor(QString::fromLatin1(c.name), profile));
            ADD_FAILURE() << c.name << ": the post was recorded";
        } catch (const SocialRequestError& error) {
            EXPECT_EQ(error.message(), c.error) << c.name;
            EXPECT_EQ(error.uncertain(), c.uncertain) << c.name;
            EXPECT_EQ(error.statusCode(), c.statusCode) << c.name;
        }
        EXPECT_TRUE(steps.isEmpty()) << c.name;
        // The step leaves the status alone when it fails. Writing the final outcome is the
        // caller's part, done with the error it caught.
        EXPECT_EQ(stored(receipt.id())["status"], "publishing") << c.name << ": the run records the outcome";
    }

    fakes.linkedIn.answerPost("posts-created.json", 201, shareURN);
    // The transport captures a pointer to the fixture's client, which outlives this test body, and
    // hands over the request by move.
    const SocialTransport dropping([client = &fakes.client](HttpRequest request) {
        return sendThenDrop(*client, std::move(request));
    });
    try {
        publish(planFor("dropped", profile), false, std::nullopt, dropping);
        ADD_FAILURE() << "a lost line was taken for a post";
    } catch (const SocialRequestError& error) {
        EXPECT_EQ(error.message(), "The connection ended during publishing. Check the account before trying again.");
        EXPECT_TRUE(error.uncertain());
    }
    // Six from the table and the one whose answer was dropped. The last one counts because it did
    // arrive, and no case sent its post twice.
    EXPECT_EQ(posts().size(), 7u);
}

TEST_F(LinkedInPosts, APostWhoseRecordWriteFailedIsNeverSentAgain)
{
    fakes.linkedIn.answerPost("posts-created.json", 201, shareURN);
    SocialPublishPlan plan = planFor("Only once.", profile);

    // Opened before the lock is taken, because opening writes the record and would itself fail
    // against a locked workspace.
    open(plan);
    // Another process holds the workspace's write lock from before the post until after it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Runs the step alone, since the record is already open. The post goes out, and then the write
    // of its record meets the lock.
    const QString failure = errorOf([&] { step(plan); });
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_FALSE(failure.isEmpty());
    ASSERT_EQ(posts().size(), 1u);
    // The confirmed post is on the list in memory although the database write failed. This is what
    // the next attempt relies on to know that the post is out.
    ASSERT_EQ(steps.size(), 1);
    const PublicationStep confirmed = steps.front();

    // The run records the failure on the record as the step left it: not a post yet.
    receipt.fields.insert("status", "partial");
    // The receipt already holds the confirmed step, so storing it now, with the lock gone, saves
    // the post's ID together with the error.
    receipt.setText("error", failure);
    publishing::updatePublication(*workspace, receipt);

    // The next attempt's fresh plan: the same fingerprint, the draft's new revision.
    plan.revision = stored(plan.draftID)["updatedAt"];
    // Opens the same record by its fingerprint, reads the confirmed step back from it and finishes
    // the publication without a request.
    const WorkspaceRecord result = publish(plan);
    EXPECT_EQ(posts().size(), 1u) << "the confirmed post must not go out a second time";
    EXPECT_EQ(result["status"], "published");
    const QJsonArray recorded = result.fields.value("steps").toArray();
    ASSERT_EQ(recorded.size(), 1);
    // The ID and the time are those of the first attempt, so the step was carried over and not
    // rebuilt during the retry.
    EXPECT_EQ(recorded[0].toObject()["id"], confirmed.value("id"));
    EXPECT_EQ(recorded[0].toObject()["at"], confirmed.value("at"));
}

TEST_F(LinkedInPosts, TheCommentaryEscapesLittleTextMarksAndKeepsHashtags)
{
    // A # stays bare where it starts a hashtag: a word character follows and no word character,
    // slash or other # comes before. So (#inside) and an emoji followed by #fun keep it, while C#,
    // a lone #, both marks of ##twice, x_#tag and the # in /#top are escaped. The other marks are
    // escaped wherever they stand, even inside a web address.
    const std::vector<std::pair<QString, QString>> cases{
        {"Plain words, nothing more.", "Plain words, nothing more."},
        {"a (b) [c] {d} <e> *f* _g_ ~h~ | \\ @name", "a \\(b\\) \\[c\\] \\{d\\} \\<e\\> \\*f\\* \\_g\\_ \\~h\\~ \\| \\\\ \\@name"},
        {"#launch day, #día2 and (#inside)", "#launch day, #día2 and \\(#inside\\)"},
        {"\U0001F600#fun", "\U0001F600#fun"},
        {"C# and F#, # alone, ##twice, x_#tag", "C\\# and F\\#, \\# alone, \\#\\#twice, x\\_\\#tag"},
        {"https://example.com/a_(b)#part and https://example.com/#top", "https://example.com/a\\_\\(b\\)\\#part and https://example.com/\\#top"},
        {"\"#quoted\" and 'also #this'", "\"#quoted\" and 'also #this'"},
        {"@[Eddy](urn:li:person:1234)", "\\@\\[Eddy\\]\\(urn:li:person:1234\\)"},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(publishing::linkedInCommentary(text), escaped) << text.toStdString();
}

TEST_F(LinkedInPosts, AFullLengthTextGoesOutWholeThoughItGrowsWhenEscaped)
{
    fakes.linkedIn.answerPost("posts-created.json", 201, shareURN);
    // 3,000 scalar values, a third of them outside the basic plane.
    QString text;
    // Each round adds three scalar values, but the rocket takes two UTF-16 units, so the text is
    // 3,000 scalar values and 4,000 units long. Counting units would overstate its length.
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("(\U0001F680)");
    ASSERT_EQ(text.toUcs4().size(), 3000);

    publish(planFor(text, profile));

    QString expected;
    // Two backslashes per round bring the escaped text to 5,000 scalar values. It must arrive
    // uncut, so the length limit can't be applied to the escaped form.
    for (int i = 0; i < 1000; ++i)
        expected += QStringLiteral("\\(\U0001F680\\)");
    EXPECT_EQ(bodyOf(posts().at(0))["commentary"], expected);
}

} // namespace
