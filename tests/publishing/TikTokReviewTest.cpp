// The writer's TikTok choices checked against the creator and the video, their fingerprint fields
// and stored form, the creator query against a TLS fake of TikTok, the upload chunk plan, and a
// TikTok plan built from a draft.

#include "publishing/SocialPublishPlan.h"
#include "publishing/tiktok/TikTokPublishing.h"
#include "publishing/tiktok/TikTokReview.h"

#include "support/DraftFixture.h"
#include "support/TestImages.h"
#include "support/fakes/FakeTikTokService.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <sys/stat.h>

using namespace quillmere;
using namespace quillmere::publishing;

namespace {

// Several different rules fail with this one sentence, so a test that expects it cannot tell which
// rule fired. That is why each case starts from a valid baseline and changes only what its rule
// needs.
const QString checkChoices =
    QStringLiteral("Check the caption, privacy, interaction settings and consent before publishing to TikTok.");
const QString tooLong = QStringLiteral("This video exceeds the duration limit for the connected TikTok account.");
const QString badCover = QStringLiteral("Choose a cover frame within the attached TikTok video.");

// The baseline creator leaves out MUTUAL_FOLLOW_FRIENDS so that a case can pick a level that is
// not offered, and has Duet off already so that the Duet cases only change the options. The 60
// second limit leaves room for the 30 second video used in the tests.
TikTokCreator creator()
{
    TikTokCreator made;
    made.privacy = {QStringLiteral("PUBLIC_TO_EVERYONE"), QStringLiteral("FOLLOWER_OF_CREATOR"), QStringLiteral("SELF_ONLY")};
    made.duetDisabled = true;
    made.maxDuration = 60;
    return made;
}

// Valid against creator() both with and without a video: the privacy level is in its list, the
// caption is not blank and consent is given. Keep it valid, since the tests here alter one thing
// at a time and blame the result on that change.
TikTokReviewOptions chosen()
{
    TikTokReviewOptions options;
    options.privacy = QStringLiteral("PUBLIC_TO_EVERYONE");
    options.caption = QStringLiteral("Harbour at dawn");
    options.consent = true;
    return options;
}

TikTokVideo videoOf(double seconds) { return TikTokVideo{1000, QString(64, QLatin1Char('a')), seconds, "video/mp4", {}}; }

// Returns the refusal's text, or an empty string when validate() accepts, which is what the cases
// expecting {} compare with. Only WorkspaceError is caught; another exception escapes and fails
// the test.
QString failureOf(const TikTokReviewOptions& options, const TikTokCreator& limits, const std::optional<TikTokVideo>& video)
{
    try {
        options.validate(limits, video);
    } catch (const WorkspaceError& error) {
        return error.errorDescription();
    }
    return {};
}

TEST(TikTokReviewOptions, ChoicesAreCheckedAgainstTheCreatorAndTheVideoInOrder)
{
    struct Case {
        const char* name;
        // Receives both objects by reference, since some rules depend on the choices, some on the
        // creator's limits and some on the two together.
        std::function<void(TikTokReviewOptions&, TikTokCreator&)> change;
        // False passes no video at all, which is how validate() is told that the post is a photo.
        bool video;
        QString expected;
    };
    // The caption limit counts UTF-16 units, not visible characters: 2,199 letters plus this emoji
    // make 2,201 units, one over the video limit, although a reader would count 2,200.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8C\x8A"); // two UTF-16 units
    // Limits are tested on both sides where they matter. A video caption may have 2,200 units but
    // not 2,201, while a photo caption may have 4,000. A 30 second video passes a limit of 30 but
    // not 29.9. A cover must lie from 0 up to but not including the end, so 30,000 ms is refused
    // for that video. Duet and title rules each apply to one kind of post only, hence the pairs
    // with and without a video.
    const QList<Case> cases{
        {"a plain video post", [](auto&, auto&) {}, true, {}},
        {"no consent", [](auto& o, auto&) { o.consent = false; }, true, checkChoices},
        {"a privacy level TikTok does not offer", [](auto& o, auto&) { o.privacy = "MUTUAL_FOLLOW_FRIENDS"; }, true, checkChoices},
        {"a caption of blanks", [](auto& o, auto&) { o.caption = " \n\t "; }, true, checkChoices},
        {"a video caption of 2,200 units", [](auto& o, auto&) { o.caption = QString(2200, 'a'); }, true, {}},
        {"a video caption of 2,201 units", [](auto& o, auto&) { o.caption = QString(2201, 'a'); }, true, checkChoices},
        {"an emoji counts twice", [emoji](auto& o, auto&) { o.caption = QString(2199, 'a') + emoji; }, true, checkChoices},
        {"a photo caption of 4,000 units", [](auto& o, auto&) { o.caption = QString(4000, 'a'); }, false, {}},
        {"a photo title of 91 characters", [](auto& o, auto&) { o.title = QString(91, 'a'); }, false, checkChoices},
        {"a video ignores the title", [](auto& o, auto&) { o.title = QString(91, 'a'); }, true, {}},
        {"branded content only for me", [](auto& o, auto&) { o.branded = true; o.privacy = "SELF_ONLY"; }, true, checkChoices},
        {"branded content for followers", [](auto& o, auto&) { o.branded = true; o.privacy = "FOLLOWER_OF_CREATOR"; }, true, {}},
        {"comments the creator turned off", [](auto& o, auto& c) { o.comment = true; c.commentDisabled = true; }, false, checkChoices},
        {"Duet the creator turned off", [](auto& o, auto&) { o.duet = true; }, true, checkChoices},
        {"Duet on a photo", [](auto& o, auto&) { o.duet = true; }, false, {}},
        {"a creator without a duration limit", [](auto&, auto& c) { c.maxDuration = 0; }, true, tooLong},
        {"a video longer than the limit", [](auto&, auto& c) { c.maxDuration = 29.9; }, true, tooLong},
        {"a video exactly as long as the limit", [](auto&, auto& c) { c.maxDuration = 30; }, true, {}},
        {"a cover on a photo", [](auto& o, auto&) { o.coverTimestampMS = 0; }, false, badCover},
        {"a cover at 0 ms", [](auto& o, auto&) { o.coverTimestampMS = 0; }, true, {}},
        {"a negative cover", [](auto& o, auto&) { o.coverTimestampMS = -1; }, true, badCover},
        {"a cover at the video's end", [](auto& o, auto&) { o.coverTimestampMS = 30000; }, true, badCover},
        {"AI-generated and own brand are free", [](auto& o, auto&) { o.aiGenerated = o.yourBrand = true; }, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, so a change made by one row cannot leak into the next.
        TikTokReviewOptions options = chosen();
        TikTokCreator limits = creator();
        c.change(options, limits);
        EXPECT_EQ(failureOf(options, limits, c.video ? std::optional(videoOf(30)) : std::nullopt), c.expected);
    }
}

TEST(TikTokReviewOptions, FingerprintFieldsAndStoredFormKeepEveryChoice)
{
    TikTokReviewOptions options = chosen();
    options.title = QStringLiteral("Dawn");
    options.consent = false;
    // The fields are positional: three texts, then seven switches as words, ten entries in all. An
    // unset cover adds no entry, not even an empty one. Reordering them would change the
    // fingerprint of identical choices.
    EXPECT_EQ(options.fingerprintFields(),
              (QStringList{"PUBLIC_TO_EVERYONE", "Dawn", "Harbour at dawn", "false", "false", "false", "false", "false",
                           "false", "false"}));
    options.consent = true;
    options.stitch = true;
    // A set cover is appended as an eleventh entry in milliseconds, so the positions before it
    // stay as they were.
    options.coverTimestampMS = 2500;
    EXPECT_EQ(options.fingerprintFields(),
              (QStringList{"PUBLIC_TO_EVERYONE", "Dawn", "Harbour at dawn", "false", "false", "true", "false", "false",
                           "false", "true", "2500"}));

    EXPECT_EQ(TikTokReviewOptions::fromJson(options.toJson()), options);
    QJsonObject stored = options.toJson();
    // The cover is the optional key: without it the stored form still loads and gives no cover.
    // This also shows that the next failure comes from the missing consent, not from the cover
    // removed here.
    stored.remove("coverTimestampMS");
    EXPECT_EQ(TikTokReviewOptions::fromJson(stored).coverTimestampMS, std::nullopt);
    stored.remove("consent");
    EXPECT_THROW(TikTokReviewOptions::fromJson(stored), WorkspaceError);
    // Starts again from a complete object, so the wrongly typed value is the only thing that can
    // be refused.
    stored = options.toJson();
    stored.insert("duet", "yes");
    EXPECT_THROW(TikTokReviewOptions::fromJson(stored), WorkspaceError);
    stored = options.toJson();
    // A fractional number is refused rather than cut to 2 ms, so a stored choice is never silently
    // altered.
    stored.insert("coverTimestampMS", 2.5);
    EXPECT_THROW(TikTokReviewOptions::fromJson(stored), WorkspaceError);
}

// Ranges are half-open, start included and end not. The count is the size divided by 33,554,432,
// rounded down but at least one. 100,000,000 bytes hold two whole chunks, so the second range runs
// from 33,554,432 to the end and carries 66,445,568 bytes. One byte short of two chunks stays a
// single range, and 4 GiB gives exactly 128.
TEST(TikTokVideo, TheFileGoesUpIn32MiBRangesTheLastTakingTheRest)
{
    using Ranges = QList<TikTokVideo::Range>;
    const auto rangesOf = [](qint64 size) { return TikTokVideo{size, {}, 1, {}, {}}.ranges(); };
    EXPECT_EQ(rangesOf(5'000'000), (Ranges{{0, 5'000'000}}));
    EXPECT_EQ(rangesOf(67'108'864), (Ranges{{0, 33'554'432}, {33'554'432, 67'108'864}}));
    EXPECT_EQ(rangesOf(67'108'863), (Ranges{{0, 67'108'863}}));
    EXPECT_EQ(rangesOf(100'000'000), (Ranges{{0, 33'554'432}, {33'554'432, 100'000'000}}));
    EXPECT_EQ(rangesOf(4'294'967'296).size(), 128);
}

class TikTokCreatorQuery : public ::testing::Test {
protected:
    TikTokCreatorQuery()
    {
        // The fake answers over TLS with certificates from its own authorities, so the client must
        // accept these before the first request or the handshake fails.
        http.trustAlso(tiktok.authorities());
        // Deliberately different from the name and username in the first answer, so a test can see
        // whether a value came from TikTok or from this fallback.
        account.name = QStringLiteral("Ada from the account");
        account.username = QStringLiteral("ada.account");
        account.session.accessToken = QStringLiteral("act.tiktok-token");
    }

    // Reads the account at the time of the call, so a test can change it between queries. A failed
    // query surfaces as an exception here, where errorOf picks up its text.
    TikTokCreator query() { return test::await(tikTokCreator(SocialTransport(http), account)); }

    // Must stay declared before http, which is built from its endpoints. Members are destroyed in
    // reverse, so the client also goes away before the service it talks to.
    test::FakeTikTokService tiktok{true};
    HttpClient http{tiktok.endpointsWithUploads()};
    ManagedSocialAccount account;
};

TEST_F(TikTokCreatorQuery, TheCreatorsLimitsComeFromTikTok)
{
    tiktok.answerCreator("creator-info-200.json");
    const TikTokCreator creator = query();
    EXPECT_EQ(creator.username, "ada.quill");
    EXPECT_EQ(creator.name, "Ada Quill");
    EXPECT_EQ(creator.privacy, (QStringList{"PUBLIC_TO_EVERYONE", "MUTUAL_FOLLOW_FRIENDS", "FOLLOWER_OF_CREATOR", "SELF_ONLY"}));
    EXPECT_TRUE(creator.duetDisabled);
    EXPECT_FALSE(creator.commentDisabled);
    EXPECT_EQ(creator.maxDuration, 600);
    EXPECT_TRUE(creator.usesManagedMedia);
    // Checked before the second query, so exactly one call is expected. The request carries an
    // empty JSON object and identifies the account by its bearer token alone.
    const auto calls = tiktok.calls("creator_info/query/");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body, "{}");
    EXPECT_EQ(calls[0].header("authorization"), "Bearer act.tiktok-token");

    // Unknown levels are dropped; missing names come from the account; the writer's own app hosts nothing.
    tiktok.answerCreator("creator-info-unknown-levels.json");
    // Stays set for the rest of this test, so the failing answers below are also queried as the
    // writer's own app.
    account.ownApp = true;
    const TikTokCreator sparse = query();
    EXPECT_EQ(sparse.privacy, QStringList{"PUBLIC_TO_EVERYONE"});
    EXPECT_EQ(sparse.username, "ada.account");
    EXPECT_EQ(sparse.name, "Ada from the account");
    EXPECT_TRUE(sparse.commentDisabled);
    // A limit of 0 does not mean unlimited: validate() refuses a video for such a creator with the
    // duration message.
    EXPECT_EQ(sparse.maxDuration, 0);
    EXPECT_FALSE(sparse.usesManagedMedia);

    // No known level, or a list that is not all text, offers nothing to choose.
    for (const char* answer : {"creator-info-no-known-levels.json", "creator-info-mixed-levels.json"}) {
        tiktok.answerCreator(answer);
        EXPECT_EQ(test::errorOf([&] { query(); }), "TikTok did not return publishing options for this account.") << answer;
    }
    tiktok.answerCreator("spam-risk-too-many-posts.json");
    // This refusal gets its own sentence instead of the general one about missing publishing
    // options, so the writer learns that the daily limit is the cause.
    EXPECT_EQ(test::errorOf([&] { query(); }), "TikTok reports that this account reached its daily posting limit.");
}

TEST(TikTokPhoto, ThePhotoIsSentUprightAndSmallAndOnlyAsReviewed)
{
    test::TempFolder folder;
    // Returns the path of the written file. The local QFile closes as the lambda returns, which
    // flushes the bytes before the caller hands the path to tikTokPhotoJpeg.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.file(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    // The 4:3 shape is kept: 4000 by 3000 scaled by 0.27 gives 1080 by 810. Passing nullopt means
    // there is no earlier hash to hold the file to.
    const QImage large = QImage::fromData(tikTokPhotoJpeg(write("large.png", test::pngBytes({4000, 3000})), std::nullopt));
    EXPECT_EQ(large.size(), QSize(1080, 810));

    // A JPEG stored sideways with its turn in the orientation tag arrives turned upright.
    QImage sideways(80, 40, QImage::Format_RGB32);
    sideways.fill(Qt::darkBlue);
    QByteArray turned;
    QBuffer buffer(&turned);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // For JPEG this only records the turn in the orientation tag; the stored pixels stay 80 by 40.
    // A reader that ignores the tag would yield 80 by 40 again instead of 40 by 80.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(sideways));
    const QImage upright = QImage::fromData(tikTokPhotoJpeg(write("turned.jpg", turned), std::nullopt));
    EXPECT_EQ(upright.size(), QSize(40, 80));

    // What the source says about itself (here a PNG text entry) stays behind.
    QImage described(64, 48, QImage::Format_RGB32);
    described.fill(Qt::darkGreen);
    described.setText(QStringLiteral("Author"), QStringLiteral("Ada Quill, 12 Harbour Row"));
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&pngBuffer, "png").write(described));
    // Proves that the text sits readable in the source bytes. Without this, the check that it is
    // absent from the result could pass for the wrong reason.
    ASSERT_TRUE(png.contains("Harbour Row"));
    const QByteArray sent = tikTokPhotoJpeg(write("described.png", png), std::nullopt);
    EXPECT_FALSE(sent.contains("Harbour Row"));
    EXPECT_TRUE(QImage::fromData(sent, "JPEG").textKeys().isEmpty());

    const QString unreadable = QStringLiteral("Choose a photo Quillmere can read.");
    const QString small = write("small.png", test::pngBytes());
    // The photo itself is good, but its hash is not the one passed in, so a file that changed
    // since it was reviewed is refused, with the same message as an unreadable one.
    EXPECT_EQ(test::errorOf([&] { tikTokPhotoJpeg(small, QString(64, QLatin1Char('0'))); }), unreadable);
    EXPECT_EQ(test::errorOf([&] { tikTokPhotoJpeg(write("empty.png", {}), std::nullopt); }), unreadable);
    EXPECT_EQ(test::errorOf([&] { tikTokPhotoJpeg(write("big.png", QByteArray(20'000'001, 'x')), std::nullopt); }),
              unreadable);
    EXPECT_EQ(test::errorOf([&] { tikTokPhotoJpeg(write("text.png", "not a picture"), std::nullopt); }), unreadable);
    // Neither a link to a good photo nor a FIFO is opened as one; the FIFO is never waited on.
    ASSERT_TRUE(QFile::link(small, folder.file("link.png")));
    EXPECT_EQ(test::errorOf([&] { tikTokPhotoJpeg(folder.file("link.png"), std::nullopt); }), unreadable);
    // No one opens the writing end, so an ordinary blocking open for reading would hang the test
    // here rather than fail it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file("pipe.png")).constData(), 0600), 0);
    EXPECT_EQ(test::errorOf([&] { tikTokPhotoJpeg(folder.file("pipe.png"), std::nullopt); }), unreadable);
}

class TikTokPlan : public test::DraftFixture {
protected:
    // Takes the options by value, so a plan cannot alter the set that the test goes on building
    // up. The workspace's records are read anew on each call.
    SocialPublishPlan make(const WorkspaceRecord& draft, const std::optional<QString>& media, SocialPublishOptions options)
    {
        return SocialPublishPlan::make(draft, account, media, options, workspace->records(), {});
    }
    QString failure(const WorkspaceRecord& draft, const std::optional<QString>& media, SocialPublishOptions options)
    {
        return test::errorOf([&] { make(draft, media, std::move(options)); });
    }
    void SetUp() override
    {
        DraftFixture::SetUp();
        // Fixed account details keep fingerprints comparable: between two plans for the same
        // draft, only the options differ.
        account.id = QStringLiteral("open-id");
        account.name = QStringLiteral("Ada");
        account.username = QStringLiteral("ada.quill");
    }
    ManagedSocialAccount account;
};

TEST_F(TikTokPlan, APlanNeedsChoicesACreatorAndAPhotoOrVideo)
{
    const WorkspaceRecord photo = postDraft({{"platform", "tiktok"}, {"format", "image"}, {"content", "Harbour at dawn"}});
    SocialPublishOptions options;
    // The options start empty and gain one part at a time below, so each message shows what is
    // still missing at that point.
    EXPECT_EQ(failure(photo, std::nullopt, options), "Review the TikTok account and posting options.");
    options.tiktok = chosen();
    options.creator = creator();
    EXPECT_EQ(failure(photo, std::nullopt, options), "Choose a photo or enter its verified public URL.");
    // The same message is expected whether or not managed media is available, because neither a
    // file nor an address has been given yet. The flag stays off for the plans that follow.
    options.creator->usesManagedMedia = false;
    EXPECT_EQ(failure(photo, std::nullopt, options), "Choose a photo or enter its verified public URL.");
    options.imageURL = QStringLiteral("https://photos.example.com/harbour.jpg");
    const SocialPublishPlan pulled = make(photo, std::nullopt, options);
    EXPECT_EQ(pulled.publicImage, "https://photos.example.com/harbour.jpg");
    // With a public address and no local file, the plan carries only the address.
    EXPECT_EQ(pulled.image, std::nullopt);

    // The choices enter the fingerprint; a changed switch changes it.
    SocialPublishOptions switched = options;
    switched.tiktok->aiGenerated = true;
    EXPECT_NE(make(photo, std::nullopt, switched).fingerprint, pulled.fingerprint);
    // Making a plan also validates the choices, so withdrawn consent stops it with the same
    // sentence that validate() gives.
    switched.tiktok->consent = false;
    EXPECT_EQ(failure(photo, std::nullopt, switched), checkChoices);

    const WorkspaceRecord post = postDraft({{"platform", "tiktok"}, {"format", "post"}, {"content", "Harbour at dawn"}});
    // The options still hold a photo address here, but a draft in the plain post format is refused
    // all the same.
    EXPECT_EQ(failure(post, std::nullopt, options), "Attach a photo or video before publishing to TikTok.");

    // A video post uploads the checked file, whose hash stands for it in the fingerprint.
    const WorkspaceRecord video = postDraft({{"platform", "tiktok"}, {"format", "video"}, {"content", "Harbour at dawn"}});
    options.video = videoOf(30);
    // The test never creates a file at this path. The plan takes the hash from the already checked
    // video in the options, and the path travels in the image field.
    const SocialPublishPlan uploaded = make(video, QStringLiteral("/videos/harbour.mp4"), options);
    EXPECT_EQ(uploaded.image, "/videos/harbour.mp4");
    EXPECT_EQ(uploaded.imageHash, options.video->hash);
    EXPECT_EQ(uploaded.video, options.video);
    EXPECT_TRUE(SocialPublishPlan::supported().contains(SocialPlatform::tiktok));
}

} // namespace
