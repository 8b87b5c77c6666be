// Instagram media hosted on the writer's R2 bucket, through a publisher built as the program builds
// it (its R2 access from savedR2 over a keyring holding the saved connection, one HTTP client over
// QUILLMERE_ENDPOINTS-style host map) against fakes of the Graph API and of R2 (over TLS) on 127.0.0.1:
// a photo is re-encoded, put, recorded and handed over as a two-hour link, a Reel's video is
// streamed to the bucket, and a bucket changed since the review stops the post before anything
// is put or sent.

#include "publishing/SocialPublisher.h"
#include "publishing/r2/R2Hosting.h"

#include "support/DraftFixture.h"
#include "support/ErrorText.h"
#include "support/StoredVideo.h"
#include "support/TestImages.h"
#include "support/fakes/FakeInstagramService.h"
#include "support/fakes/FakeR2Service.h"
#include "support/fakes/MemorySecretStore.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>

#include <memory>

using namespace quillmere;
using namespace quillmere::publishing;

namespace {

const QString igAccount = QStringLiteral("17841400000000001");
const QString container = QStringLiteral("17895695668004550");
const QString published = QStringLiteral("17920238422030506");
const QString r2Account = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString r2Secret = QStringLiteral("r2/secret+key=0123456789abcdefghijKLMN");
// The bucket's host carries the account ID in front, so the host map, the fake's accepted host and
// the links checked below all depend on the same constant.
const QString r2Host = r2Account + QStringLiteral(".r2.cloudflarestorage.com");

// Wires one HTTP client to both fakes and keeps the R2 connection in an in-memory keyring. The
// answers set up here are good ones, so a test that expects nothing to be sent must check the
// request lists itself.
class InstagramOnR2 : public test::DraftFixture {
protected:
    void SetUp() override
    {
        DraftFixture::SetUp();
        instagram.answerContainer(igAccount, QStringLiteral("media-container-200.json"));
        instagram.answerContainerStatus(container, QStringLiteral("container-status-finished.json"));
        instagram.answerPublish(igAccount, QStringLiteral("media-publish-200.json"));
        instagram.answerPermalink(published, QStringLiteral("permalink-200.json"));
        // Maps the real host names to the local fakes, so the code under test builds its normal
        // addresses and still reaches 127.0.0.1.
        const QJsonObject hosts{{instagram.host(), instagram.endpoints().targetFor(instagram.host())->toString()},
                                {r2Host, r2.server.target()}};
        http = std::make_unique<HttpClient>(
            ServiceEndpoints::fromJson(QJsonDocument(QJsonObject{{QStringLiteral("hosts"), hosts}}).toJson()));
        // The R2 fake speaks TLS with a certificate from its own authority, and without this the
        // client would refuse the connection.
        http->trustAlso(r2.server.authority());
        save(QStringLiteral("media-bucket"));
    }

    // Saving again replaces the connection in the keyring, which is how a test changes the bucket
    // between review and publishing.
    void save(const QString& bucket)
    {
        const R2Profile profile{{r2Account, bucket, QStringLiteral("default")}, QStringLiteral("R2KEYID_0123456789"), r2Secret};
        test::await(profile.save(keyring, true));
    }

    // The publisher as the program makes it: the saved R2 bucket read through the keyring.
    std::unique_ptr<SocialPublisher> publisher()
    {
        // The connection is looked up when it is needed and not fixed here: a publisher made
        // before the bucket changes still notices the change.
        return std::make_unique<SocialPublisher>(
            *workspace, SocialTransport(*http),
            [](SocialPlatform) -> QCoro::Task<ManagedSocialAccount> {
                ManagedSocialAccount account;
                account.id = igAccount;
                account.name = QStringLiteral("Writer");
                account.session.accessToken = QStringLiteral("ig-token");
                co_return account;
            },
            savedR2(keyring, *http));
    }

    // Writes the picture under the workspace's images folder and gives the draft the bare file
    // name. The random name keeps pictures of different drafts apart, and the file is closed on
    // return, before a review reads it.
    WorkspaceRecord photoDraft(const QByteArray& png)
    {
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
        QDir(*workspace->directory()).mkpath(QStringLiteral("images"));
        QFile file(QDir(*workspace->directory()).filePath(QStringLiteral("images/") + name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
        return postDraft({{"platform", "instagram"}, {"format", "image"}, {"content", "The harbour at dawn."},
                          {"image", QJsonObject{{"file", name}}}});
    }

    // An Instagram Reel of a video stored as the studio stores attached videos.
    WorkspaceRecord reelDraft(const test::StoredVideo& stored)
    {
        // The video record has to exist first, because the draft refers to it by the ID it gets
        // when stored.
        const WorkspaceRecord video = put(QStringLiteral("local-video"), stored.fields);
        return postDraft({{"platform", "instagram"}, {"format", "video"}, {"content", "The harbour at dawn."},
                          {"video", QJsonObject{{"id", video.id()}}}});
    }

    // Reads the draft afresh, reviews it and publishes the resulting plan in one go. A test that
    // needs something to happen between the two calls makes them itself.
    WorkspaceRecord publish(SocialPublisher& with, const WorkspaceRecord& draft, bool useR2)
    {
        SocialPublishOptions options;
        options.useR2 = useR2;
        const SocialPublishPlan plan = test::await(with.review(stored(draft.id()), options));
        return test::await(with.publish(plan, false, false));
    }

    // The form fields of the one container Instagram was asked to make.
    QUrlQuery containerForm() const
    {
        QList<test::RecordedRequest> made;
        for (const test::RecordedRequest& request : instagram.requests()) {
            if (request.method == "POST" && request.path == QStringLiteral("/v25.0/%1/media").arg(igAccount))
                made << request;
        }
        // A second container would be a second upload to Instagram, so the count matters. With
        // none, the empty form returned below lets the later checks fail without indexing into an
        // empty list.
        EXPECT_EQ(made.size(), 1);
        return made.isEmpty() ? QUrlQuery() : QUrlQuery(QString::fromUtf8(made.first().body));
    }

    // The object a two-hour link points at, checked to be one of R2's presigned GET links.
    static QString linkedObject(const QString& text)
    {
        const QUrl link(text, QUrl::StrictMode);
        const QUrlQuery query(link);
        EXPECT_EQ(link.scheme(), QStringLiteral("https"));
        EXPECT_EQ(link.host(), r2Host);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("X-Amz-Algorithm")), QStringLiteral("AWS4-HMAC-SHA256"));
        // 7200 seconds are the two hours the link stays valid.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("X-Amz-Expires")), QStringLiteral("7200"));
        // An HMAC-SHA256 signature is 32 bytes, written as 64 hex digits.
        EXPECT_EQ(query.queryItemValue(QStringLiteral("X-Amz-Signature")).size(), 64);
        EXPECT_FALSE(text.contains(r2Secret));
        // The path leaves out the signing query and has the form /bucket/key, which is also how
        // the fake names its stored objects, so callers can compare the two directly.
        return link.path();
    }

    MemorySecretStore keyring;
    test::FakeInstagramService instagram;
    // Given the secret so it can check the signatures it receives and count the bad ones.
    test::FakeR2Service r2{r2Secret, {r2Host}};
    // Declared after the fakes and so destroyed before them; the client is gone by the time the
    // servers it talks to shut down.
    std::unique_ptr<HttpClient> http;
};

TEST_F(InstagramOnR2, APhotoIsPutInTheSavedBucketRecordedAndHandedOverAsALink)
{
    const WorkspaceRecord draft = photoDraft(test::pngBytes(QSize(2000, 1000)));
    const WorkspaceRecord receipt = publish(*publisher(), draft, true);
    EXPECT_EQ(receipt["status"], QStringLiteral("published"));

    const QHash<QString, QByteArray> objects = r2.objects();
    ASSERT_EQ(objects.size(), 1);
    const QString path = objects.keys().first();
    EXPECT_TRUE(path.startsWith(QStringLiteral("/media-bucket/quillmere-instagram/media/")) && path.endsWith(".jpg"));
    // The 2000 by 1000 picture comes out 1440 wide, a factor of 0.72, and the height follows to
    // 720, so the proportions are kept. Reading it as JPEG also shows that the PNG was converted.
    EXPECT_EQ(QImage::fromData(objects.value(path), "JPEG").size(), QSize(1440, 720));
    EXPECT_EQ(r2.badSignatures(), 0);

    const QUrlQuery form = containerForm();
    // The link has its own & and percent signs, so it was encoded once more as a form value. Full
    // decoding gives back the address as Instagram would read it.
    EXPECT_EQ(linkedObject(form.queryItemValue(QStringLiteral("image_url"), QUrl::FullyDecoded)), path);
    EXPECT_EQ(form.queryItemValue(QStringLiteral("caption"), QUrl::FullyDecoded), QStringLiteral("The harbour at dawn."));

    // The object stays in the bucket and the workspace records it under the saved location.
    const QList<WorkspaceRecord> recorded = ofKind(QStringLiteral("r2-object"));
    ASSERT_EQ(recorded.size(), 1);
    // The record keeps the key without the bucket, so the bucket is put in front to get the
    // object's path.
    EXPECT_EQ(QStringLiteral("/media-bucket/") + recorded.first()["key"], path);
    EXPECT_EQ(recorded.first()["bucket"], QStringLiteral("media-bucket"));
    EXPECT_EQ(recorded.first()["accountId"], r2Account);
    EXPECT_EQ(recorded.first()["name"], QStringLiteral("Instagram image.jpg"));
}

TEST_F(InstagramOnR2, AReelStreamsItsVideoToTheBucketAndGoesOutAsAReel)
{
    const test::StoredVideo stored = test::storeVideo(*workspace->directory(), 3 * 1024 * 1024 + 100);
    // R2 isn't chosen in the options here, yet the video goes to the bucket: a Reel takes that
    // route without the setting a photo needs.
    const WorkspaceRecord receipt = publish(*publisher(), reelDraft(stored), false);
    EXPECT_EQ(receipt["status"], QStringLiteral("published"));

    const QByteArray& bytes = stored.bytes;
    const QString& hash = stored.hash;
    // The object is named after the hash of the video, so its path is known before the upload.
    const QString path = QStringLiteral("/media-bucket/quillmere-instagram/media/") + hash + QStringLiteral(".mp4");
    // Compared with == inside EXPECT_TRUE so that a mismatch doesn't print three megabytes of
    // video.
    EXPECT_TRUE(r2.objects().value(path) == bytes) << "the video arrives exactly";
    const std::vector<test::RecordedRequest> puts = r2.server.requests();
    ASSERT_EQ(puts.size(), 1u);
    // The signed request declares the hash of the content, and it must be the one stored with the
    // video.
    EXPECT_EQ(puts.front().header("x-amz-content-sha256"), hash.toLatin1());
    EXPECT_EQ(r2.badSignatures(), 0);

    const QUrlQuery form = containerForm();
    EXPECT_EQ(form.queryItemValue(QStringLiteral("media_type")), QStringLiteral("REELS"));
    EXPECT_EQ(linkedObject(form.queryItemValue(QStringLiteral("video_url"), QUrl::FullyDecoded)), path);
    EXPECT_EQ(ofKind(QStringLiteral("r2-object")).size(), 1);
}

TEST_F(InstagramOnR2, ABucketChangedSinceTheReviewStopsThePostBeforeAnythingGoesOut)
{
    const WorkspaceRecord draft = photoDraft(test::pngBytes());
    std::unique_ptr<SocialPublisher> with = publisher();
    SocialPublishOptions options;
    options.useR2 = true;
    const SocialPublishPlan plan = test::await(with->review(stored(draft.id()), options));
    // Stops the test if the review recorded no bucket, since the next line dereferences it.
    ASSERT_TRUE(plan.r2);
    EXPECT_EQ(plan.r2->bucket, QStringLiteral("media-bucket"));

    save(QStringLiteral("other-bucket"));
    EXPECT_EQ(test::errorOf([&] { test::await(with->publish(plan, false, false)); }),
              QStringLiteral("The account or attachment changed. Open the review again."));
    // Without a saved connection the review itself asks for one.
    test::await(R2Profile::remove(keyring));
    EXPECT_EQ(test::errorOf([&] { test::await(with->review(stored(draft.id()), options)); }),
              QStringLiteral("Set up R2 and attach an image before publishing."));
    // Covers both refusals above: neither the changed bucket nor the missing connection let an
    // upload or a container request through.
    EXPECT_TRUE(r2.server.requests().empty());
    EXPECT_TRUE(instagram.requests().empty());
}

} // namespace
