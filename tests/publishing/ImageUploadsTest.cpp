/*
 * Checks how an attached image is read from disk and uploaded to X or LinkedIn. A test writes a
 * file, passes its path with the hash recorded at review, and compares the returned id or the
 * failure sentence, then looks at what the fake servers received. The uploads read and verify the
 * file before anything is sent, so a changed image leaves the servers untouched. LinkedIn takes
 * two steps, a registration that answers with an upload address and a PUT of the bytes to it, and
 * the address is checked in between because the access token goes there too.
 */
#include "SwappedName.h"
#include "TlsSocialFakes.h"

#include "publishing/PublishSteps.h"
#include "social/linkedin/LinkedInClient.h"
#include "support/ErrorText.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillmere;
using quillmere::test::errorOf;

namespace {

// Gives lower-case hex, the form in which a reviewed hash is compared. The same digest in capitals
// counts as a different one.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Also the answer for an empty file, a folder, a link and a FIFO, not just for a file that is too
// big.
const QString sizeSentence = QStringLiteral("Choose a PNG or JPEG within the platform\u2019s file size limit.");
const QString changedSentence = QStringLiteral("The image changed. Review the attachment again.");
const QString noInstructions = QStringLiteral("LinkedIn didn\u2019t return valid image upload instructions.");

// The sentence of a failure that says nothing went out: a WorkspaceError that is no
// SocialRequestError, so the run records it as "failed".
template <typename Action>
QString plainFailure(Action&& action)
{
    // The order of the handlers matters: a SocialRequestError is also a WorkspaceError, so the
    // wider handler placed first would swallow it and its prefix would be lost. The prefixes make
    // an error of the wrong kind differ from the bare sentence a test expects, even when the
    // message is the same.
    try {
        action();
    } catch (const SocialRequestError& error) {
        return QStringLiteral("a request error: ") + error.message();
    } catch (const WorkspaceError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("an error of another kind: ") + errorDescription(error);
    }
    // Empty means that the action ended without an exception.
    return {};
}

class ImageUploads : public ::testing::Test {
protected:
    // Opening for writing truncates, so a second call with the same name replaces the content; the
    // last test uses this to change an image after its review. The file closes on return, which
    // flushes the bytes before the caller reads them.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(folder.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    test::TempFolder folder;
    test::TlsSocialFakes fakes;
    const QByteArray png = test::pngBytes();
};

TEST_F(ImageUploads, OnlyTheReviewedPngOrJpegWithinTheLimitIsRead)
{
    // The type is told from the first bytes, so two signature bytes followed by plain text are
    // enough to count as a JPEG.
    const QByteArray jpeg = QByteArray("\xFF\xD8", 2) + "garbage after the signature";
    const QByteArray gif = QByteArray("GIF89a") + QByteArray(40, '\x01');
    const QString pngPath = write("picture.png", png);
    const QString linked = folder.file("linked.png");
    ASSERT_TRUE(QFile::link(pngPath, linked));
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.png"));
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // Code that waited on it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file("pipe.png")).constData(), 0600), 0);

    struct Case {
        const char* name;
        QString path;
        // A missing hash is refused like a wrong one: without a record of the review there is
        // nothing to match the file against.
        std::optional<QString> hash;
        qint64 limit;
        QString error;
        QString type;
    };
    const QString pngHash = sha256(png);
    // The limit is inclusive: the same PNG passes with a limit of its own size and fails with one
    // byte less. The GIF and the empty file come with their correct hashes, so their refusals
    // cannot be blamed on the hash. Rows that expect a failure leave out the type.
    const std::vector<Case> cases{
        {"a PNG of exactly the limit", pngPath, pngHash, png.size(), {}, "image/png"},
        {"bytes after a JPEG signature, never decoded", write("odd.jpg", jpeg), sha256(jpeg), 1000, {}, "image/jpeg"},
        {"a GIF with the right hash", write("moving.gif", gif), sha256(gif), 1000, "Choose a PNG or JPEG image."},
        {"an empty file", write("empty.png", {}), sha256({}), 1000, sizeSentence},
        {"one byte over the limit", pngPath, pngHash, png.size() - 1, sizeSentence},
        {"no recorded hash", pngPath, std::nullopt, png.size(), changedSentence},
        {"the hash in capitals", pngPath, pngHash.toUpper(), png.size(), changedSentence},
        {"another file's hash", pngPath, sha256(jpeg), png.size(), changedSentence},
        {"a link to the reviewed PNG", linked, pngHash, png.size(), sizeSentence},
        {"a folder", folder.file("folder.png"), pngHash, png.size(), sizeSentence},
        {"a FIFO, never waited on", folder.file("pipe.png"), pngHash, png.size(), sizeSentence},
        {"a file removed since the review", folder.file("gone.png"), pngHash, png.size(),
         QStringLiteral("The attached image couldn\u2019t be read. Review the attachment again.")},
    };
    for (const Case& c : cases) {
        std::optional<publishing::ImageBytes> image;
        EXPECT_EQ(plainFailure([&] { image = publishing::imageBytes(c.path, c.hash, c.limit); }), c.error) << c.name;
        // Failed cases have no image to compare. For the others the bytes must equal the file's
        // whole content, which shows that reading stops neither early nor at a zero byte.
        if (c.error.isEmpty() && image) {
            QFile file(c.path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(image->bytes, file.readAll()) << c.name;
            EXPECT_EQ(image->type, c.type) << c.name;
        }
    }
}

// The reading of an attached image on a worker thread: the sentence of its failure, or nothing.
QCoro::Task<QString> imageFailureOnWorker(QString path, QString hash)
{
    // The lambda copies path and hash because it runs on another thread. The failure is turned
    // into text on the worker itself, so no exception has to cross the future.
    QFuture<QString> reading = QtConcurrent::run([path, hash] {
        return plainFailure([&] { publishing::imageBytes(path, hash, 1'000'000); });
    });
    co_return co_await reading;
}

// The file is opened once and what was opened is checked: a name that turns into a FIFO or a link
// between a look at it and the open is refused at once, never waited on; otherwise the image is read.
TEST_F(ImageUploads, ANameSwappedForAFifoOrALinkIsRefusedWithoutWaiting)
{
    const QString reviewed = write("reviewed.png", png);
    // A different picture with a different hash: if its bytes were ever read under the swapped
    // name, the result would be the sentence about a changed image, which the check below does not
    // accept.
    const QString other = write("other.png", test::pngBytes({48, 48}, Qt::red));
    test::checkWhileSwapped(folder, reviewed, other, "png", 500, [&](const QString& name) {
        QString failure;
        // The time limit on the wait turns a read stuck on a FIFO into an error text, so the test
        // fails with a message.
        const QString unfinished = errorOf([&] { failure = test::await(imageFailureOnWorker(name, sha256(png)), 5000); });
        ASSERT_TRUE(unfinished.isEmpty()) << unfinished.toStdString();
        // Both outcomes are right, since it depends on timing whether the name stands for the
        // reviewed image or for its replacement at the moment of the open.
        ASSERT_TRUE(failure.isEmpty() || failure == sizeSentence) << failure.toStdString();
    });
}

TEST_F(ImageUploads, AnXImageGoesAsOneMultipartRequestUnderAFreshBoundary)
{
    fakes.x.answer("POST", "/2/media/upload", "media-upload.json");
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(300, '\x7F');
    const QString pngPath = write("picture.png", png);
    const QString jpegPath = write("photo.jpg", jpeg);

    // The fake's server takes a multipart body apart, so the bytes are kept as they leave the client.
    QList<QByteArray> bodies;
    const SocialTransport keeping([&](HttpRequest request) {
        // The body has to be copied before the request is moved on to the client.
        bodies << request.body;
        return fakes.client.send(std::move(request));
    });
    // The uploads are awaited one after the other, so the order of the kept bodies matches the
    // order of the recorded requests and the two can be paired by index.
    EXPECT_EQ(test::await(publishing::uploadXImage(keeping, pngPath, sha256(png), "x-token")), "1880028106020515840");
    EXPECT_EQ(test::await(publishing::uploadXImage(keeping, jpegPath, sha256(jpeg), "x-token")), "1880028106020515840");

    const auto requests = fakes.x.requests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(bodies.size(), 2);
    // Anchored at both ends, so the whole header must match and nothing may follow the boundary:
    // the fixed word, then an upper-case UUID without braces.
    static const QRegularExpression multipart(QStringLiteral(
        "\\Amultipart/form-data; boundary=(Quillmere[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})\\z"));
    QStringList boundaries;
    for (const auto& [request, body, bytes, type] : {std::tuple{requests[0], bodies[0], png, QByteArray("image/png")},
                                                      std::tuple{requests[1], bodies[1], jpeg, QByteArray("image/jpeg")}}) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/2/media/upload");
        EXPECT_TRUE(request.query.isEmpty());
        EXPECT_EQ(request.header("authorization"), "Bearer x-token");
        const QRegularExpressionMatch match = multipart.match(QString::fromLatin1(request.header("content-type")));
        ASSERT_TRUE(match.hasMatch()) << request.header("content-type").toStdString();
        // The boundary differs from upload to upload, so the expected body is built around the one
        // announced in the header. This also proves that header and body use the same one.
        const QByteArray b = match.captured(1).toLatin1();
        boundaries << match.captured(1);
        // Compared byte for byte, including the order of the parts and the CRLF line ends. The
        // file name is a fixed word, so the name on the user's disk does not leave the machine.
        const QByteArray expected = "--" + b + "\r\n"
            "Content-Disposition: form-data; name=\"media_category\"\r\n"
            "\r\n"
            "tweet_image\r\n"
            "--" + b + "\r\n"
            "Content-Disposition: form-data; name=\"media_type\"\r\n"
            "\r\n"
            + type + "\r\n"
            "--" + b + "\r\n"
            "Content-Disposition: form-data; name=\"media\"; filename=\"attachment\"\r\n"
            "Content-Type: " + type + "\r\n"
            "\r\n"
            + bytes + "\r\n"
            "--" + b + "--\r\n";
        EXPECT_EQ(body, expected);
    }
    EXPECT_NE(boundaries.value(0), boundaries.value(1)) << "every upload makes its own boundary";
}

TEST_F(ImageUploads, OnlyADigitMediaIDFromXIsTaken)
{
    const QString path = write("picture.png", png);
    const QString noID = QStringLiteral("X didn\u2019t return an uploaded image ID.");
    // The second value is either the id or the failure sentence. Ids of this size lie above 2^53,
    // where a double can no longer hold each integer: near 1880028106020515842 doubles are 256
    // apart, so an id that passed through one would come back changed.
    const std::vector<std::pair<QString, QString>> cases{
        {"media-upload-id-string.json", "1880028106020515841"},
        {"media-upload-number-id.json", "1880028106020515842"},
        {"media-upload-long-id.json", noID},
        {"media-upload-letters-id.json", noID},
        {"media-upload-no-id.json", noID},
    };
    for (const auto& [fixture, expected] : cases) {
        fakes.x.answer("POST", "/2/media/upload", fixture);
        QString id;
        const QString error = plainFailure(
            [&] { id = test::await(publishing::uploadXImage(fakes.transport(), path, sha256(png), "x-token")); });
        EXPECT_EQ(error.isEmpty() ? id : error, expected) << fixture.toStdString();
    }
}

TEST_F(ImageUploads, ALinkedInImageIsRegisteredForItsOwnerThenPutToLinkedInsUploadAddress)
{
    fakes.linkedIn.answerImageUpload("images-initialize.json");
    // The path at which the fake expects the PUT has to agree with the upload address in the
    // registration fixture.
    fakes.linkedInSite.answerImageBytes("/dms-uploads/sp/v2/D4E10AQF7mYbnR0fZQg/uploaded-image/0");
    const QString path = write("picture.png", png);

    EXPECT_EQ(test::await(publishing::uploadLinkedInImage(fakes.transport(), path, sha256(png),
                                                          "urn:li:organization:2414183", "li-token")),
              "urn:li:image:D4E10AQF7mYbnR0fZQg");

    const auto initialize = fakes.linkedIn.requests();
    ASSERT_EQ(initialize.size(), 1u);
    EXPECT_EQ(initialize[0].method, "POST");
    EXPECT_EQ(initialize[0].path, "/rest/images");
    EXPECT_EQ(initialize[0].query.toString(), "action=initializeUpload");
    EXPECT_EQ(initialize[0].header("authorization"), "Bearer li-token");
    EXPECT_EQ(initialize[0].header("linkedin-version"), "202609");
    EXPECT_EQ(initialize[0].header("x-restli-protocol-version"), "2.0.0");
    EXPECT_EQ(initialize[0].header("content-type"), "application/json");
    // The owner is passed through as given, here an organization and not the member.
    EXPECT_EQ(initialize[0].body, R"({"initializeUploadRequest":{"owner":"urn:li:organization:2414183"}})");

    const auto uploads = fakes.linkedInSite.requests();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].method, "PUT");
    // The query of the upload address must survive into the PUT.
    EXPECT_EQ(uploads[0].query.queryItemValue("cn"), "uploads");
    EXPECT_EQ(uploads[0].header("authorization"), "Bearer li-token");
    EXPECT_EQ(uploads[0].header("content-type"), "image/png");
    // The raw file is the body, without the multipart frame that X gets.
    EXPECT_EQ(uploads[0].body, png);
}

TEST_F(ImageUploads, LinkedInUploadInstructionsOutsideItsOwnUploadAddressesSendNoBytes)
{
    const QString path = write("picture.png", png);
    for (const char* fixture : {"images-initialize-port.json", "images-initialize-http.json",
                                "images-initialize-other-host.json", "images-initialize-user.json",
                                "images-initialize-outside.json", "images-initialize-bad-urn.json",
                                "images-initialize-no-value.json"}) {
        fakes.linkedIn.answerImageUpload(fixture);
        EXPECT_EQ(plainFailure([&] {
                      test::await(publishing::uploadLinkedInImage(fakes.transport(), path, sha256(png),
                                                                  "urn:li:person:abc", "li-token"));
                  }),
                  noInstructions)
            << fixture;
    }
    // Looked at once after the loop, so it covers all the fixtures together: a single PUT for one
    // of them would fail it.
    EXPECT_TRUE(fakes.linkedInSite.requests().empty());
}

// An upload folder is checked on the path a server resolves: dot segments, in any encoding, never
// lead the token out of it.
TEST_F(ImageUploads, AnUploadAddressWhosePathLeavesTheUploadFolderIsRefused)
{
    const QString path = write("picture.png", png);
    // The refused rows leave the folder once resolved: /dms-uploads/sp/../../rest/me becomes
    // /rest/me. %252e decodes to %2e and then to a dot, so one round of decoding is not enough.
    // The accepted rows stay inside: /dms-uploads/sp/./v2/../image/0 becomes
    // /dms-uploads/sp/image/0, and a name that merely begins with two dots is an ordinary name.
    const struct {
        QString path;
        bool taken;
    } cases[] = {
        {"/dms-uploads/../rest/me", false},
        {"/dms-uploads/sp/../../rest/me", false},
        {"/dms-uploads/%2e%2e/rest/me", false},
        {"/dms-uploads/%2E%2E%2Frest%2Fme", false},
        {"/dms-uploads%2f..%2frest/me", false},
        {"/dms-uploads/%252e%252e/rest/me", false},
        {"/dms-uploads/..;x/rest/me", false},
        {"/dms-uploads/%5c..%5crest/me", false},
        {"/dms-uploads/..", false},
        {"/dms-uploads/sp/./v2/../image/0", true},
        {"/dms-uploads/sp/%2e%2e-not-a-dot-segment/0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // New servers for each case, so the request counts below belong to this address alone.
        test::TlsSocialFakes fresh;
        const QString address = "https://www.linkedin.com" + c.path;
        const QByteArray answer = R"({"value": {"uploadUrl": ")" + address.toUtf8() + R"(", "image": "urn:li:image:D4E1"}})";
        fresh.linkedIn.on("POST", "/rest/images", [answer](const test::RecordedRequest&) { return test::answer(200, answer); });
        const QString failure = plainFailure([&] {
            test::await(publishing::uploadLinkedInImage(fresh.transport(), path, sha256(png), "urn:li:person:abc", "li-token"));
        });
        if (c.taken) {
            // No reply is set up for the PUT, so an accepted address may still end in some other
            // failure. What counts is that the address was not refused and that one request
            // arrived.
            EXPECT_NE(failure, noInstructions);
            EXPECT_EQ(fresh.linkedInSite.requests().size(), 1u);
        } else {
            EXPECT_EQ(failure, noInstructions);
            EXPECT_TRUE(fresh.linkedInSite.requests().empty());
        }
        // A video's part and thumbnail addresses are checked the same way.
        EXPECT_EQ(social::LinkedInClient::isVideoPartAddress(QUrl(address, QUrl::StrictMode)), c.taken);
        // Strict parsing accepts valid addresses only and does not repair the text, so the check
        // sees the address as it was written.
        EXPECT_EQ(social::LinkedInClient::isThumbnailAddress(QUrl(address, QUrl::StrictMode)), c.taken);
    }
    // Thumbnails may also go to a folder on the API host, and the rule about dot segments holds
    // there too.
    EXPECT_FALSE(social::LinkedInClient::isThumbnailAddress(QUrl("https://api.linkedin.com/dms-mpf-uploads/%2e%2e/rest/me")));
    EXPECT_TRUE(social::LinkedInClient::isThumbnailAddress(QUrl("https://api.linkedin.com/dms-mpf-uploads/thumb/1")));
}

TEST_F(ImageUploads, AFailedUploadRequestIsNeverUncertainAndALocalFaultSendsNothing)
{
    const QString path = write("picture.png", png);
    fakes.linkedIn.answerImageUpload("images-initialize-500.json", 500);
    try {
        test::await(publishing::uploadLinkedInImage(fakes.transport(), path, sha256(png), "urn:li:person:abc", "t"));
        ADD_FAILURE() << "a failing upload succeeded";
    } catch (const SocialRequestError& error) {
        EXPECT_EQ(error.message(), "The social service returned HTTP 500.");
        // Uncertain marks a failure after which something may have been published. An upload on
        // its own makes no post, so even an HTTP 500 leaves no doubt.
        EXPECT_FALSE(error.uncertain()) << "an upload publishes nothing";
    }
    fakes.x.answer("POST", "/2/media/upload", "media-upload-429.json", 429);
    EXPECT_EQ(plainFailure([&] { test::await(publishing::uploadXImage(fakes.transport(), path, sha256(png), "t")); }),
              "a request error: The platform reached a rate limit. Wait before retrying.");

    // Taken after the two failed requests, so that the local faults below can be measured as no
    // growth in the total.
    const std::size_t sent = fakes.x.requests().size() + fakes.linkedIn.requests().size();
    // Another picture under the same name, while the calls below still pass the hash of the first
    // one, as when a file is edited after its review.
    write("picture.png", test::pngBytes({48, 48}, Qt::red));
    EXPECT_EQ(plainFailure([&] { test::await(publishing::uploadXImage(fakes.transport(), path, sha256(png), "t")); }),
              changedSentence);
    EXPECT_EQ(plainFailure([&] {
                  test::await(publishing::uploadLinkedInImage(fakes.transport(), path, sha256(png), "urn:li:person:abc", "t"));
              }),
              changedSentence);
    // For LinkedIn this includes the registration: the file is verified before an upload address
    // is even asked for.
    EXPECT_EQ(fakes.x.requests().size() + fakes.linkedIn.requests().size(), sent);
}

} // namespace
