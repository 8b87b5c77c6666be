// TikTok publishing against TLS fakes of TikTok's posting API and upload host and of the
// connection service's media endpoint: a video in chunks, a photo pulled from a hosted or public
// address, the status checks, how every ending is recorded, and the hosted photo deleted once
// TikTok's outcome is known, by whichever attempt learns it.

#include "workspace/FileDigest.h"
#include "publishing/SocialPublisher.h"
#include "publishing/WorkspacePublications.h"
#include "publishing/tiktok/TikTokPublishing.h"
#include "social/tiktok/TikTokClient.h"

#include "support/DraftFixture.h"
#include "support/TestImages.h"
#include "support/fakes/FakeConnectionService.h"
#include "support/fakes/FakeTikTokService.h"
#include "support/fakes/LostAnswers.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

using namespace quillmere;
using namespace quillmere::publishing;
using namespace std::chrono_literals;

namespace {

// The file's content modification time as the video check reads it.
std::optional<qint64> modifiedNanoseconds(const QString& path)
{
    // The struct keyword is needed because stat also names the function called on the next line.
    struct stat info {};
    // QFile::encodeName turns the path into the bytes the system call expects. A file that cannot
    // be looked at gives no time at all, which differs from a time of zero.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // The seconds are widened to 64 bits before the multiplication. A time of 2 s and 5 ns becomes
    // 2,000,000,005.
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// The two publish ids have to equal the ones in the init fixtures, since the tests compare them
// with what the publisher returns and saves.
const QString videoPublishID = QStringLiteral("v_pub_file~v2-1.7412345678901234567");
const QString photoPublishID = QStringLiteral("p_pub_url~v2.7412345678901234568");
// The key MediaEndpoint hands out with a hosted photo and the tests then expect back in the
// deletion.
const QString hostedKey = QStringLiteral("tiktok/3f2a9c.jpg");

// Reads a recorded answer from the folder named by QUILLMERE_TEST_DATA. A file that cannot be
// opened gives empty bytes, so a missing fixture shows up as an empty answer and not as an error
// here.
QByteArray fixture(const QString& name)
{
    QFile file(qEnvironmentVariable("QUILLMERE_TEST_DATA") + QStringLiteral("/tiktok/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A body that is no JSON object gives an empty object, so a wrong request fails the comparisons on
// its fields instead of stopping the test here.
QJsonObject bodyOf(const test::RecordedRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

// The connection service's media endpoint as the publisher meets it: each photo hosted at
// hostedAddress with hostedKey (unless a test answers otherwise), each deletion confirmed.
struct MediaEndpoint {
    test::FakeConnectionService service{true};

    MediaEndpoint()
    {
        // Only the starting answers: a test changes the first through answerUploads and may
        // register its own handler for the second.
        answerUploads(200, QJsonDocument(QJsonObject{{"url", hostedAddress()}, {"deleteKey", hostedKey}}).toJson());
        service.on("POST", test::FakeConnectionService::mediaDeletePath,
                   [](const test::RecordedRequest&) { return test::answer(200, "{}"); });
    }
    static QString hostedAddress()
    {
        // The host is taken from ServiceEndpoints and not written out, because the publisher
        // accepts only addresses on that very host. The query is part of the address, and the
        // tests expect it to reach TikTok and the deletion unchanged.
        return QStringLiteral("https://") + ServiceEndpoints::base(ServiceEndpoints::Service::connectionService).host()
            + QStringLiteral("/tiktok-media/3f2a9c.jpg?v=1");
    }
    void answerUploads(int status, QByteArray body)
    {
        // The answer is built once and captured by value, so it lives as long as the handler does.
        // Calling this again puts the new answer in place of the old one, which the loop over bad
        // addresses depends on.
        service.on("POST", test::FakeConnectionService::mediaPath,
                   [answer = test::answer(status, std::move(body))](const test::RecordedRequest&) { return answer; });
    }
    // The JPEGs uploaded, and the keys of the photos deleted.
    QList<QByteArray> uploads() const
    {
        // Read from the requests the service recorded, so an upload that was refused or whose
        // connection was dropped counts as well.
        QList<QByteArray> bodies;
        for (const auto& request : service.calls(test::FakeConnectionService::mediaPath))
            bodies << request.body;
        return bodies;
    }
    QStringList removed() const
    {
        // A deletion without a text key adds an empty string, so the length of the list is still
        // the number of deletion requests.
        QStringList keys;
        for (const auto& request : service.calls(test::FakeConnectionService::mediaDeletePath))
            keys << QJsonDocument::fromJson(request.body).object().value("deleteKey").toString();
        return keys;
    }
};

// One flat form for every ending outcome() catches, so that a test can compare success and failure
// alike. The optional members stay empty when the error carried no such value.
struct Outcome {
    QString sentence;
    bool uncertain = false;
    std::optional<int> status;
    std::optional<QString> providerCode;
};

// SetUp leaves a plan, an account and a begun publication record that fit together. A test then
// picks the medium with publicPhoto, localPhoto or videoOf, sets the answers of the fakes, and
// runs the TikTok step alone through publish() or outcome(), without the surrounding publish run.
class TikTokPublishing : public test::DraftFixture {
protected:
    void SetUp() override
    {
        // The base goes first: the draft and the publication record made below need its workspace.
        DraftFixture::SetUp();
        // The client sends TikTok's posting API, its upload host and the connection service to the
        // local fakes. The media endpoint's service is passed in so that hosting a photo stays
        // local too.
        http = std::make_unique<HttpClient>(tiktok.endpointsWithUploads(&photos.service));
        // The fakes speak TLS with authorities of their own, so both must be trusted or the
        // handshakes would fail.
        http->trustAlso(tiktok.authorities() + photos.service.authority());
        account.id = QStringLiteral("-000Q1u2i3l4l5m6e7r8e9");
        account.name = QStringLiteral("Ada Quill");
        account.username = QStringLiteral("ada.quill");
        account.session.accessToken = QStringLiteral("act.tiktok-token");
        creator.username = QStringLiteral("ada.quill");
        creator.name = QStringLiteral("Ada Quill");
        // The audience chosen in the options below is one of these.
        creator.privacy = {QStringLiteral("PUBLIC_TO_EVERYONE"), QStringLiteral("SELF_ONLY")};
        creator.maxDuration = 600;
        options.privacy = QStringLiteral("PUBLIC_TO_EVERYONE");
        options.title = QStringLiteral("Harbour at dawn");
        options.caption = QStringLiteral("The harbour before anyone is up. #dawn");
        options.comment = true;
        options.consent = true;
        // The plan is tied to this draft by its id and by its updatedAt value as the revision.
        const WorkspaceRecord draft = postDraft({{"platform", "tiktok"}});
        plan.platform = SocialPlatform::tiktok;
        plan.draftID = draft.id();
        plan.revision = draft["updatedAt"];
        plan.title = draft["title"];
        plan.accountID = account.id;
        plan.posts = {options.caption};
        plan.tiktok = options;
        plan.creator = creator;
        plan.fingerprint = QStringLiteral("f1");
        // The step works on this very record, so after a run the tests can look at it directly as
        // well as at the copy in the workspace.
        receipt = beginPublication(*workspace, plan, false, false);
    }

    // A photo post TikTok pulls from the writer's public address.
    void publicPhoto()
    {
        // Without managed media the photo is not hosted, and the public address is what TikTok is
        // told to pull from.
        plan.creator->usesManagedMedia = false;
        plan.publicImage = QStringLiteral("https://photos.example.com/harbour.jpg");
    }

    // A photo post of a local photo of `size`, hosted for TikTok.
    void localPhoto(QSize size = {64, 48})
    {
        // The creator is left using managed media, so this photo goes through the media endpoint.
        const QString path = folder.file(QStringLiteral("harbour.png"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(test::pngBytes(size));
        // Closed before the path enters the plan, so the bytes are in the file by the time the
        // publisher reads it.
        file.close();
        plan.image = path;
    }

    // A video post of a file of `bytes` zero bytes (sparse), answered by the upload host as
    // `chunkStatus` says for each range.
    void videoOf(qint64 bytes)
    {
        const QString path = folder.file(QStringLiteral("harbour.mp4"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // Growing the file writes no data, so even 70 MiB is made quickly, and its content reads
        // as zeros.
        file.resize(bytes);
        // Closed first, so that the digest and the modification time taken below describe the
        // finished file.
        file.close();
        // The plan has one path for its medium: a video's path goes into image as well, and the
        // video member marks it as a video.
        plan.image = path;
        // Size, digest and modification time come from the file just made, so it counts as the
        // reviewed video until a test changes it.
        plan.video = TikTokVideo{bytes, fileDigest(path, bytes).hash, 12.5, QStringLiteral("video/mp4"),
                                 modifiedNanoseconds(path)};
        plan.tiktok->caption = QStringLiteral("Dawn over the harbour.");
    }

    void answerChunks(std::function<int(const test::RecordedRequest&)> status)
    {
        // The function is copied into the handler, which is called long after answerChunks has
        // returned.
        tiktok.uploads.on("PUT", QStringLiteral("/video/"), [status](const test::RecordedRequest& request) {
            return test::answer(status(request));
        });
    }

    PublicationStep publish(const SocialTransport& transport)
    {
        // The inputs and the list of steps are locals, and waiting for the task here keeps them
        // alive for as long as it runs.
        QList<PublicationStep> steps;
        StepInputs in{*workspace, transport, plan, account, receipt, steps, std::nullopt, false};
        // A video of tens of megabytes takes a while through the fake server on a loaded machine:
        // the limit only stops a run that never ends.
        return test::await(publishTikTok(in, {}, 1ms), 90000);
    }
    PublicationStep publish() { return publish(SocialTransport(*http)); }

    // Runs the step and turns its ending into an Outcome. Only the two error types below are
    // expected; anything else thrown passes through and fails the test.
    Outcome outcome(const SocialTransport& transport)
    {
        try {
            publish(transport);
        } catch (const SocialRequestError& error) {
            // The only ending that can be uncertain, and the only one that can carry an HTTP
            // status or a code from TikTok.
            return {error.errorDescription(), error.uncertain(), error.statusCode(), error.providerCode()};
        } catch (const WorkspaceError& error) {
            return {error.errorDescription(), false, std::nullopt, std::nullopt};
        }
        // A marker in brackets in place of an error sentence, so one comparison of the sentence
        // also tells success from failure.
        return {QStringLiteral("(published)"), false, std::nullopt, std::nullopt};
    }
    Outcome outcome() { return outcome(SocialTransport(*http)); }

    // Reads the record back from the workspace. Checks on this prove that something was saved,
    // while checks on receipt only show the copy in memory.
    WorkspaceRecord storedReceipt() const { return stored(receipt.id()); }

    // Stands for both TikTok hosts: its own handlers answer the posting API, and its uploads
    // member answers the chunk uploads.
    test::FakeTikTokService tiktok{true};
    // Held by pointer so that a test with a fake of its own can replace the client. publish() and
    // outcome() build their transport from it at each call and so pick up the replacement.
    std::unique_ptr<HttpClient> http;
    MediaEndpoint photos;
    ManagedSocialAccount account;
    TikTokCreator creator;
    TikTokReviewOptions options;
    SocialPublishPlan plan;
    // A saved containerId makes the next run a resumed one that only checks the post. Tests that
    // run several cases on this record remove the field first, so that each case announces a new
    // post.
    WorkspaceRecord receipt;
};

TEST_F(TikTokPublishing, AVideoGoesUpInChunksAndIsCheckedUntilTikTokPublishedIt)
{
    // 70 MiB: a first chunk of 32 MiB answered 206 and a last one of 38 MiB answered 201.
    constexpr qint64 size = 70 * 1024 * 1024;
    videoOf(size);
    // Zero is a real choice, the first frame, and must reach TikTok as 0 instead of being dropped
    // as if nothing were set.
    plan.tiktok->coverTimestampMS = 0;
    tiktok.answerVideoInit("video-init-200.json");
    answerChunks([](const test::RecordedRequest& request) {
        // Only the first range starts at byte 0; the second starts at 33554432. So 206 says more
        // is expected and 201 says the file is complete.
        return request.header("content-range").startsWith("bytes 0-") ? 206 : 201;
    });
    // Shared by pointer because an atomic cannot be copied and the handler that captures it must
    // be copyable.
    auto asked = std::make_shared<std::atomic<int>>(0);
    tiktok.on("POST", test::FakeTikTokService::publish("status/fetch/"), [asked](const test::RecordedRequest&) {
        // Counted before the comparison: checks 1 and 2 answer that the post is processing and
        // check 3 that it is complete, which gives the three status calls expected below.
        return test::answer(200, fixture(++*asked < 3 ? "status-processing.json" : "status-complete.json"));
    });

    // Each chunk's request notes the progress the record held when it went out.
    std::vector<std::optional<qint64>> seen;
    // Wraps the real transport. The saved record is read before the request is passed on, so what
    // is noted is the progress left by the chunk before.
    const SocialTransport watching([send = SocialTransport(*http).send(), &seen, this](HttpRequest request) {
        // Only the chunks go out as PUT; the announcement and the status checks are POST requests.
        if (request.method == "PUT") {
            const WorkspaceRecord saved = storedReceipt();
            // A missing field is kept apart from a stored 0: before the first chunk no progress
            // may have been saved at all.
            seen.push_back(saved.fields.contains("uploadProgress")
                               ? std::optional<qint64>(saved.fields["uploadProgress"].toInteger())
                               : std::nullopt);
        }
        return send(std::move(request));
    });
    const PublicationStep step = publish(watching);
    EXPECT_EQ(step.value("id"), videoPublishID);
    EXPECT_EQ(step.value("url"), "https://www.tiktok.com/@ada.quill/video/7412345678901234567");
    // Nothing is saved before the first chunk. After it, 32 of 70 MiB are up, which is 45.7
    // percent, and the fraction is cut off to 45.
    EXPECT_EQ(seen, (std::vector<std::optional<qint64>>{std::nullopt, 45}));

    const auto inits = tiktok.calls("video/init/");
    // An assertion and not an expectation, because the lines below index the first request.
    ASSERT_EQ(inits.size(), 1u);
    EXPECT_EQ(inits[0].header("authorization"), "Bearer act.tiktok-token");
    EXPECT_EQ(inits[0].header("content-type"), "application/json; charset=UTF-8");
    const QJsonObject info = bodyOf(inits[0])["post_info"].toObject();
    // For a video the caption travels as the title and there is no description; a photo post sends
    // both.
    EXPECT_EQ(info["title"], "Dawn over the harbour.");
    EXPECT_FALSE(info.contains("description"));
    EXPECT_EQ(info["privacy_level"], "PUBLIC_TO_EVERYONE");
    // TikTok's fields are the reverse of the options: comments were allowed, so disable_comment is
    // false, and duets were not chosen, so disable_duet is true.
    EXPECT_EQ(info["disable_comment"], false);
    EXPECT_EQ(info["disable_duet"], true);
    EXPECT_EQ(info["video_cover_timestamp_ms"], 0);
    const QJsonObject source = bodyOf(inits[0])["source_info"].toObject();
    EXPECT_EQ(source["source"], "FILE_UPLOAD");
    EXPECT_EQ(source["video_size"].toInteger(), size);
    EXPECT_EQ(source["chunk_size"].toInteger(), 32 * 1024 * 1024);
    // The count is rounded down: 70 MiB holds two whole chunks of 32 MiB, and the 6 MiB left over
    // join the last one, which makes it 38 MiB.
    EXPECT_EQ(source["total_chunk_count"], 2);

    const auto chunks = tiktok.uploads.requests();
    ASSERT_EQ(chunks.size(), 2u);
    // Both ends of a range are inclusive, so the first 33554432 bytes end at 33554431, and the
    // last range ends one below the total of 73400320.
    EXPECT_EQ(chunks[0].header("content-range"), "bytes 0-33554431/73400320");
    EXPECT_EQ(chunks[0].body.size(), 33554432);
    EXPECT_EQ(chunks[1].header("content-range"), "bytes 33554432-73400319/73400320");
    // 38 MiB is 39845888 bytes, the same as 73400320 less 33554432.
    EXPECT_EQ(chunks[1].header("content-length"), "39845888");
    for (const auto& chunk : chunks) {
        EXPECT_EQ(chunk.header("content-type"), "video/mp4");
        // The account's token must not go to the upload host. The query of the upload address
        // carries its own token and has to arrive unchanged.
        EXPECT_FALSE(chunk.hasHeader("authorization"));
        EXPECT_EQ(chunk.query.toString(), "upload_id=67890&upload_token=Xza123");
    }
    EXPECT_EQ(tiktok.calls("status/fetch/").size(), 3u);
    EXPECT_EQ(bodyOf(tiktok.calls("status/fetch/")[0])["publish_id"], videoPublishID);
    // Read back from the workspace, since a later attempt can only resume from what was saved.
    const WorkspaceRecord saved = storedReceipt();
    EXPECT_EQ(saved["containerId"], videoPublishID);
    EXPECT_EQ(saved.fields["containers"].toArray(), QJsonArray{videoPublishID});
    EXPECT_EQ(saved.fields["uploadProgress"].toInteger(), 100);
}

// The post's address is formed only from a usable post id (TikTok's misspelt key first, a whole
// number or digits) and a plain user name; otherwise the step's "url" is empty.
TEST_F(TikTokPublishing, ThePostAddressNeedsAUsablePostIDAndUserName)
{
    const struct {
        const char* name;
        const char* data; // the "data" of the finished status, after its status
        const char* username;
        QString url;
    } cases[] = {
        {"digits in the correct spelling", R"("publicly_available_post_id": ["7412345678901234567"])", "ada.quill",
         "https://www.tiktok.com/@ada.quill/photo/7412345678901234567"},
        {"the misspelt key when it holds a list",
         R"("publicaly_available_post_id": [42], "publicly_available_post_id": [7])", "ada_quill",
         "https://www.tiktok.com/@ada_quill/photo/42"},
        {"the other key when the misspelt one is no list",
         R"("publicaly_available_post_id": "42", "publicly_available_post_id": [7])", "ada.quill",
         "https://www.tiktok.com/@ada.quill/photo/7"},
        {"an empty list", R"("publicaly_available_post_id": [])", "ada.quill", ""},
        {"no list", R"("uploaded_bytes": 0)", "ada.quill", ""},
        {"a fraction", R"("publicaly_available_post_id": [1.5])", "ada.quill", ""},
        {"26 digits", R"("publicaly_available_post_id": ["12345678901234567890123456"])", "ada.quill", ""},
        {"a user name with a space", R"("publicaly_available_post_id": [42])", "ada quill", ""},
    };
    publicPhoto();
    tiktok.answerPhotoInit("content-init-200.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's text is pasted in raw after the status, so the misspelt key, a wrong type or
        // an empty list reaches the parser just as it is written in the table.
        const QByteArray body = QByteArray(R"({"data": {"status": "PUBLISH_COMPLETE", )") + c.data + "}}";
        tiktok.on("POST", test::FakeTikTokService::publish("status/fetch/"),
                  [body](const test::RecordedRequest&) { return test::answer(200, body); });
        plan.creator->username = QString::fromUtf8(c.username);
        // Without this the second case would find the first one's publish id and only check that
        // post, with no announcement of its own.
        receipt.fields.remove("containerId");
        const PublicationStep step = publish();
        // The id is there in the cases without an address too: a post that cannot be linked to
        // still counts as published.
        EXPECT_EQ(step.value("id"), photoPublishID);
        EXPECT_EQ(step.value("url"), c.url);
    }
}

// Once TikTok accepted the announcement, TikTok holds the post: every ending but its own
// "complete" or "failed" leaves the attempt uncertain, the publish id kept for the next check.
TEST_F(TikTokPublishing, EveryEndingAfterTheAnnouncementIsUncertainAndKeepsThePublishID)
{
    struct Case {
        const char* name;
        // Applied to a fake that already accepts the announcement, so a row only states what goes
        // wrong afterwards.
        std::function<void(test::FakeTikTokService&)> answer;
        QString sentence;
        std::optional<int> status;
    };
    const QString unconfirmed = QStringLiteral("TikTok didn\u2019t confirm the video upload. Check Publishing history.");
    // The two endings without a sentence of TikTok's own to follow show the rule for a chunk: a
    // 200 is a success in HTTP but not the 201 that confirms a finished upload, while a 403 gets
    // the general sentence for a refusal.
    const QList<Case> cases{
        {"a chunk answered 200", [](auto& fake) { fake.uploads.on("PUT", "/video/", [](const auto&) { return test::answer(200); }); },
         unconfirmed, std::nullopt},
        {"a chunk refused with 403", [](auto& fake) { fake.uploads.on("PUT", "/video/", [](const auto&) { return test::answer(403); }); },
         QStringLiteral("The account or requested permission was declined. Check Connections."), 403},
        {"a chunk's connection dropped",
         [](auto& fake) {
             fake.uploads.on("PUT", "/video/", [](const auto&) { return test::answer(201); });
             // Takes effect for one request only and goes before the handler above, which would
             // otherwise have confirmed the chunk.
             fake.uploads.failNext("PUT", "/video/", test::Fault::dropConnection);
         },
         QStringLiteral("The connection ended during publishing. Check the account before trying again."), std::nullopt},
        {"an upload address on plain http", [](auto& fake) { fake.answerVideoInit("video-init-plain-http.json"); },
         QStringLiteral("TikTok returned an unexpected upload address. Check Publishing history."), std::nullopt},
        {"a status check answered 503",
         [](auto& fake) {
             fake.uploads.on("PUT", "/video/", [](const auto&) { return test::answer(201); });
             fake.answerStatus("status-processing.json", 503);
         },
         QStringLiteral("The social service returned HTTP 503."), 503},
        {"a status check refused with TikTok's code",
         [](auto& fake) {
             fake.uploads.on("PUT", "/video/", [](const auto&) { return test::answer(201); });
             fake.answerStatus("access-token-invalid.json", 401);
         },
         QStringLiteral("Reconnect TikTok in Connections and allow video publishing."), 401},
        {"still processing after the last check",
         [](auto& fake) {
             fake.uploads.on("PUT", "/video/", [](const auto&) { return test::answer(201); });
             fake.answerStatus("status-processing.json");
         },
         QStringLiteral("TikTok is still processing the post. Review it again later to check the same attempt."),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case starts the request counts at zero and leaves no answer over
        // from the case before.
        test::FakeTikTokService fake(true);
        fake.answerVideoInit("video-init-200.json");
        // Runs after the accepted announcement is set, because the case of the plain http address
        // has to replace that answer.
        c.answer(fake);
        // The former client still points at another fake, so the client is made anew along with
        // it.
        http = std::make_unique<HttpClient>(fake.endpointsWithUploads());
        http->trustAlso(fake.authorities());
        receipt.fields.remove("containerId");
        // At 1000 bytes the video is a single chunk, which is also the last one, so one 201
        // completes the upload.
        videoOf(1000);
        const Outcome ended = outcome();
        EXPECT_EQ(ended.sentence, c.sentence);
        EXPECT_TRUE(ended.uncertain);
        EXPECT_EQ(ended.status, c.status);
        // Checked in the workspace: the next attempt can ask about this post only if the id
        // outlived the error.
        EXPECT_EQ(storedReceipt()["containerId"], videoPublishID);
        // None of these endings may lead to a second announcement, which could publish the video
        // twice.
        EXPECT_EQ(fake.calls("video/init/").size(), 1u);
    }
}

// The video goes out from the one file opened for the upload, and what went out is proven to be the
// reviewed file before the last chunk, the one TikTok publishes on. Another file renamed over the
// name after the first chunk, with the same size and modification time, changes nothing that is
// sent; the opened file rewritten in place (size and time kept) or cut short stops the upload before
// its last chunk: plainly failed, nothing for TikTok to publish, and the publish id dropped.
TEST_F(TikTokPublishing, AVideoChangedAfterItsFirstChunkNeverGoesOutMixed)
{
    constexpr qint64 size = 64 * 1024 * 1024; // two chunks of 32 MiB
    constexpr qint64 laterByte = 40 * 1024 * 1024; // inside the second chunk
    // Writes one byte into the second chunk's part of `fd` and puts back the times seen before.
    const auto markSecondChunk = [](int fd, const struct stat& seen) {
        // futimens takes the access time first and the modification time second.
        const timespec times[2] = {seen.st_atim, seen.st_mtim};
        // The order matters: the write itself moves the modification time, so the times are put
        // back after it. pwrite at 40 MiB changes one byte within the file and leaves its size
        // alone.
        return ::pwrite(fd, "\x01", 1, laterByte) == 1 && ::futimens(fd, times) == 0 && ::close(fd) == 0;
    };
    const QString changed = QStringLiteral("The video changed during upload. Attach it again before publishing.");
    const struct {
        const char* name;
        std::function<bool(const QByteArray& path, const struct stat& seen)> change;
        QString sentence;
    } cases[] = {
        {"another file renamed over it",
         [&](const QByteArray& path, const struct stat& seen) {
             // Made beside the video, so that the rename stays within one file system and replaces
             // the name in one step. The publisher's open descriptor still refers to the former
             // file.
             const QByteArray other = path + ".other";
             const int fd = ::open(other.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
             // ftruncate gives the new file the same size, all zeros, and the marked byte is then
             // the only difference in content. If the new file were read, the comparison of the
             // second chunk would show it.
             return fd >= 0 && ::ftruncate(fd, seen.st_size) == 0 && markSecondChunk(fd, seen)
                 && ::rename(other.constData(), path.constData()) == 0;
         },
         QStringLiteral("(published)")},
        {"rewritten in place",
         [&](const QByteArray& path, const struct stat& seen) {
             // Opened without O_TRUNC, so it stays the same file with the same length, and the
             // change is visible through the publisher's open descriptor.
             const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
             return fd >= 0 && markSecondChunk(fd, seen);
         },
         changed},
        {"cut short", [](const QByteArray& path, const struct stat&) { return ::truncate(path.constData(), laterByte) == 0; },
         changed},
    };
    // The video is all zeros and 64 MiB splits evenly, so both of its chunks equal these 32 MiB.
    const QByteArray reviewedChunk(32 * 1024 * 1024, '\0');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeTikTokService fake(true);
        fake.answerVideoInit("video-init-200.json");
        fake.answerStatus("status-complete.json");
        http = std::make_unique<HttpClient>(fake.endpointsWithUploads());
        http->trustAlso(fake.authorities());
        receipt.fields.remove("containerId");
        videoOf(size);
        const QByteArray path = QFile::encodeName(*plan.image);
        struct stat seen {};
        // Taken before the upload starts, so the change can put back exactly the size and times
        // the review saw.
        ASSERT_EQ(::stat(path.constData(), &seen), 0);
        auto changedOnce = std::make_shared<std::atomic<bool>>(false);
        // The change is made while the first chunk is being answered. The publisher cannot go on
        // to the second chunk before the 206 arrives, so the file always changes between the two.
        fake.uploads.on("PUT", "/video/", [&c, path, seen, changedOnce](const test::RecordedRequest& request) {
            if (!request.header("content-range").startsWith("bytes 0-"))
                return test::answer(201);
            *changedOnce = c.change(path, seen);
            return test::answer(206);
        });

        const Outcome ended = outcome();
        // If the change itself failed, the rest would only show an ordinary upload and prove
        // nothing.
        ASSERT_TRUE(*changedOnce);
        EXPECT_EQ(ended.sentence, c.sentence);
        // Certain even when the upload was stopped: TikTok never got the last chunk and so has no
        // whole video to publish.
        EXPECT_FALSE(ended.uncertain);
        const bool published = c.sentence == QStringLiteral("(published)");
        const auto chunks = fake.uploads.requests();
        // A changed video ends after one chunk, so the check has to come before the second request
        // and not after it.
        EXPECT_EQ(chunks.size(), published ? 2u : 1u);
        for (const auto& chunk : chunks)
            EXPECT_TRUE(chunk.body == reviewedChunk) << "only the reviewed bytes go out";
        EXPECT_EQ(fake.calls("status/fetch/").size(), published ? 1u : 0u);
        // A stopped upload clears the id, so that the next attempt announces the video again and
        // does not wait for a post that will never be complete.
        EXPECT_EQ(receipt["containerId"], published ? videoPublishID : QString());
    }
}

TEST_F(TikTokPublishing, ARecordThatCannotTakeThePublishIDLeavesThePostUncertain)
{
    publicPhoto();
    tiktok.answerPhotoInit("content-init-200.json");
    // Another process holds the workspace's write lock while TikTok takes the post.
    sqlite3* other = nullptr;
    // A second connection to the workspace's own database file plays the part of the other
    // process.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once without changing anything, so the publisher's
    // attempt to save the publish id fails.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const Outcome ended = outcome();
    // Released before the expectations, so the lock is gone whatever they find.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // TikTok has the post but the record could not take its id, so calling this a plain failure
    // would invite a second post.
    EXPECT_TRUE(ended.uncertain) << ended.sentence.toStdString();
    EXPECT_EQ(tiktok.calls("content/init/").size(), 1u);
    // The run ends at the failed save and does not go on to check the status.
    EXPECT_TRUE(tiktok.calls("status/fetch/").empty());
}

TEST_F(TikTokPublishing, TikTokRefusingTheAnnouncementSaysWhyAndLeavesNoDoubt)
{
    publicPhoto();
    tiktok.answerPhotoInit("spam-risk-too-many-posts.json");
    Outcome ended = outcome();
    EXPECT_EQ(ended.sentence, "TikTok reports that this account reached its daily posting limit.");
    EXPECT_FALSE(ended.uncertain);
    EXPECT_EQ(ended.providerCode, "spam_risk_too_many_posts");

    // The refusal saved no publish id, so the same record announces again without being cleared.
    // TikTok's own code decides the sentence here; a bare 401 gets the general one about a
    // declined permission.
    tiktok.answerPhotoInit("access-token-invalid.json", 401);
    ended = outcome();
    EXPECT_EQ(ended.sentence, "Reconnect TikTok in Connections and allow video publishing.");
    EXPECT_FALSE(ended.uncertain);
    EXPECT_EQ(ended.status, 401);
    EXPECT_EQ(ended.providerCode, "access_token_invalid");

    // An announcement whose answer never came may have been taken.
    tiktok.answerPhotoInit("content-init-200.json");
    // Only answers to the announcement are lost; the request itself still reaches the fake.
    ended = outcome(test::losingAnswersTo(SocialTransport(*http), test::FakeTikTokService::publish("content/init/")));
    EXPECT_TRUE(ended.uncertain);
    // An answer without a publish id: TikTok took something.
    tiktok.answerPhotoInit("content-init-no-id.json");
    ended = outcome();
    EXPECT_EQ(ended.sentence, "TikTok did not return a publish ID. Check the account.");
    EXPECT_TRUE(ended.uncertain);
    // With no id to keep, the record holds none, and the uncertain mark alone warns the writer.
    EXPECT_TRUE(storedReceipt()["containerId"].isEmpty());
}

TEST_F(TikTokPublishing, ALocalPhotoIsHostedSmallAndDeletedOnceTikTokPublishedIt)
{
    localPhoto({4000, 3000});
    // Without a reviewed hash there is nothing to compare the photo's bytes with.
    plan.imageHash = std::nullopt;
    tiktok.answerPhotoInit("content-init-200.json");
    tiktok.answerStatus("status-complete.json");

    const PublicationStep step = publish();
    EXPECT_EQ(step.value("id"), photoPublishID);
    EXPECT_EQ(step.value("url"), "https://www.tiktok.com/@ada.quill/photo/7412345678901234567");

    ASSERT_EQ(photos.uploads().size(), 1);
    const QImage sent = QImage::fromData(photos.uploads()[0], "JPEG");
    // The longer side is brought down to 1080: 4000 by 3000 times 0.27 gives 1080 by 810, the
    // proportions kept.
    EXPECT_EQ(sent.size(), QSize(1080, 810));
    const auto inits = tiktok.calls("content/init/");
    ASSERT_EQ(inits.size(), 1u);
    const QJsonObject body = bodyOf(inits[0]);
    EXPECT_EQ(body["media_type"], "PHOTO");
    EXPECT_EQ(body["post_mode"], "DIRECT_POST");
    EXPECT_EQ(body["post_info"].toObject()["title"], "Harbour at dawn");
    EXPECT_EQ(body["post_info"].toObject()["description"], "The harbour before anyone is up. #dawn");
    EXPECT_EQ(body["post_info"].toObject()["auto_add_music"], true);
    const QJsonObject source = body["source_info"].toObject();
    EXPECT_EQ(source["source"], "PULL_FROM_URL");
    EXPECT_EQ(source["photo_images"].toArray(), QJsonArray{MediaEndpoint::hostedAddress()});
    EXPECT_EQ(photos.removed(), QStringList{hostedKey});
    // The key and address are kept only while the photo may still have to be deleted. Left behind,
    // they would make a later attempt delete it again.
    EXPECT_FALSE(receipt.fields.contains("hostedPhotoKey"));
    EXPECT_FALSE(receipt.fields.contains("hostedPhotoURL"));

    // The upload carries the TikTok account's token; the deletion only the address and its key.
    const auto upload = photos.service.calls(test::FakeConnectionService::mediaPath);
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_EQ(upload[0].header("authorization"), "Bearer act.tiktok-token");
    EXPECT_EQ(upload[0].header("content-type"), "image/jpeg");
    const auto deletion = photos.service.calls(test::FakeConnectionService::mediaDeletePath);
    ASSERT_EQ(deletion.size(), 1u);
    EXPECT_FALSE(deletion[0].hasHeader("authorization"));
    EXPECT_EQ(bodyOf(deletion[0]), QJsonObject({{"url", MediaEndpoint::hostedAddress()}, {"deleteKey", hostedKey}}));
}

// Whatever the media endpoint answers is checked before TikTok hears of the photo: only an https
// address on the service's own host, below its media folder, with a key of 1 to 200 bytes, is used.
TEST_F(TikTokPublishing, OnlyAnAddressOnTheServiceHostWithAUsableKeyGoesToTikTok)
{
    const QString unexpected = QStringLiteral("The TikTok photo host returned an unexpected address.");
    // The key is a JSON value and not a string, so that a row can send a number.
    const auto hosted = [](const QString& url, const QJsonValue& key) {
        return QJsonDocument(QJsonObject{{"url", url}, {"deleteKey", key}}).toJson();
    };
    const QString host = ServiceEndpoints::base(ServiceEndpoints::Service::connectionService).host();
    // Puts the service's real host into the pattern, so a bad address differs from a good one in a
    // single point only.
    const auto at = [&host](const char* pattern) { return QString::fromLatin1(pattern).arg(host); };
    const QString good = at("https://%1/tiktok-media/a.jpg");
    // The letter takes two bytes in UTF-8, so 100 of them are exactly 200 bytes, and one more
    // plain letter makes 201. A limit that counted characters would let those 101 through, and the
    // row with 201 bytes would catch it.
    const QString twoByteLetters(100, QChar(0xE9)); // 200 bytes of UTF-8
    const struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString sentence; // empty: hosted, and the post goes out
        std::optional<int> statusCode;
        // Defaults to none, so only the row with the dropped connection names a fault.
        test::Fault fault = test::Fault::none; // what becomes of the exchange once the photo arrived
    } cases[] = {
        {"plain http", 200, hosted(at("http://%1/tiktok-media/a.jpg"), hostedKey), unexpected, {}},
        {"a subdomain of the service", 200, hosted(at("https://media.%1/tiktok-media/a.jpg"), hostedKey), unexpected, {}},
        {"a host that only ends like the service's", 200, hosted(at("https://not%1/tiktok-media/a.jpg"), hostedKey), unexpected, {}},
        {"an explicit port", 200, hosted(at("https://%1:443/tiktok-media/a.jpg"), hostedKey), unexpected, {}},
        {"a user name", 200, hosted(at("https://ada@%1/tiktok-media/a.jpg"), hostedKey), unexpected, {}},
        {"a user and password", 200, hosted(at("https://ada:pw@%1/tiktok-media/a.jpg"), hostedKey), unexpected, {}},
        {"a path outside the media folder", 200, hosted(at("https://%1/media/a.jpg"), hostedKey), unexpected, {}},
        {"a path climbing out of it", 200, hosted(at("https://%1/tiktok-media/../api/a.jpg"), hostedKey), unexpected, {}},
        {"an address that is no text", 200, R"({"url": 7, "deleteKey": "k"})", unexpected, {}},
        {"an empty key", 200, hosted(good, ""), unexpected, {}},
        {"a key of 201 bytes", 200, hosted(good, QString(twoByteLetters + QLatin1Char('k'))), unexpected, {}},
        {"a key that is a number", 200, hosted(good, 12), unexpected, {}},
        {"an empty answer", 200, "", unexpected, {}},
        {"a JSON array", 200, "[]", QStringLiteral("The service returned an unreadable response."), {}},
        {"a 503", 503, "", QStringLiteral("The social service returned HTTP 503."), 503},
        {"a 401", 401, "", QStringLiteral("The account or requested permission was declined. Check Connections."), 401},
        {"a connection that ends once the photo arrived", 200, hosted(good, hostedKey),
         QStringLiteral("Couldn’t reach the social service."), {}, test::Fault::dropConnection},
        {"a key of 200 bytes", 200, hosted(good, twoByteLetters), QString(), {}},
    };
    localPhoto();
    tiktok.answerPhotoInit("content-init-200.json");
    tiktok.answerStatus("status-complete.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        photos.answerUploads(c.status, c.body);
        // Set for the next upload alone, so the rows that follow are answered normally.
        if (c.fault != test::Fault::none)
            photos.service.failNext("POST", test::FakeConnectionService::mediaPath, c.fault);
        // The same fake serves the whole table, so each case is judged by how much the count grew
        // and not by its total.
        const size_t announced = tiktok.calls("content/init/").size();
        const Outcome ended = outcome();
        // The case that publishes has to stay last in the table: it leaves a publish id in the
        // record, and a case after it would only check that post and upload nothing.
        if (c.sentence.isEmpty()) {
            EXPECT_EQ(ended.sentence, "(published)");
            EXPECT_EQ(tiktok.calls("content/init/").size(), announced + 1);
            EXPECT_EQ(photos.removed().last(), twoByteLetters);
            continue;
        }
        EXPECT_EQ(ended.sentence, c.sentence);
        EXPECT_FALSE(ended.uncertain) << "hosting a photo publishes nothing";
        EXPECT_EQ(ended.status, c.statusCode);
        EXPECT_EQ(tiktok.calls("content/init/").size(), announced) << "TikTok never hears of the photo";
        EXPECT_FALSE(storedReceipt().fields.contains("hostedPhotoKey"));
    }
    // This also counts the uploads that were refused or dropped, so it shows that the publisher
    // does not try an upload again by itself.
    EXPECT_EQ(photos.uploads().size(), qsizetype(std::size(cases))) << "each photo goes up once";
}

// The publisher's own hosting calls: a source photo of up to 20,000,000 bytes is decoded and sent,
// a larger one is refused before any request, and deleting never fails, even with no service.
TEST_F(TikTokPublishing, ThePublisherHostsAPhotoOfUpToTwentyMillionBytesAndDeletesWithoutFailing)
{
    // The account source returns an empty account, which is enough here because the hosting call
    // is given its token directly.
    const SocialPublisher publisher(*workspace, SocialTransport(*http),
                                    [](SocialPlatform) -> QCoro::Task<ManagedSocialAccount> { co_return {}; });
    // Zero bytes after the end of the PNG bring the file to an exact size while the picture still
    // decodes, so the limit on bytes can be tested apart from the dimensions. The file is closed,
    // and so written out, when the function returns.
    const auto padded = [&](qint64 size) {
        QByteArray bytes = test::pngBytes({640, 480});
        bytes.append(QByteArray(size - bytes.size(), '\0'));
        const QString path = folder.file(QStringLiteral("padded-%1.png").arg(size));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    };
    const QString largest = padded(20'000'000);
    const HostedPhoto photo =
        test::await(publisher.hostTikTokPhoto(largest, std::nullopt, QStringLiteral("act.tiktok-token")));
    EXPECT_EQ(photo.url, QUrl(MediaEndpoint::hostedAddress()));
    EXPECT_EQ(photo.key, hostedKey);
    ASSERT_EQ(photos.uploads().size(), 1);
    // A photo already within the limit keeps its size; it is only turned into a JPEG.
    EXPECT_EQ(QImage::fromData(photos.uploads()[0], "JPEG").size(), QSize(640, 480));

    // One byte over the limit, with the same picture inside, so nothing but the size can be the
    // reason for the refusal.
    const QString tooLarge = padded(20'000'001);
    EXPECT_EQ(test::errorOf([&] {
                  test::await(publisher.hostTikTokPhoto(tooLarge, std::nullopt, QStringLiteral("act.tiktok-token")));
              }),
              "Choose a photo Quillmere can read.");
    EXPECT_EQ(photos.uploads().size(), 1) << "nothing is sent for a photo that is too large";

    test::await(publisher.removeHostedPhoto(photo));
    EXPECT_EQ(photos.removed(), QStringList{hostedKey});
    // A service that cannot be reached leaves the photo there, silently.
    const SocialPublisher unreachable(
        *workspace,
        SocialTransport([](HttpRequest) -> QCoro::Task<HttpResponse> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // The error is then raised inside the task, as a real transport's would be, and not by
            // the call that creates it.
            throw HttpError(HttpError::Kind::unreachable, QStringLiteral("Connection refused."));
            co_return HttpResponse();
        }),
        [](SocialPlatform) -> QCoro::Task<ManagedSocialAccount> { co_return {}; });
    EXPECT_NO_THROW(test::await(unreachable.removeHostedPhoto(photo)));
}

TEST_F(TikTokPublishing, AHostedPhotoIsDeletedWhenTikTokFailsThePostOrRefusesIt)
{
    localPhoto();
    tiktok.answerPhotoInit("content-init-200.json");
    tiktok.answerStatus("status-failed.json");
    // TikTok's own word that the post failed settles it: the attempt is not uncertain, its id is
    // dropped, and the hosted photo has no further use.
    Outcome ended = outcome();
    EXPECT_EQ(ended.sentence, "TikTok couldn\u2019t publish this post. Review the media and posting settings.");
    EXPECT_FALSE(ended.uncertain);
    EXPECT_EQ(receipt["containerId"], "");
    EXPECT_EQ(receipt.fields["containers"].toArray(), QJsonArray());
    EXPECT_EQ(photos.removed(), QStringList{hostedKey});

    receipt.fields.remove("containerId");
    tiktok.answerPhotoInit("spam-risk-too-many-posts.json");
    ended = outcome();
    EXPECT_FALSE(ended.uncertain);
    // The second attempt hosted the photo anew and deleted it again when the announcement was
    // refused, so the same key appears twice.
    EXPECT_EQ(photos.removed(), (QStringList{hostedKey, hostedKey}));
    EXPECT_FALSE(receipt.fields.contains("hostedPhotoKey"));
}

TEST_F(TikTokPublishing, AResumedAttemptOnlyChecksTheSavedPostAndDeletesItsHostedPhoto)
{
    localPhoto();
    // These three fields are what an attempt leaves behind when it stops between the announcement
    // and TikTok's final answer.
    receipt.fields.insert("containerId", photoPublishID);
    receipt.fields.insert("hostedPhotoKey", hostedKey);
    receipt.fields.insert("hostedPhotoURL", MediaEndpoint::hostedAddress());
    tiktok.answerStatus("status-complete.json");
    // TikTok no longer offers the audience chosen: the post it holds is still only checked.
    plan.creator->privacy = {QStringLiteral("SELF_ONLY")};

    const PublicationStep step = publish();
    EXPECT_EQ(step.value("id"), photoPublishID);
    const auto requests = tiktok.requests();
    // A single request means there was no new announcement, and the status was asked once.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, test::FakeTikTokService::publish("status/fetch/"));
    EXPECT_TRUE(photos.uploads().isEmpty());
    // The key came from the saved record, not from an upload in this run, so a later attempt can
    // clean up after an earlier one.
    EXPECT_EQ(photos.removed(), QStringList{hostedKey});
    EXPECT_FALSE(receipt.fields.contains("hostedPhotoKey"));
}

TEST_F(TikTokPublishing, APhotoPostWithoutAnAddressFailsBeforeAnyRequest)
{
    // The writer's own app: a local photo is never hosted, and no public address was entered.
    localPhoto();
    plan.creator->usesManagedMedia = false;
    EXPECT_EQ(outcome().sentence, "Choose a photo or enter its verified public URL.");
    // A photo whose bytes changed since the review is not hosted.
    plan.creator->usesManagedMedia = true;
    // A digest this photo does not have, which makes it look changed since the review.
    plan.imageHash = QString(64, QLatin1Char('0'));
    EXPECT_EQ(outcome().sentence, "Choose a photo Quillmere can read.");
    // Both failures come before TikTok or the photo host hears anything, so neither leaves a
    // doubt.
    EXPECT_TRUE(tiktok.requests().empty());
    EXPECT_TRUE(photos.uploads().isEmpty());
}

// The publish run records each ending of a TikTok attempt.
class TikTokRun : public TikTokPublishing {
protected:
    // Makes a publisher whose TikTok step runs with a one-millisecond interval, so that repeated
    // status checks do not slow the tests. It uses the client as it is now: a test that replaces
    // http has to do so before calling this.
    std::unique_ptr<SocialPublisher> publisher()
    {
        auto made = std::make_unique<SocialPublisher>(
            *workspace, SocialTransport(*http),
            [this](SocialPlatform) -> QCoro::Task<ManagedSocialAccount> { co_return ManagedSocialAccount(account); });
        PlatformSteps steps;
        steps.steps = {{SocialPlatform::tiktok,
                        SingleStep([](StepInputs& in) { return publishTikTok(in, {}, 1ms); })}};
        made->setPlatformSteps(std::move(steps));
        return made;
    }

    // A photo draft for TikTok with the writer's public address, or its attached photo.
    WorkspaceRecord photoDraft(bool attached = false)
    {
        QJsonObject fields{{"platform", "tiktok"}, {"format", "image"}, {"content", "The harbour before anyone is up."}};
        if (attached) {
            const QString name = QStringLiteral("0b7e3f52-6f0d-4c1e-9a51-3c1d7d0f2b11.png");
            // The draft stores only the file's name; the photo itself belongs in the workspace's
            // images folder, which may not exist yet.
            QDir(*workspace->directory()).mkpath(QStringLiteral("images"));
            QFile file(QDir(*workspace->directory()).filePath(QStringLiteral("images/") + name));
            file.open(QIODevice::WriteOnly);
            file.write(test::pngBytes());
            file.close();
            fields.insert("image", QJsonObject{{"file", name}});
        }
        return postDraft(fields);
    }

    SocialPublishOptions reviewOptions(bool attached) const
    {
        SocialPublishOptions chosen;
        chosen.tiktok = options;
        // The same text as the content photoDraft writes, so the review gets a caption that agrees
        // with the draft.
        chosen.tiktok->caption = QStringLiteral("The harbour before anyone is up.");
        // An attached photo is given no public address, which leaves hosting as the only way to
        // TikTok.
        if (!attached)
            chosen.imageURL = QStringLiteral("https://photos.example.com/harbour.jpg");
        return chosen;
    }

    // Reviews and publishes the draft; the publication record as stored, whatever the ending.
    WorkspaceRecord attempt(SocialPublisher& with, const QString& draftID, bool attached)
    {
        // Reviewed outside the try block, so a failing review fails the test. The draft is read
        // afresh so that the plan has its current revision.
        const SocialPublishPlan reviewed = test::await(with.review(stored(draftID), reviewOptions(attached)));
        try {
            // The error is dropped on purpose: these tests judge a run by the record it leaves,
            // and a failed or uncertain run throws as well.
            test::await(with.publish(reviewed, false, false));
        } catch (const std::exception&) {
        }
        for (const WorkspaceRecord& record : ofKind("publication")) {
            if (record["draftId"] == draftID)
                return record;
        }
        // An empty record, if the run left none for this draft; the comparisons that follow then
        // fail.
        return {};
    }
};

TEST_F(TikTokRun, EachEndingBecomesThePublicationsStatus)
{
    struct Case {
        const char* name;
        std::function<void(test::FakeTikTokService&)> answer;
        PublicationStatus status;
        QString containerId;
    };
    // The id tells the two kinds of doubt apart: a post TikTok accepted keeps its id for the next
    // check, while a lost announcement is uncertain with no id. Plain failures keep none.
    const QList<Case> cases{
        {"published", [](auto& fake) { fake.answerStatus("status-complete.json"); }, PublicationStatus::published,
         photoPublishID},
        {"TikTok failed it", [](auto& fake) { fake.answerStatus("status-failed.json"); }, PublicationStatus::failed, ""},
        {"still processing", [](auto& fake) { fake.answerStatus("status-processing.json"); },
         PublicationStatus::uncertain, photoPublishID},
        {"a status check answered 503", [](auto& fake) { fake.answerStatus("status-processing.json", 503); },
         PublicationStatus::uncertain, photoPublishID},
        {"TikTok refused the announcement",
         [](auto& fake) { fake.answerPhotoInit("spam-risk-too-many-posts.json"); }, PublicationStatus::failed, ""},
        {"the announcement lost its connection",
         [](auto& fake) { fake.failNext("POST", test::FakeTikTokService::publish("content/init/"), test::Fault::dropConnection); },
         PublicationStatus::uncertain, ""},
    };
    // The drafts below have no attached photo and rely on a public address, which goes with the
    // writer's own app.
    account.ownApp = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeTikTokService fake(true);
        // The review asks TikTok for the creator's settings before anything is published, so this
        // answer is needed in every case.
        fake.answerCreator("creator-info-200.json");
        fake.answerPhotoInit("content-init-200.json");
        c.answer(fake);
        http = std::make_unique<HttpClient>(fake.endpointsWithUploads());
        http->trustAlso(fake.authorities());
        // Made only after the client was replaced, so that the run talks to this case's fake.
        auto run = publisher();
        // A new draft for each case lets attempt() find the right record by its draft id and keeps
        // an earlier unresolved attempt out of the way.
        const WorkspaceRecord draft = photoDraft();
        const WorkspaceRecord record = attempt(*run, draft.id(), false);
        EXPECT_EQ(record.publicationStatus(), c.status) << record["error"].toStdString();
        EXPECT_EQ(record["containerId"], c.containerId);
    }
}

TEST_F(TikTokRun, AnUncertainPostIsNeverAnnouncedAgainAndItsHostedPhotoGoesOnceKnown)
{
    tiktok.answerCreator("creator-info-200.json");
    tiktok.answerPhotoInit("content-init-200.json");
    tiktok.answerStatus("status-processing.json");
    auto run = publisher();
    const WorkspaceRecord draft = photoDraft(true);
    WorkspaceRecord record = attempt(*run, draft.id(), true);
    ASSERT_EQ(record.publicationStatus(), PublicationStatus::uncertain) << record["error"].toStdString();
    // Both are saved with the uncertain record, because the deletion needs the address as well as
    // the key and may be done by a later run.
    EXPECT_EQ(record["hostedPhotoKey"], hostedKey);
    EXPECT_EQ(record["hostedPhotoURL"], MediaEndpoint::hostedAddress());
    // TikTok may still be fetching the photo while it processes the post, so it must not be
    // deleted yet.
    EXPECT_TRUE(photos.removed().isEmpty());

    // An uncertain attempt blocks every other until the writer has checked TikTok.
    const SocialPublishPlan blocked = test::await(run->review(stored(draft.id()), reviewOptions(true)));
    EXPECT_EQ(test::errorOf([&] { test::await(run->publish(blocked, false, false)); }),
              "This post already went out or has an unresolved publishing attempt. Check the account before retrying.");

    // The writer allows another attempt: it asks about the same post, and TikTok has published it.
    allowPublicationRetry(*workspace, record.id());
    // Replaces the earlier answer, so the same post now counts as published.
    tiktok.answerStatus("status-complete.json");
    record = attempt(*run, draft.id(), true);
    EXPECT_EQ(record.publicationStatus(), PublicationStatus::published) << record["error"].toStdString();
    // Counted over both attempts: the second one neither announced the post nor hosted the photo
    // again.
    EXPECT_EQ(tiktok.calls("content/init/").size(), 1u);
    EXPECT_EQ(photos.uploads().size(), 1);
    EXPECT_EQ(photos.removed(), QStringList{hostedKey});
    EXPECT_FALSE(record.fields.contains("hostedPhotoKey"));
}

// A publisher made as the program makes it, with no steps or host handed in, hosts an attached
// photo on the connection service through its own transport and deletes it once TikTok published.
TEST_F(TikTokRun, AnAttachedPhotoIsHostedOnTheConnectionServiceAndDeletedAfterTikTokPublishedIt)
{
    tiktok.answerCreator("creator-info-200.json");
    tiktok.answerPhotoInit("content-init-200.json");
    // Set once TikTok has reported the post complete and read by the deletion handler, which
    // records the order of the two events.
    auto published = std::make_shared<std::atomic<bool>>(false);
    tiktok.on("POST", test::FakeTikTokService::publish("status/fetch/"), [published](const test::RecordedRequest&) {
        *published = true;
        return test::answer(200, fixture("status-complete.json"));
    });
    auto deletedAfter = std::make_shared<std::atomic<bool>>(false);
    // Notes at the moment of the deletion whether the post was already published; looking at both
    // flags after the run could not show which came first.
    photos.service.on("POST", test::FakeConnectionService::mediaDeletePath, [published, deletedAfter](const auto&) {
        *deletedAfter = published->load();
        return test::answer(200, "{}");
    });
    // Unlike publisher(), this sets no platform steps, so the built-in ones run with their normal
    // timing. TikTok answers complete at the first check, which keeps the run short.
    SocialPublisher run(*workspace, SocialTransport(*http),
                        [this](SocialPlatform) -> QCoro::Task<ManagedSocialAccount> { co_return ManagedSocialAccount(account); });
    const WorkspaceRecord draft = photoDraft(true);

    const WorkspaceRecord record = attempt(run, draft.id(), true);
    EXPECT_EQ(record.publicationStatus(), PublicationStatus::published) << record["error"].toStdString();
    const auto upload = photos.service.calls(test::FakeConnectionService::mediaPath);
    ASSERT_EQ(upload.size(), 1u);
    EXPECT_EQ(upload[0].header("authorization"), "Bearer act.tiktok-token");
    EXPECT_EQ(bodyOf(tiktok.calls("content/init/")[0])["source_info"].toObject()["photo_images"].toArray(),
              QJsonArray{MediaEndpoint::hostedAddress()});
    EXPECT_EQ(photos.removed(), QStringList{hostedKey});
    EXPECT_TRUE(*deletedAfter) << "the photo stays until TikTok has published the post";
    EXPECT_FALSE(record.fields.contains("hostedPhotoKey"));
    EXPECT_FALSE(record.fields.contains("hostedPhotoURL"));
}

} // namespace
