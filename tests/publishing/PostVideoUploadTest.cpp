/*
 * Runs the X and LinkedIn video uploads against fakes of both services and checks what was sent,
 * in which order and how often. The first fixture calls uploadXVideo and uploadLinkedInVideo
 * directly with a file of known bytes, on a clock that moves only by the waits asked for, so
 * polling up to a deadline takes no real time. The second starts from a draft in a workspace and
 * goes through SocialPublisher or the upload step alone, so it sees the publication record as
 * well. A fake's answers have to be set before the upload runs, and the failure tables first set
 * answers that work and then override one of them.
 */
#include "TlsSocialFakes.h"

#include "media/WorkspaceMedia.h"
#include "platform/jobs/JobClock.h"
#include "publishing/PostVideoUpload.h"
#include "publishing/SocialPublisher.h"
#include "publishing/WorkspacePublications.h"
#include "support/DraftFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <functional>

using namespace quillmere;
using namespace quillmere::publishing;
using namespace std::chrono_literals;

namespace {

// The size of every X append but the last, 3,145,728 bytes. Clip sizes are built from it, so
// segment + 1 takes two appends.
constexpr qint64 segment = 3 * 1024 * 1024;
// 19 digits; one of the failure cases answers with 20, which is refused.
const QString mediaID = QStringLiteral("1880028106020139008");
const QString videoURN = QStringLiteral("urn:li:video:C5F10AQGKQZJ");
const QString owner = QStringLiteral("urn:li:organization:2414183");
// A part's address is this and the part's number. The tests also pick out part requests by the
// /part/ in it.
const QString partBase = QStringLiteral("https://www.linkedin.com/dms-uploads/sp/v2/C5F10AQGKQZJ/part/");

// Waits without waiting: time moves by each wait asked for, and the waits are kept.
class InstantClock final : public JobClock {
public:
    std::chrono::milliseconds now() const override { return m_now; }
    // Ends without suspending and ignores the token. A deadline measured with now() is reached by
    // adding up the waits: after 5 s and 1 s, now() stands 6 s later.
    QCoro::Task<void> sleep(std::chrono::milliseconds duration, const CancellationToken&) override
    {
        waits.push_back(duration);
        m_now += duration;
        co_return;
    }
    // In the order asked for. Tests compare the whole list, so one wait too many or of another
    // length fails.
    std::vector<std::chrono::milliseconds> waits;

private:
    std::chrono::milliseconds m_now{0};
};

// Bytes that differ at every place, so a part from the wrong offset never matches.
QByteArray patterned(qint64 size)
{
    // May start uninitialized because the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed start gives the same bytes at each call, and a shorter run is the beginning of a
    // longer one. It must not be zero: shifts and XORs of zero stay zero, and every byte would be
    // the same.
    quint32 state = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Keeps the low 8 bits of the 32-bit state.
        bytes[i] = char(state);
    }
    return bytes;
}

// Lowercase hex, the form used both for a PostVideo's hash and for a stored file's name.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A body that isn't a JSON object reads as an empty object, so a comparison with the expected
// fields fails in the ordinary way.
QJsonObject bodyOf(const test::RecordedRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

// Compares the whole path, without the query, so /2/media/upload doesn't also catch the append and
// finalize requests beneath it. The requests keep their order.
std::vector<test::RecordedRequest> matching(const std::vector<test::RecordedRequest>& requests, const QString& path)
{
    std::vector<test::RecordedRequest> found;
    for (const auto& request : requests) {
        if (request.path == path)
            found.push_back(request);
    }
    return found;
}

// How an upload failed: its sentence, and for a transport failure whether it is uncertain.
struct Failure {
    QString sentence;
    bool transport = false;
    // Copied from a SocialRequestError; a WorkspaceError leaves it false.
    bool uncertain = false;
};

// Turns what the upload throws into values a test can compare. SocialRequestError is tried first,
// so a transport failure keeps its uncertain flag; an exception of another type passes through. If
// nothing is thrown the test is marked as failed and an empty Failure goes back, so the caller's
// other expectations still run.
Failure failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const SocialRequestError& error) {
        return {error.errorDescription(), true, error.uncertain()};
    } catch (const WorkspaceError& error) {
        return {error.errorDescription()};
    }
    ADD_FAILURE() << "the upload did not fail";
    return {};
}

// An X answer about the state of an upload. Without a value for after, check_after_secs is left
// out, which is not the same as 0: the 0 is sent, and has to be raised to the shortest wait.
QJsonObject processing(const QString& id, const QString& state, std::optional<int> after = std::nullopt)
{
    QJsonObject info{{"state", state}};
    if (after)
        info.insert("check_after_secs", *after);
    return {{"id", id}, {"processing_info", info}};
}

// Both positions are inclusive, so 0 to 499 is 500 bytes.
QJsonObject part(qint64 first, qint64 last, const QString& url)
{
    return {{"firstByte", first}, {"lastByte", last}, {"uploadUrl", url}};
}

// A LinkedIn answer about a video. The thumbnail field is left out when no address is given, and
// another who plays a video that belongs to someone else.
QJsonObject status(const QString& state, const QString& who = owner, const QString& thumbnail = {})
{
    QJsonObject answer{{"id", videoURN}, {"owner", who}, {"status", state}};
    if (!thumbnail.isEmpty())
        answer.insert("thumbnail", thumbnail);
    return answer;
}

// content always holds the bytes of the latest call to video(), so comparisons with it have to
// come before the next clip is made.
class PostVideoUploads : public ::testing::Test {
protected:
    test::TempFolder folder;
    test::TlsSocialFakes fakes;
    InstantClock clock;
    QByteArray content;

    // Writes the file and returns the PostVideo that goes with it. The hash is the true one,
    // because the upload proves the bytes against it; no workspace check is involved, so the file
    // needn't be named by its hash. Each call overwrites clip.mp4, so a PostVideo from an earlier
    // call no longer describes the file.
    PostVideo video(qint64 size)
    {
        content = patterned(size);
        const QString path = folder.file(QStringLiteral("clip.mp4"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(content) == size);
        return PostVideo{path, QStringLiteral("clip.mp4"), size, sha256(content)};
    }
    // The clock goes in by pointer and has to outlive the upload, which it does as a member of the
    // fixture. One clock serves all the uploads of a test, so its time and its list of waits add
    // up over them.
    VideoUploadContext context() { return VideoUploadContext{&clock, {}, {}}; }

    // await runs the coroutine to its end, and an error thrown inside it comes out of this call.
    QString toX(const PostVideo& clip, VideoUploadContext with)
    {
        return test::await(uploadXVideo(fakes.transport(), clip, QStringLiteral("x-token"), std::move(with)));
    }
    // Uploads for the same owner that status() names by default, since LinkedIn's answer has to
    // name the owner the upload was made for.
    QString toLinkedIn(const PostVideo& clip, std::optional<LinkedInVideoThumbnail> thumbnail = std::nullopt)
    {
        return test::await(uploadLinkedInVideo(fakes.transport(), clip, std::move(thumbnail), owner,
                                               QStringLiteral("li-token"), context()));
    }
};

// Follows one upload from initialize through the appends and finalize to the status checks. 2 *
// segment + 5 bytes make three appends: two of 3 MiB and one of 5 bytes.
TEST_F(PostVideoUploads, AnXVideoGoesOutInSegmentsExactlyAndIsPolledUntilProcessed)
{
    const PostVideo clip = video(2 * segment + 5);
    // The first processing answer is the one finalize gets; those in the list go to the status
    // checks in turn. So the upload is told to wait 5 s, then 0 s, then that it is done.
    fakes.x.answerVideoUpload(mediaID, processing(mediaID, "pending", 5),
                              {processing(mediaID, "in_progress", 0), processing(mediaID, "succeeded")});
    std::vector<std::pair<qint64, qint64>> steps;
    VideoUploadContext with = context();
    with.progress = [&steps](qint64 sent, qint64 total) { steps.emplace_back(sent, total); };

    EXPECT_EQ(toX(clip, std::move(with)), mediaID);

    const auto requests = fakes.x.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path, "/2/media/upload/initialize");
    // The whole object is compared, so a field too many fails as well as a wrong one.
    EXPECT_EQ(bodyOf(requests.front()),
              QJsonObject({{"total_bytes", clip.size}, {"media_type", "video/mp4"}, {"media_category", "tweet_video"}}));
    const auto appends = matching(requests, "/2/media/upload/" + mediaID + "/append");
    ASSERT_EQ(appends.size(), 3u);
    // The fake hands back the decoded bytes, so the sizes below are those of the file and not of
    // its longer Base64 form.
    const auto segments = fakes.x.segments();
    ASSERT_EQ(segments.size(), 3) << "each append is a JSON segment in Base64";
    QByteArray arrived;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(segments[i].index, i);
        EXPECT_EQ(segments[i].bytes.size(), i < 2 ? segment : 5);
        EXPECT_EQ(appends[size_t(i)].header("authorization"), "Bearer x-token");
        arrived += segments[i].bytes;
    }
    // Compared inside EXPECT_TRUE, so a mismatch doesn't print 6 MB of bytes.
    EXPECT_TRUE(arrived == content) << "the segments carry the file exactly";
    EXPECT_EQ(matching(requests, "/2/media/upload/" + mediaID + "/finalize").size(), 1u);
    // Status checks go to the bare upload path and name the upload in the query.
    const auto checks = matching(requests, "/2/media/upload");
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].query.queryItemValue("media_id"), mediaID);
    // The 5 s come from finalize's answer. The first check's answer says 0, which becomes 1 s, and
    // the second says succeeded, so there is no third wait.
    EXPECT_EQ(clock.waits, (std::vector<std::chrono::milliseconds>{5s, 1s})) << "check_after_secs, at least 1 s";

    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), std::make_pair(clip.size, clip.size));
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i - 1].first, steps[i].first) << "progress never goes back";

    // A file of exactly one segment goes in one append; one byte more takes a second of 1 byte.
    for (const qint64 size : {segment, segment + 1}) {
        SCOPED_TRACE(size);
        // New fakes for each size, or the segments of the upload before would be counted again.
        test::TlsSocialFakes fresh;
        // Finalize answers succeeded at once, so no answers for status checks are needed.
        fresh.x.answerVideoUpload(mediaID, processing(mediaID, "succeeded"));
        const PostVideo exact = video(size);
        EXPECT_EQ(test::await(uploadXVideo(fresh.transport(), exact, QStringLiteral("x-token"), context())), mediaID);
        const auto sent = fresh.x.segments();
        ASSERT_EQ(sent.size(), size == segment ? 1 : 2);
        EXPECT_EQ(sent[0].index, 0);
        EXPECT_TRUE(sent[0].bytes == content.first(segment));
        if (size > segment) {
            EXPECT_EQ(sent[1].index, 1);
            EXPECT_TRUE(sent[1].bytes == content.sliced(segment));
        }
    }
}

// Each case begins as an upload that would work, and arrange spoils one thing. The clip is one
// byte over a segment, so two appends are due. In the table 0 appends means the answer to
// initialize was refused, 1 that the first append ended the upload, and 2 that the whole file went
// out before the failure.
TEST_F(PostVideoUploads, EachXUploadFailureSaysWhatWentWrongAndIsNeverUncertain)
{
    const QString append = "/2/media/upload/" + mediaID + "/append";
    const QString finalize = "/2/media/upload/" + mediaID + "/finalize";
    const struct Case {
        const char* name;
        // Gets the clip as well as the fake, so that a case can change what the file is said to
        // have been when it was checked.
        std::function<void(test::FakeXService&, PostVideo&)> arrange;
        QString sentence;
        size_t appends; // how many appends reached X
        // Left out in the cases that fail before finalize; only the failures found in processing
        // come after it.
        bool finalizes = false;
    } cases[] = {
        {"a media id of 20 digits",
         [](auto& x, auto&) { x.answerVideoUpload("12345678901234567890", processing(mediaID, "succeeded")); },
         "X didn’t confirm a video upload ID.", 0},
        {"an append with errors",
         [&](auto& x, auto&) {
             // The status is 200 and the fault is only in the body, so going by the HTTP code
             // alone would take the segment for accepted.
             x.on("POST", append, [](const test::RecordedRequest&) { return test::answer(200, R"({"errors":[{"message":"bad"}]})"); });
         },
         "X rejected part of the video upload.", 1},
        {"an append answered 503", [&](auto& x, auto&) { x.failNext("POST", append, test::Fault::serverError); },
         "The social service returned HTTP 503.", 1},
        {"an append whose connection drops", [&](auto& x, auto&) { x.failNext("POST", append, test::Fault::dropConnection); },
         "Couldn’t reach the social service.", 1},
        {"processing failed",
         [](auto& x, auto&) { x.answerVideoUpload(mediaID, processing(mediaID, "pending", 1), {processing(mediaID, "failed")}); },
         "X rejected the video during processing.", 2, true},
        {"a status of another upload",
         [](auto& x, auto&) { x.answerVideoUpload(mediaID, processing(mediaID, "pending", 1), {processing("77", "succeeded")}); },
         "X couldn’t confirm the uploaded video.", 2, true},
        {"processing past the deadline",
         [](auto& x, auto&) { x.answerVideoUpload(mediaID, processing(mediaID, "pending", 600), {processing(mediaID, "in_progress", 60)}); },
         "X is still processing the video. Review the post and try again.", 2, true},
        {"a file that changed since the check", [](auto&, auto& clip) { clip.hash = QString(64, u'0'); },
         "The video changed during upload. Attach it again before publishing.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TlsSocialFakes fresh;
        PostVideo clip = video(segment + 1);
        // Set before arrange runs, so a case can replace it; the cases that only spoil an append
        // or the hash keep it.
        fresh.x.answerVideoUpload(mediaID, processing(mediaID, "succeeded"));
        c.arrange(fresh.x, clip);
        // In the deadline case X asks for 600 s and then for 60 s at each check. The waits only
        // move the fixture's clock, so the upload gives up without real time passing.
        const Failure failure = failureOf([&] {
            test::await(uploadXVideo(fresh.transport(), clip, QStringLiteral("x-token"), context()));
        });
        EXPECT_EQ(failure.sentence, c.sentence);
        // A dropped connection leaves open whether X took the segment, but not whether a post
        // exists.
        EXPECT_FALSE(failure.uncertain) << "an upload publishes nothing";
        const auto requests = fresh.x.requests();
        EXPECT_EQ(matching(requests, append).size(), c.appends) << "no segment is sent twice";
        EXPECT_EQ(matching(requests, finalize).size(), c.finalizes ? 1u : 0u);
    }
}

// 6,000,000 bytes against instructions for two parts of 4 MiB. The first takes bytes 0 to
// 4,194,303. The second is offered up to 8,388,607, but the file ends at 5,999,999, so it carries
// 1,805,696 bytes.
TEST_F(PostVideoUploads, ALinkedInVideoGoesOutInItsPartsThenTheThumbnailAndWaitsUntilAvailable)
{
    const PostVideo clip = video(6'000'000);
    const QString thumbnailAddress = QStringLiteral("https://www.linkedin.com/dms-mpf-uploads/thumb/1");
    fakes.linkedIn.answerVideoUpload(
        videoURN, QJsonArray{part(0, 4'194'303, partBase + "0"), part(4'194'304, 8'388'607, partBase + "1")},
        thumbnailAddress, QString());
    // One ETag comes in quotes and the other without; finalize has to send both without.
    fakes.linkedInSite.answerVideoPart("/dms-uploads/sp/v2/C5F10AQGKQZJ/part/0", "\"etag-0\"");
    fakes.linkedInSite.answerVideoPart("/dms-uploads/sp/v2/C5F10AQGKQZJ/part/1", "etag-1");
    fakes.linkedInSite.answerImageBytes("/dms-mpf-uploads/thumb/1");
    // The second answer says AVAILABLE but has no thumbnail yet. As a thumbnail was uploaded, only
    // the third answer ends the wait.
    fakes.linkedIn.answerVideoStatus(videoURN, {status("PROCESSING"), status("AVAILABLE"),
                                                status("AVAILABLE", owner, "https://media.licdn.com/thumb.jpg")});
    // cover.png is never written here: the bytes that go out are the ones given in the struct, not
    // read from that path.
    const LinkedInVideoThumbnail thumbnail{folder.file("cover.png"), QString(64, u'c'), "jpeg bytes"};

    EXPECT_EQ(toLinkedIn(clip, thumbnail), videoURN);

    const auto api = fakes.linkedIn.requests();
    ASSERT_FALSE(api.empty());
    EXPECT_EQ(api.front().query.queryItemValue("action"), "initializeUpload");
    EXPECT_EQ(bodyOf(api.front())["initializeUploadRequest"].toObject(),
              QJsonObject({{"owner", owner}, {"fileSizeBytes", clip.size}, {"uploadCaptions", false}, {"uploadThumbnail", true}}));
    EXPECT_EQ(api.front().header("linkedin-version"), "202609");

    const auto site = fakes.linkedInSite.requests();
    ASSERT_EQ(site.size(), 3u) << "two parts, then the thumbnail";
    EXPECT_EQ(site[0].body.size(), 4'194'304);
    EXPECT_EQ(site[1].body.size(), 1'805'696) << "a last byte past the end is the file's last byte";
    EXPECT_TRUE(site[0].body + site[1].body == content);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(site[size_t(i)].method, "PUT");
        EXPECT_EQ(site[size_t(i)].header("content-type"), "application/octet-stream");
        EXPECT_FALSE(site[size_t(i)].hasHeader("authorization")) << "the parts go without the token";
    }
    EXPECT_EQ(site[2].path, "/dms-mpf-uploads/thumb/1");
    EXPECT_EQ(site[2].body, "jpeg bytes");
    EXPECT_EQ(site[2].header("media-type-family"), "STILLIMAGE");

    // Initialize and finalize share this path and differ in the action, so finalize is the second
    // of the two.
    const auto finalized = matching(api, "/rest/videos");
    ASSERT_EQ(finalized.size(), 2u);
    EXPECT_EQ(finalized[1].query.queryItemValue("action"), "finalizeUpload");
    // The ids are the ETags in the order of the parts.
    EXPECT_EQ(bodyOf(finalized[1])["finalizeUploadRequest"].toObject(),
              QJsonObject({{"video", videoURN}, {"uploadToken", ""}, {"uploadedPartIds", QJsonArray{"etag-0", "etag-1"}}}));
    const auto checks = matching(api, "/rest/videos/" + videoURN);
    EXPECT_EQ(checks.size(), 3u) << "available without the thumbnail still waits";
    EXPECT_EQ(checks[0].header("authorization"), "Bearer li-token");
    // Three checks and two waits: the first check follows finalize at once, and 3 s pass before
    // each later one.
    EXPECT_EQ(clock.waits, (std::vector<std::chrono::milliseconds>{3s, 3s}));
}

// Each case sends 1,000 bytes by its own instructions. A part is judged when its turn comes: with
// 0 to 499 followed by 501 to 999, the first part has already gone out when the gap is found. A
// first part of 0 to 8,388,608 is one byte over 8 MiB, so nothing goes out.
TEST_F(PostVideoUploads, EachLinkedInUploadFailureSaysWhatWentWrongAndIsNeverUncertain)
{
    const QString first = partBase + "0";
    // The instructions carry full addresses while the fake answers by path, so the path is taken
    // from the same address.
    const QString firstPath = QUrl(first).path();
    const struct Case {
        const char* name;
        QJsonArray instructions;
        // Empty where the instructions themselves are the fault. Calling an empty std::function
        // throws, so the loop tests it first.
        std::function<void(test::TlsSocialFakes&)> arrange;
        QString sentence;
        size_t parts; // how many parts reached LinkedIn
        bool thumbnail = false;
    } cases[] = {
        {"a part that skips a byte", {part(0, 499, first), part(501, 999, partBase + "1")}, {},
         "LinkedIn returned invalid video upload instructions.", 1},
        {"a part on the alternate host", {part(0, 999, "https://api.linkedin.com/dms-uploads/part/0")}, {},
         "LinkedIn returned invalid video upload instructions.", 0},
        {"a part larger than 8 MiB", {part(0, 8'388'608, first)}, {},
         "LinkedIn returned invalid video upload instructions.", 0},
        {"an ETag of quotes only", {part(0, 999, first)},
         [&](auto& f) { f.linkedInSite.answerVideoPart(firstPath, "\"\""); },
         "LinkedIn couldn’t confirm a video upload part.", 1},
        {"instructions that stop short of the end", {part(0, 499, first)}, {},
         "The video changed during upload. Attach it again before publishing.", 1},
        {"a part whose connection drops", {part(0, 999, first)},
         [&](auto& f) { f.linkedInSite.failNext("PUT", firstPath, test::Fault::dropConnection); },
         "Couldn’t reach the social service.", 1},
        {"processing failed", {part(0, 999, first)},
         [](auto& f) { f.linkedIn.answerVideoStatus(videoURN, {status("PROCESSING_FAILED")}); },
         "LinkedIn rejected the video during processing.", 1},
        {"a video of another owner", {part(0, 999, first)},
         [](auto& f) { f.linkedIn.answerVideoStatus(videoURN, {status("AVAILABLE", "urn:li:organization:1")}); },
         "LinkedIn couldn’t confirm the uploaded video and its owner.", 1},
        {"still processing at the deadline", {part(0, 999, first)},
         [](auto& f) { f.linkedIn.answerVideoStatus(videoURN, {status("PROCESSING")}); },
         "LinkedIn is still processing the video. Review the post and try again.", 1},
        {"a refused thumbnail", {part(0, 999, first)},
         [](auto& f) { f.linkedInSite.answerImageBytes("/dms-uploads/thumb", 500); },
         "Couldn’t upload the LinkedIn video thumbnail. The social service returned HTTP 500.", 1, true},
    };
    // Instructions that end at byte 499 are well formed, and their one part is sent. Half of the
    // file is then unread, so it is the proof of the file that fails, with the sentence for a
    // changed video.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TlsSocialFakes fresh;
        const PostVideo clip = video(1000);
        // A thumbnail address is offered only in the case that uploads a thumbnail.
        fresh.linkedIn.answerVideoUpload(videoURN, c.instructions,
                                         c.thumbnail ? std::optional(QStringLiteral("https://www.linkedin.com/dms-uploads/thumb"))
                                                     : std::nullopt);
        // These answers make an upload work, and a case with one part never asks for the second.
        // They have to come before arrange, which overrides one of them.
        fresh.linkedInSite.answerVideoPart(firstPath, "etag-0");
        fresh.linkedInSite.answerVideoPart(QUrl(partBase + "1").path(), "etag-1");
        fresh.linkedIn.answerVideoStatus(videoURN, {status("AVAILABLE")});
        if (c.arrange)
            c.arrange(fresh);
        std::optional<LinkedInVideoThumbnail> thumbnail;
        if (c.thumbnail)
            thumbnail = LinkedInVideoThumbnail{folder.file("cover.png"), QString(64, u'c'), "jpeg"};
        const Failure failure = failureOf([&] {
            test::await(uploadLinkedInVideo(fresh.transport(), clip, thumbnail, owner, QStringLiteral("li-token"), context()));
        });
        EXPECT_EQ(failure.sentence, c.sentence);
        EXPECT_FALSE(failure.uncertain) << "an upload publishes nothing";
        // The thumbnail goes to the same site, so the parts are told apart by their path and not
        // by counting all requests.
        size_t parts = 0;
        for (const auto& request : fresh.linkedInSite.requests())
            parts += request.path.contains(QLatin1String("/part/")) ? 1 : 0;
        EXPECT_EQ(parts, c.parts) << "no part is sent twice";
    }

    // A thumbnail address LinkedIn should not have given is refused before a byte of the video goes.
    test::TlsSocialFakes fresh;
    // Differs from the address used above only in being http and not https.
    fresh.linkedIn.answerVideoUpload(videoURN, {part(0, 999, first)}, QStringLiteral("http://www.linkedin.com/dms-uploads/thumb"));
    const PostVideo clip = video(1000);
    const Failure refused = failureOf([&] {
        test::await(uploadLinkedInVideo(fresh.transport(), clip, LinkedInVideoThumbnail{{}, QString(64, u'c'), "jpeg"}, owner,
                                        QStringLiteral("li-token"), context()));
    });
    EXPECT_EQ(refused.sentence, "LinkedIn didn’t return an upload URL for the selected thumbnail.");
    EXPECT_TRUE(fresh.linkedInSite.requests().empty());
}

// The file is read once, as it goes out, and proven to be the checked one before finalize. A file
// changed in place while its parts go out fails once every part was sent (other bytes of the same
// size, or a byte more), or at the part it can no longer fill (a byte less); the platform is never
// asked to finalize. Each part goes out once, with 120 seconds to move.
TEST_F(PostVideoUploads, AVideoThatChangesWhileItGoesOutFailsBeforeFinalize)
{
    const QString changedSentence = QStringLiteral("The video changed during upload. Attach it again before publishing.");
    const struct Change {
        const char* name;
        std::function<void(QFile&, const QByteArray&)> apply; // on the file as checked
        int sent; // of the two parts
    } changes[] = {
        {"other bytes of the same size",
         [](QFile& file, const QByteArray& bytes) {
             // Inverting the last byte is sure to change it and leaves the size alone. That byte
             // belongs to the second part, so the first still goes out as checked.
             file.seek(bytes.size() - 1);
             file.putChar(char(~bytes.back()));
         },
         2},
        {"a byte more",
         [](QFile& file, const QByteArray& bytes) {
             // The position just past the last byte, so the new one makes the file longer and
             // replaces nothing.
             file.seek(bytes.size());
             file.putChar('x');
         },
         2},
        {"a byte less", [](QFile& file, const QByteArray& bytes) { file.resize(bytes.size() - 1); }, 1},
    };
    // Both sizes make two parts: a full segment and 1 byte for X, 500 and 500 bytes for LinkedIn.
    // A file one byte short therefore still fills the first part and fails at the second.
    const struct Platform {
        const char* name;
        qint64 size;
        QString partMarker; // in the path of each part's request
    } platforms[] = {{"X", segment + 1, "/append"}, {"LinkedIn", 1000, "/part/"}};

    for (const Platform& platform : platforms) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(platform.name) + ", " + change.name);
            test::TlsSocialFakes fresh;
            // Answers for both platforms are set in every run, whichever of the two it uses, and
            // all of them would let the upload succeed. Only the change to the file can make it
            // fail.
            fresh.x.answerVideoUpload(mediaID, processing(mediaID, "succeeded"));
            fresh.linkedIn.answerVideoUpload(videoURN, QJsonArray{part(0, 499, partBase + "0"), part(500, 999, partBase + "1")});
            fresh.linkedInSite.answerVideoPart(QUrl(partBase + "0").path(), "etag-0");
            fresh.linkedInSite.answerVideoPart(QUrl(partBase + "1").path(), "etag-1");
            fresh.linkedIn.answerVideoStatus(videoURN, {status("AVAILABLE")});
            // Writes clip.mp4 afresh, which undoes the change made in the run before.
            const PostVideo clip = video(platform.size);

            // The file changes in place as its first part goes out; each part's request is kept.
            std::vector<HttpRequest> parts;
            // Wraps the fakes' own send and looks at each request before passing it on. When the
            // first part's request arrives here its bytes have already been read, so that part
            // goes out as checked, and what follows is read from the changed file. parts is held
            // by reference and outlives the upload, which is awaited below.
            const SocialTransport changing([send = fresh.transport().send(), &parts, &platform, &change, this,
                                            path = clip.path](HttpRequest request) {
                if (request.url.path().contains(platform.partMarker)) {
                    if (parts.empty()) {
                        QFile file(path);
                        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
                        // content still holds the bytes as checked. The QFile closes at the end of
                        // this block, so the change is on disk before the request is passed on.
                        change.apply(file, content);
                    }
                    // A copy, because the request itself is moved into send below.
                    parts.push_back(request);
                }
                return send(std::move(request));
            });
            const Failure failure = failureOf([&] {
                if (platform.partMarker == "/append")
                    test::await(uploadXVideo(changing, clip, QStringLiteral("x-token"), context()));
                else
                    test::await(uploadLinkedInVideo(changing, clip, std::nullopt, owner, QStringLiteral("li-token"), context()));
            });
            EXPECT_EQ(failure.sentence, changedSentence);
            // The requests were all answered well; the fault was found in the file, so this isn't
            // a transport failure.
            EXPECT_FALSE(failure.transport);
            ASSERT_EQ(parts.size(), size_t(change.sent));
            for (const HttpRequest& sent : parts) {
                EXPECT_TRUE(sent.sendOnce) << "a part is never sent a second time";
                EXPECT_EQ(sent.idleLimit, 120s);
            }
            if (platform.partMarker == "/append") {
                const auto segments = fresh.x.segments();
                ASSERT_EQ(segments.size(), change.sent);
                EXPECT_TRUE(segments[0].bytes == content.first(segment)) << "the first segment is the file as checked";
                EXPECT_TRUE(matching(fresh.x.requests(), "/2/media/upload/" + mediaID + "/finalize").empty());
            } else {
                const auto site = fresh.linkedInSite.requests();
                ASSERT_EQ(site.size(), size_t(change.sent));
                EXPECT_TRUE(site[0].body == content.first(500));
                // LinkedIn's finalize has the same path as initialize, so it is looked for by its
                // action, where X has a path of its own for it.
                for (const auto& request : fresh.linkedIn.requests())
                    EXPECT_NE(request.query.queryItemValue("action"), "finalizeUpload");
            }
        }
    }
}

// The publisher's own run: a draft with an attached video goes out with it, and a failed upload
// leaves the publication failed (nothing was posted) with no post sent.
class VideoPosts : public test::DraftFixture {
protected:
    test::TlsSocialFakes fakes;
    ManagedSocialAccount account;

    void SetUp() override
    {
        DraftFixture::SetUp();
        account.session.accessToken = QStringLiteral("x-token");
        account.id = QStringLiteral("acct-1");
        account.name = QStringLiteral("Ada Quill");
        account.username = QStringLiteral("ada");
    }
    // This draft goes through the workspace's own check, so the file has to lie in the videos
    // folder under its hash, and the record has to give the same hash and size. The hash is the
    // true one because the upload proves the bytes too, and 30 seconds is within X's limit.
    WorkspaceRecord videoDraft(const QByteArray& bytes)
    {
        const QString videos = media::videosFolder(*workspace);
        QDir().mkpath(videos);
        const QString path = videos + "/" + sha256(bytes) + ".mp4";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closed so the full size is on disk before a check compares it with the record.
        file.close();
        const WorkspaceRecord attached = put("local-video", {{"name", "Harbour.mp4"}, {"path", path}, {"size", bytes.size()},
                                                            {"hash", sha256(bytes)}, {"type", "video/mp4"}, {"duration", 30}});
        return postDraft({{"content", "The harbour at dawn."}, {"video", QJsonObject{{"id", attached.id()}}}});
    }
    // The account callback ignores the platform and gives out a copy of account, so no sign-in
    // takes place. It holds this, so the publisher must not outlive the fixture.
    SocialPublisher publisher()
    {
        return SocialPublisher(*workspace, fakes.transport(),
                               [this](SocialPlatform) -> QCoro::Task<ManagedSocialAccount> { co_return ManagedSocialAccount(account); });
    }
};

TEST_F(VideoPosts, ADraftWithAnAttachedVideoGoesOutWithItAndAFailedUploadPostsNothing)
{
    const QByteArray bytes = patterned(segment + 10);
    const WorkspaceRecord draft = videoDraft(bytes);
    fakes.x.answerVideoUpload(mediaID, processing(mediaID, "succeeded"));
    fakes.x.answerPosts({{"tweets-created.json"}});
    SocialPublisher run = publisher();
    qint64 reached = 0;
    // Keeps the latest report only, so at the end it shows whether the last one reached the full
    // size.
    run.setVideoProgress([&reached](qint64 sent, qint64) { reached = sent; });

    // publish carries out the plan that review made from the draft, so the two calls have to come
    // in this order.
    const SocialPublishPlan plan = test::await(run.review(draft, {}));
    const WorkspaceRecord published = test::await(run.publish(plan, false, false));

    EXPECT_EQ(published["status"], "published");
    // The id X gave the video is kept in the record's first step as well as sent with the post.
    EXPECT_EQ(published.fields.value("steps").toArray()[0].toObject()["videoId"], mediaID);
    const auto posts = matching(fakes.x.requests(), "/2/tweets");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(bodyOf(posts[0])["media"], QJsonObject({{"media_ids", QJsonArray{mediaID}}}));
    QByteArray arrived;
    for (const auto& sent : fakes.x.segments())
        arrived += sent.bytes;
    EXPECT_TRUE(arrived == bytes);
    EXPECT_EQ(reached, bytes.size());
    EXPECT_EQ(published.fields.value("uploadProgress").toInteger(), 100);

    // 1,000 bytes need a single append, and that is the one that drops. The fakes are the same as
    // before and their requests add up, so one post in all still means that this draft sent none.
    const WorkspaceRecord second = videoDraft(patterned(1000));
    fakes.x.failNext("POST", "/2/media/upload/" + mediaID + "/append", test::Fault::dropConnection);
    const SocialPublishPlan failing = test::await(run.review(second, {}));
    EXPECT_EQ(test::errorOf([&] { test::await(run.publish(failing, false, false)); }), "Couldn’t reach the social service.");
    EXPECT_EQ(matching(fakes.x.requests(), "/2/tweets").size(), 1u) << "no post without its video";
    // The first draft's publication is in the list too, hence the test by draftId.
    for (const WorkspaceRecord& record : ofKind("publication")) {
        if (record["draftId"] == second.id())
            EXPECT_EQ(record["status"], "failed") << "the post cannot exist without its video";
    }
}

// How much of a native video X or LinkedIn accepted is saved on the publication record after each
// part, before the next goes out (bytes accepted × 100 / size, rounded down), as for TikTok.
TEST_F(VideoPosts, EachAcceptedPartOfAVideoIsSavedAsTheRecordsProgress)
{
    // Gives no value when the field is missing, so nothing saved yet can be told from 0 percent.
    const auto progressOf = [](const WorkspaceRecord& record) -> std::optional<qint64> {
        if (!record.fields.contains("uploadProgress"))
            return std::nullopt;
        return record.fields.value("uploadProgress").toInteger();
    };
    // For X, 3 of 7 MiB is 42.8 percent and 6 of 7 is 85.7, rounded down to 42 and 85. For
    // LinkedIn, 1,000 and 2,000 of 2,500 bytes are 40 and 80. The first entry has no value because
    // nothing is accepted before the first part goes out.
    const struct Case {
        const char* name;
        SocialPlatform platform;
        qint64 size;
        QString partMarker; // in the path of each part's request
        std::vector<std::optional<qint64>> seen; // before each part, then after the upload
    } cases[] = {
        // 7 MiB in X's segments of 3 MiB.
        {"X", SocialPlatform::x, 7 * 1024 * 1024, "/append", {std::nullopt, 42, 85, 100}},
        // 2,500 bytes in the three parts LinkedIn's instructions name.
        {"LinkedIn", SocialPlatform::linkedin, 2500, "/part/", {std::nullopt, 40, 80, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TlsSocialFakes wire;
        wire.x.answerVideoUpload(mediaID, processing(mediaID, "succeeded"));
        // The last part is offered up to byte 2,999 but the file ends at 2,499, so it carries 500
        // bytes.
        wire.linkedIn.answerVideoUpload(videoURN, QJsonArray{part(0, 999, partBase + "0"), part(1000, 1999, partBase + "1"),
                                                             part(2000, 2999, partBase + "2")});
        for (int i = 0; i < 3; ++i)
            wire.linkedInSite.answerVideoPart(QUrl(partBase + QString::number(i)).path(), "etag");
        wire.linkedIn.answerVideoStatus(videoURN, {status("AVAILABLE")});

        const QByteArray bytes = patterned(c.size);
        const WorkspaceRecord draft = videoDraft(bytes);
        // Filled in by hand and not by review, so that the upload step can be run without the rest
        // of publishing.
        SocialPublishPlan plan;
        plan.platform = c.platform;
        plan.draftID = draft.id();
        plan.revision = draft["updatedAt"];
        plan.accountID = account.id;
        plan.posts = {draft["content"]};
        // Different for each platform, as both cases store their publications in the same
        // workspace.
        plan.fingerprint = QStringLiteral("f-") + c.name;
        // The real check supplies the path, size and hash the upload goes by, so videoDraft has to
        // have stored a file that passes it.
        plan.nativeVideo = PostVideo::forDraft(draft, *workspace, media::videosFolder(*workspace));
        // The organization has to be owner, because that is the owner status() answers with. The X
        // case is given it too.
        plan.linkedInDestination = LinkedInDestination{"organization", owner, account.id, "Quillmere"};
        // The record has to exist before the upload starts, since the progress is saved on it and
        // read back by its id.
        WorkspaceRecord receipt = beginPublication(*workspace, plan, false, false);

        // Each part's request notes what the record said when it went out.
        std::vector<std::optional<qint64>> seen;
        // Looks the record up at the moment a part is about to go out, so the value is what was
        // saved for the parts before it. It asks for the stored record by id and doesn't rely on
        // receipt, which could hold a value that was never saved.
        const SocialTransport watching([send = wire.transport().send(), &seen, &c, &progressOf, this,
                                        id = receipt.id()](HttpRequest request) {
            if (request.url.path().contains(c.partMarker))
                seen.push_back(progressOf(stored(id)));
            return send(std::move(request));
        });
        QList<PublicationStep> steps;
        StepInputs in{*workspace, watching, plan, account, receipt, steps, std::nullopt, false, {}};
        test::await(defaultPlatformSteps().uploadVideo(in));
        // No part follows the last one, so its progress has to be read after the upload has ended.
        seen.push_back(progressOf(stored(receipt.id())));
        EXPECT_EQ(seen, c.seen);
    }

    // A record that cannot take the progress ends the upload before the next part goes out.
    test::TlsSocialFakes wire;
    wire.x.answerVideoUpload(mediaID, processing(mediaID, "succeeded"));
    // 7 MiB would take three appends, which leaves two that must not go out.
    const WorkspaceRecord draft = videoDraft(patterned(7 * 1024 * 1024));
    SocialPublishPlan plan;
    plan.platform = SocialPlatform::x;
    plan.draftID = draft.id();
    plan.revision = draft["updatedAt"];
    plan.posts = {draft["content"]};
    plan.fingerprint = QStringLiteral("f-locked");
    plan.nativeVideo = PostVideo::forDraft(draft, *workspace, media::videosFolder(*workspace));
    WorkspaceRecord receipt = beginPublication(*workspace, plan, false, false);
    QList<PublicationStep> steps;
    StepInputs in{*workspace, wire.transport(), plan, account, receipt, steps, std::nullopt, false, {}};
    // Another process holds the workspace's write lock while X takes the first segment.
    sqlite3* other = nullptr;
    // A connection of its own to the same database file, apart from the one the workspace uses.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, though nothing is written, and still lets
    // others read. What the upload needs stored, the publication record included, therefore has to
    // be written before this line.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // The error is caught in here, so the rollback and the close below are still reached.
    const Failure failure = failureOf([&] { test::await(defaultPlatformSteps().uploadVideo(in)); });
    // Nothing was changed under the lock, so this only gives it back.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // X accepted the segment and saving its progress is what failed, so the error isn't one of
    // transport. Its wording is left open; it only has to say something.
    EXPECT_FALSE(failure.transport) << failure.sentence.toStdString();
    EXPECT_FALSE(failure.sentence.isEmpty());
    EXPECT_EQ(matching(wire.x.requests(), "/2/media/upload/" + mediaID + "/append").size(), 1u);
    EXPECT_TRUE(matching(wire.x.requests(), "/2/media/upload/" + mediaID + "/finalize").empty());
}

} // namespace
