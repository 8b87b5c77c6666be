// The R2 connection: the profile's rules and its one keyring item, the signer's key rules, host and
// links (against an independent signer), and the object client against a TLS fake of R2 on
// 127.0.0.1 reached through QUILLMERE_ENDPOINTS, which works every signature out again.
#include "publishing/r2/R2Client.h"
#include "publishing/r2/R2Profile.h"
#include "publishing/r2/R2Signer.h"

#include "support/ErrorText.h"
#include "support/FakeHttpServer.h"
#include "support/TestImages.h"
#include "support/TestSupport.h"
#include "support/fakes/FakeR2Service.h"
#include "support/fakes/FakeWallClock.h"
#include "support/fakes/MemorySecretStore.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimeZone>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <utime.h>

namespace quillmere {
namespace {

using test::await;
using test::errorOf;

// Exactly 32 lowercase hex digits. The rule table below spoils this value in three ways, by upper
// case, by one digit fewer and by one digit more, and each copy must be refused.
const QString account = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString accessKey = QStringLiteral("R2KEYID_0123456789");
// Slash, plus and equals are in here on purpose to be awkward: a signer that encoded or trimmed
// the secret before using it would no longer agree with the independent signer or the fake. At 38
// characters it lies within the 32 to 1024 the rules allow.
const QString secretKey = QStringLiteral("r2/secret+key=0123456789abcdefghijKLMN");
const QString keyMessage = QStringLiteral("Enter the S3 Access Key ID and Secret Access Key from Cloudflare R2.");
// Shared by two tests, because a closed port and an answer over the size cap must be told with the
// same sentence.
const QString unreachable = QStringLiteral("Couldn’t reach the R2 bucket. Check the account ID, bucket, and jurisdiction.");

// Every field but the jurisdiction is fixed and valid, so two profiles made here differ only in
// their place and therefore in their host.
R2Profile profileIn(const QString& jurisdiction = QStringLiteral("default"))
{
    return {{account, QStringLiteral("media-bucket"), jurisdiction}, accessKey, secretKey};
}

QString hostOf(const QString& jurisdiction)
{
    // The default jurisdiction adds no label to the host, while any other goes in after the
    // account: "eu" gives the account, then ".eu", then the common suffix.
    const QString place = jurisdiction == QStringLiteral("default") ? QString() : QStringLiteral(".") + jurisdiction;
    return account + place + QStringLiteral(".r2.cloudflarestorage.com");
}

TEST(R2Profile, KeepsItsRulesInOrder)
{
    const QString accountMessage = QStringLiteral("Enter the 32-character Cloudflare account ID.");
    const QString bucketMessage = QStringLiteral("Use a bucket name with 3–63 lowercase letters, numbers, or hyphens.");
    const QString placeMessage = QStringLiteral("Choose the bucket’s R2 jurisdiction.");
    // One profile and the sentence it must be refused with. An empty message marks a profile that
    // passes.
    struct Case {
        QString account, bucket, jurisdiction, key, secret, message;
    };
    const QString a = account, b = QStringLiteral("abc"), j = QStringLiteral("default"), k = accessKey, s = secretKey;
    // The rows sit on both sides of each limit: bucket names of 2 and 64 characters fail where 3
    // and 63 pass, key IDs pass from 16 to 256, secrets from 32 to 1024. The rules run in the
    // order account, bucket, jurisdiction, key pair, so a row that breaks one rule has to keep the
    // earlier fields valid to reach it.
    const Case cases[] = {
        {a, b, j, k, s, {}},
        {a.toUpper(), b, j, k, s, accountMessage},
        {a.left(31), b, j, k, s, accountMessage},
        {a + u'0', b, j, k, s, accountMessage},
        {a.left(31), QStringLiteral("B"), j, k, s, accountMessage}, // only the first rule broken is told
        {a, QStringLiteral("a-b"), j, k, s, {}},
        {a, QStringLiteral("a--b"), j, k, s, {}},
        {a, QString(63, u'a'), j, k, s, {}},
        {a, QStringLiteral("ab"), j, k, s, bucketMessage},
        {a, QString(64, u'a'), j, k, s, bucketMessage},
        {a, QStringLiteral("-ab"), j, k, s, bucketMessage},
        {a, QStringLiteral("ab-"), j, k, s, bucketMessage},
        {a, QStringLiteral("aBc"), j, k, s, bucketMessage},
        {a, QStringLiteral("a.bc"), j, k, s, bucketMessage},
        {a, b, QStringLiteral("EU"), k, s, placeMessage},
        {a, b, QString(), k, s, placeMessage},
        {a, b, QStringLiteral("fedramp"), k, s, {}},
        {a, b, j, QString(15, u'k'), s, keyMessage},
        {a, b, j, QString(16, u'k'), s, {}},
        {a, b, j, QString(256, u'k'), s, {}},
        {a, b, j, QString(257, u'k'), s, keyMessage},
        {a, b, j, k, QString(31, u's'), keyMessage},
        {a, b, j, k, QString(32, u's'), {}},
        {a, b, j, k, QString(1024, u's'), {}},
        {a, b, j, k, QString(1025, u's'), keyMessage},
        {a, b, j, k, s + QStringLiteral(" x"), keyMessage},
    };
    for (const Case& c : cases) {
        const R2Profile profile{{c.account, c.bucket, c.jurisdiction}, c.key, c.secret};
        // errorOf() gives an empty string when nothing is thrown, which is what the valid rows
        // compare equal to.
        EXPECT_EQ(errorOf([&] { profile.validate(); }), c.message) << c.account.toStdString() << " " << c.bucket.toStdString();
    }
}

TEST(R2Profile, SavesReadsReplacesAndRemovesItsOneKeyringItem)
{
    MemorySecretStore keyring;
    // An empty keyring is no error: it reads as no profile at all, and the test ends in the same
    // state after the removal.
    EXPECT_EQ(await(R2Profile::saved(keyring)), std::nullopt);

    const R2Profile first = profileIn();
    await(first.save(keyring, false));
    EXPECT_EQ(await(R2Profile::saved(keyring))->secretAccessKey, secretKey);

    // Without replacement an item already there stays as it was.
    R2Profile second = profileIn(QStringLiteral("eu"));
    // The second argument of save() allows a replacement. With false, the refusal has to come
    // before the write, so the jurisdiction read back next is still the first profile's.
    EXPECT_EQ(errorOf([&] { await(second.save(keyring, false)); }),
              QStringLiteral("An R2 connection is already saved. Request a replacement to change it."));
    EXPECT_EQ(await(R2Profile::saved(keyring))->configuration.jurisdiction, QStringLiteral("default"));
    await(second.save(keyring, true));
    EXPECT_EQ(await(R2Profile::saved(keyring))->configuration.jurisdiction, QStringLiteral("eu"));

    // A profile that breaks a rule writes nothing.
    second.secretAccessKey = QStringLiteral("short");
    // Replacement is allowed here, so only the rules can stop this save. They have to be checked
    // before the old item is touched, or the working connection would be lost to a bad one.
    EXPECT_EQ(errorOf([&] { await(second.save(keyring, true)); }), keyMessage);
    EXPECT_EQ(await(R2Profile::saved(keyring))->secretAccessKey, secretKey);

    // A stored item without its secret cannot be read; one whose secret is too short is refused by the rules.
    QJsonObject object = QJsonDocument::fromJson(first.toJson()).object();
    object.remove(QStringLiteral("secretAccessKey"));
    // Written straight to the keyring because save() checks the profile first and would not let a
    // broken item through.
    await(keyring.write(R2Profile::keyringService, R2Profile::keyringAccount, QJsonDocument(object).toJson()));
    EXPECT_EQ(errorOf([&] { await(R2Profile::saved(keyring)); }),
              QStringLiteral("The saved R2 connection could not be read. Configure it again."));
    // The item now has all its fields, so it can be read and fails at the next stage: the answer
    // is the key rule's sentence instead of the one for an unreadable item.
    object.insert(QStringLiteral("secretAccessKey"), QStringLiteral("short"));
    await(keyring.write(R2Profile::keyringService, R2Profile::keyringAccount, QJsonDocument(object).toJson()));
    EXPECT_EQ(errorOf([&] { await(R2Profile::saved(keyring)); }), keyMessage);

    await(R2Profile::remove(keyring));
    // The second removal finds nothing and must still succeed, so a caller needn't look first.
    await(R2Profile::remove(keyring));
    EXPECT_EQ(await(R2Profile::saved(keyring)), std::nullopt);

    // A keyring failure tells its status, never anything of the item.
    keyring.failWith(-25);
    // Reading has to throw here. Returning no profile would make a keyring that can't be reached
    // look like a connection that was never set up.
    const QString failure = errorOf([&] { await(R2Profile::saved(keyring)); });
    EXPECT_EQ(failure, QStringLiteral("The desktop keyring could not access the R2 connection (-25)."));
}

TEST(R2Signer, RefusesKeysOutsideItsRules)
{
    const QString prefix = QStringLiteral("quillmere-instagram/");
    const QString refused = QStringLiteral("Choose media uploaded by Quillmere.");
    // Fills the key up to exactly 200 characters: the prefix takes 20, so 180 letters follow. This
    // is the longest key accepted, and the same key with one more letter heads for refusal in the
    // list below.
    const QString good = prefix + QString(200 - prefix.size(), u'a');
    EXPECT_EQ(errorOf([&] { R2Signer::validateKey(good); }), QString());
    // Each key breaks one rule: a foreign prefix, 201 characters, a parent folder step, a space, a
    // plus, a percent sign and a letter outside ASCII. All are refused with the same sentence.
    const QStringList keys{QStringLiteral("other/a.jpg"), good + u'a', prefix + QStringLiteral("../a.jpg"),
                           prefix + QStringLiteral("a b.jpg"), prefix + QStringLiteral("a+b.jpg"),
                           prefix + QStringLiteral("a%20.jpg"), prefix + QStringLiteral("é.jpg")};
    for (const QString& key : keys)
        EXPECT_EQ(errorOf([&] { R2Signer::validateKey(key); }), refused) << key.toStdString();
}

TEST(R2Signer, MakesTwoHourLinksAnIndependentSignerAgreesWith)
{
    // The last second of a day in UTC. A signer using local time could put another date in the
    // link, and one second later both the time and the day in the credential change.
    const QDateTime now(QDate(2026, 1, 15), QTime(23, 59, 59), QTimeZone::utc());
    for (const QString& place : {QStringLiteral("default"), QStringLiteral("eu")}) {
        const R2Signer signer(profileIn(place));
        EXPECT_EQ(signer.host(), hostOf(place));
        const QString key = QStringLiteral("quillmere-instagram/media/abc.jpg");
        const QUrl link = signer.link(key, now);
        QProcess independent;
        // The script gets the same inputs as the signer: key pair, host, path with the bucket in
        // front, time, region, service and a lifetime of 7200 seconds, which is two hours. Nothing
        // of R2Signer is used on this side, so a mistake there can't cancel itself out.
        independent.start(quillmere::test::sourcePath(SIGV4_PRESIGN_SCRIPT),
                          {accessKey, secretKey, hostOf(place), QStringLiteral("/media-bucket/") + key,
                           QStringLiteral("20260115T235959Z"), QStringLiteral("auto"), QStringLiteral("s3"), QStringLiteral("7200")});
        ASSERT_TRUE(independent.waitForFinished(20000));
        // Compared fully encoded, because a decoded form could hide a difference between "%2F" and
        // a plain slash. Trimming drops the line end of the script's output.
        EXPECT_EQ(link.toString(QUrl::FullyEncoded), QString::fromLatin1(independent.readAllStandardOutput()).trimmed());

        // Takes the parameter names from the raw query in the order they stand, by cutting each
        // part at its first equals sign. A list is compared, so a changed order or an extra
        // parameter fails too.
        const QStringList names = [&] {
            QStringList list;
            for (const QString& part : link.query(QUrl::FullyEncoded).split(u'&'))
                list << part.section(u'=', 0, 0);
            return list;
        }();
        EXPECT_EQ(names, (QStringList{"X-Amz-Algorithm", "X-Amz-Credential", "X-Amz-Date", "X-Amz-Expires",
                                      "X-Amz-SignedHeaders", "X-Amz-Signature"}));
        // The credential scope is key ID, day, region, service and a fixed ending. Its slashes
        // have to be percent-encoded inside the query.
        EXPECT_TRUE(link.query(QUrl::FullyEncoded).contains(accessKey + QStringLiteral("%2F20260115%2Fauto%2Fs3%2Faws4_request")));
        EXPECT_FALSE(link.toString().contains(secretKey));
        // A second later the date and signature differ.
        const QUrl later = signer.link(key, now.addSecs(1));
        EXPECT_NE(QUrlQuery(later).queryItemValue(QStringLiteral("X-Amz-Signature")),
                  QUrlQuery(link).queryItemValue(QStringLiteral("X-Amz-Signature")));
    }
    // link() applies the key rules itself, so no link can be signed for an object outside the
    // prefix even if the caller skipped validateKey().
    EXPECT_EQ(errorOf([&] { R2Signer(profileIn()).link(QStringLiteral("other/a.jpg"), now); }),
              QStringLiteral("Choose media uploaded by Quillmere."));
}

// The client over a real HTTP client whose connections QUILLMERE_ENDPOINTS sends to the fake.
class R2ClientTest : public testing::Test {
protected:
    // The order matters: the endpoints variable has to be set before fromEnvironment() reads it,
    // and the client has to trust the fake's certificate authority before the first TLS
    // connection.
    void SetUp() override
    {
        endpoints = std::make_unique<test::EndpointsEnvironment>(r2.endpointsFile(folder.path()));
        http = std::make_unique<HttpClient>(ServiceEndpoints::fromEnvironment());
        http->trustAlso(r2.server.authority());
    }
    // Makes a new client on each call, over the one HTTP client and the one fixed clock. A test
    // can therefore switch jurisdiction between calls while the fake keeps its objects and
    // requests.
    R2Client client(const QString& place = QStringLiteral("default"))
    {
        return R2Client(profileIn(place), *http, clock);
    }
    // Returns the full path of the new file. The QFile closes when it goes out of scope at the
    // return, so the bytes are on disk before a test uploads them. The check on open() is an
    // EXPECT because ASSERT can't be used in a function that returns a value.
    QString file(const QString& name, const QByteArray& bytes)
    {
        QFile out(folder.file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }
    // What a person could see: no message holds the key pair, a signature or the address.
    void expectNoSecretIn(const QString& message)
    {
        EXPECT_FALSE(message.contains(secretKey));
        EXPECT_FALSE(message.contains(accessKey));
        EXPECT_FALSE(message.contains(QStringLiteral("quillmere-instagram")));
        EXPECT_FALSE(message.contains(QStringLiteral("cloudflarestorage")));
    }

    // Members are destroyed in reverse order, so the HTTP client goes before the endpoints
    // setting, the fake service and the folder.
    test::TempFolder folder;
    // The fake is given the secret so that it can work out each signature for itself, and both
    // hosts so that one instance serves the default and the eu jurisdiction.
    test::FakeR2Service r2{secretKey, {hostOf(QStringLiteral("default")), hostOf(QStringLiteral("eu"))}};
    std::unique_ptr<test::EndpointsEnvironment> endpoints;
    std::unique_ptr<HttpClient> http;
    std::shared_ptr<test::FakeWallClock> clock =
        std::make_shared<test::FakeWallClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc()));
};

TEST_F(R2ClientTest, PutsAFileUnderItsContentNameAndLinksIt)
{
    const QByteArray bytes = test::pngBytes();
    const QString path = file(QStringLiteral("Photo.JPEG"), bytes);
    // The hash serves twice: upload() compares the file with it, and it becomes the object's name.
    const QString hash = QString::fromLatin1(R2Signer::sha(bytes));
    for (const QString& place : {QStringLiteral("default"), QStringLiteral("eu")}) {
        const R2Client::Media media = await(client(place).upload(path, hash));
        // The bytes are a PNG, yet the type expected is JPEG: type and ending follow the file's
        // name, with "JPEG" lowered to ".jpeg" in the key. The original name is kept only in
        // Media.
        EXPECT_EQ(media, (R2Client::Media{QStringLiteral("quillmere-instagram/media/") + hash + QStringLiteral(".jpeg"),
                                          QStringLiteral("image/jpeg"), bytes.size(), QStringLiteral("Photo.JPEG")}));
        EXPECT_EQ(r2.objects().value(QStringLiteral("/media-bucket/") + media.key), bytes);
        // The same bytes again: the same key.
        EXPECT_EQ(await(client(place).upload(path)).key, media.key);
        // The latest request is the PUT of the repeated upload, made without an expected hash.
        const test::RecordedRequest put = r2.server.requests().back();
        EXPECT_EQ(put.header("content-type"), "image/jpeg");
        EXPECT_EQ(put.header("host"), hostOf(place).toLatin1());
        EXPECT_EQ(client(place).link(media.key).host(), hostOf(place));

        // The fake's objects are found by path without the host. If this one stayed, the eu round
        // could find the default round's object and pass without having stored its own.
        await(client(place).remove(media.key));
        EXPECT_FALSE(r2.objects().contains(QStringLiteral("/media-bucket/") + media.key));
    }
    // Counted over both rounds, so it covers the PUT and DELETE requests of each jurisdiction.
    EXPECT_EQ(r2.badSignatures(), 0);
}

TEST_F(R2ClientTest, RefusesFilesItMustNotSendBeforeSendingAnything)
{
    const QByteArray bytes = test::pngBytes();
    const QString good = file(QStringLiteral("a.png"), bytes);
    // A symbolic link to a perfectly good image, so the refusal can only be about the link itself.
    const QString link = folder.file(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(good, link));
    struct Case {
        QString path;
        std::optional<QString> hash;
        QString message;
    };
    // The first two files hold real PNG bytes, which shows that the ending decides. The last row
    // has a good file but an expected hash of 64 zeros, which stands for a file that changed since
    // it was reviewed.
    const Case cases[] = {
        {file(QStringLiteral("a.gif"), bytes), std::nullopt, QStringLiteral("Choose a PNG, JPEG, WebP, MP4, MOV, or WebM.")},
        {file(QStringLiteral("noextension"), bytes), std::nullopt, QStringLiteral("Choose a PNG, JPEG, WebP, MP4, MOV, or WebM.")},
        {link, std::nullopt, QStringLiteral("Choose a regular media file.")},
        {file(QStringLiteral("empty.mp4"), {}), std::nullopt, QStringLiteral("The file is empty.")},
        {good, QString(64, u'0'), QStringLiteral("The media changed. Attach the finished file and review the post again.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { await(client().upload(c.path, c.hash)); }), c.message) << c.path.toStdString();
    // The hash given is the right one for the linked bytes, so a refusal over changed content is
    // ruled out and only the link remains as the reason.
    EXPECT_EQ(errorOf([&] { await(client().uploadInstagram(link, QString::fromLatin1(R2Signer::sha(bytes)))); }),
              QStringLiteral("Choose a local image up to 20 MB."));
    EXPECT_EQ(errorOf([&] { await(client().remove(QStringLiteral("../other"))); }),
              QStringLiteral("Choose media uploaded by Quillmere."));
    // Reaching the end with no request recorded shows that each of these checks comes before the
    // network.
    EXPECT_TRUE(r2.server.requests().empty());
}

TEST_F(R2ClientTest, TellsAFileTouchedWhileItWentOut)
{
    const QString path = file(QStringLiteral("clip.mp4"), QByteArray(4096, 'v'));
    // The fake's answer to the PUT is the moment the file changes: same bytes, a new time.
    r2.server.otherwise([this, path](const test::RecordedRequest&) {
        // Sets the access and modification times to a fixed second long past. Size and content
        // stay the same, so only the file's time can give the change away.
        const utimbuf times{1000000000, 1000000000};
        ::utime(QFile::encodeName(path).constData(), &times);
        r2.answerWith("PUT", 0);
        return test::answer(200);
    });
    // The PUT was answered with 200, so the upload looked finished. The client has to look at the
    // file once more after the answer to notice this.
    EXPECT_EQ(errorOf([&] { await(client().upload(path)); }),
              QStringLiteral("The media changed during upload. Choose the finished file again."));
    // Just the PUT: the client neither sends the file again nor follows up with a DELETE.
    EXPECT_EQ(r2.server.requests().size(), 1u);
}

// A video goes out streamed from its file under the signature of its streamed hash, exactly once,
// with its progress told; a file cut short on its way out stops the PUT, is never sent again and
// leaves nothing in the bucket.
TEST_F(R2ClientTest, StreamsAFileOnceAndStopsOneCutShortOnItsWay)
{
    // Left uninitialized because the loop below writes every byte of the 8 MiB.
    QByteArray bytes(8 * 1024 * 1024, Qt::Uninitialized);
    // With i * 131 alone the bytes would repeat every 256. Adding i / 4099 shifts the pattern by
    // one at each further 4099 bytes, so chunks that arrive swapped, doubled or missing would
    // show.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 131 + i / 4099);
    const QString path = file(QStringLiteral("reel.mp4"), bytes);
    const QByteArray hash = R2Signer::sha(bytes);
    std::vector<std::pair<qint64, qint64>> steps;
    // The callback fills steps by reference, which works because await() returns only once the
    // upload is over.
    const R2Client::Media media = await(client().upload(path, QString::fromLatin1(hash), {}, [&steps](qint64 sent, qint64 total) {
        steps.emplace_back(sent, total);
    }));
    EXPECT_EQ(media.size, bytes.size());
    ASSERT_EQ(r2.server.requests().size(), 1u);
    const test::RecordedRequest put = r2.server.requests().front();
    // The signature covers the hash of the real content, so the hash has to be known before the
    // first byte of the body goes out.
    EXPECT_EQ(put.header("x-amz-content-sha256"), hash);
    EXPECT_EQ(put.header("content-length"), QByteArray::number(bytes.size()));
    // The comparison stays inside EXPECT_TRUE so that a failure doesn't print 8 MiB twice.
    EXPECT_TRUE(r2.objects().value(QStringLiteral("/media-bucket/") + media.key) == bytes) << "the bytes arrive exactly";
    EXPECT_EQ(r2.badSignatures(), 0);
    ASSERT_FALSE(steps.empty());
    // The last report has to say that everything was sent, or a progress bar would stop short of
    // its end.
    EXPECT_EQ(steps.back(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));

    // One byte shorter than the first video, so its hash and its key differ. Anything stored of it
    // would show up as a second object.
    const QString shrinking = file(QStringLiteral("shrinking.mp4"), bytes.left(bytes.size() - 1));
    const QString message = errorOf([&] {
        await(client().upload(shrinking, std::nullopt, {}, [&shrinking](qint64 sent, qint64) {
            // Waits for the first bytes to leave, then cuts the file from 8388607 bytes to 1024,
            // so the length already announced can no longer be met.
            if (sent > 0)
                QFile::resize(shrinking, 1024);
        }));
    });
    EXPECT_EQ(message, QStringLiteral("The media changed during upload. Choose the finished file again."));
    // The one object and the one recorded request both belong to the first video.
    EXPECT_EQ(r2.objects().size(), 1) << "nothing of the cut file is stored";
    EXPECT_EQ(r2.server.requests().size(), 1u) << "the cut file is never sent again";
}

TEST_F(R2ClientTest, ReencodesAnInstagramPhotoUprightAndSmaller)
{
    const QByteArray bytes = test::pngBytes(QSize(4000, 3000));
    const QString path = file(QStringLiteral("big.png"), bytes);
    // The image is readable, so the refusal comes from the hash of zeros: the photo must be the
    // one that was reviewed.
    EXPECT_EQ(errorOf([&] { await(client().uploadInstagram(path, QString(64, u'0'))); }),
              QStringLiteral("The image changed or could not be read. Review it again."));
    const R2Client::Media media = await(client().uploadInstagram(path, QString::fromLatin1(R2Signer::sha(bytes))));
    EXPECT_EQ(media.type, QStringLiteral("image/jpeg"));
    EXPECT_EQ(media.name, QStringLiteral("Instagram image.jpg"));
    EXPECT_TRUE(media.key.endsWith(QStringLiteral(".jpg")));
    const QImage sent = QImage::fromData(r2.objects().value(QStringLiteral("/media-bucket/") + media.key), "JPEG");
    // The width comes down to 1440 and the height follows in proportion: 3000 * 1440 / 4000 =
    // 1080. The PNG has become a JPEG under a fixed name, so the local file name doesn't go along.
    EXPECT_EQ(sent.size(), QSize(1440, 1080));
    EXPECT_EQ(r2.badSignatures(), 0);

    // One byte over 20 MB, counted in decimal. The bytes are no image and the hash is wrong as
    // well, so this sentence shows that the size is checked first.
    const QString tooLarge = file(QStringLiteral("huge.png"), QByteArray(20000001, 'x'));
    EXPECT_EQ(errorOf([&] { await(client().uploadInstagram(tooLarge, QString(64, u'0'))); }),
              QStringLiteral("Choose a local image up to 20 MB."));
}

TEST_F(R2ClientTest, TestsWriteReadAndCleanupAndTellsWhichFailed)
{
    await(client().test());
    // A check that passes cleans up after itself and leaves the bucket as it found it.
    EXPECT_TRUE(r2.objects().isEmpty());
    QList<QByteArray> methods;
    for (const test::RecordedRequest& request : r2.server.requests())
        methods << request.method;
    // The order is part of the result: the object is written, read back and only then removed.
    EXPECT_EQ(methods, (QList<QByteArray>{"PUT", "GET", "DELETE"}));
    EXPECT_TRUE(r2.server.requests().front().path.startsWith(QStringLiteral("/media-bucket/quillmere-instagram/connection-check/")));
    EXPECT_EQ(r2.server.requests().front().body, "Quillmere R2 connection check");

    // A key pair that may write and read but not delete leaves the check object behind.
    r2.answerWith("DELETE", 403);
    EXPECT_EQ(errorOf([&] { await(client().test()); }),
              QStringLiteral("R2 read and write worked. Check permission to remove the test object."));
    EXPECT_EQ(r2.objects().size(), 1);

    // One that may not write is told the PUT's status, and the DELETE is still tried.
    r2.answerWith("PUT", 403);
    // The requests pile up over the whole test, so the ones of the next check are counted from
    // here.
    const size_t before = r2.server.requests().size();
    const QString refused = errorOf([&] { await(client().test()); });
    EXPECT_EQ(refused, QStringLiteral("R2 returned HTTP 403. Check the bucket-scoped key and permissions."));
    // A refused PUT is followed by the DELETE alone; there is nothing to read back, so the GET is
    // left out.
    EXPECT_EQ(r2.server.requests().size() - before, 2u);
    EXPECT_EQ(r2.server.requests().back().method, "DELETE");
    expectNoSecretIn(refused);

    // A redirect is told as a status like any other and isn't followed.
    r2.answerWith("PUT", 301);
    EXPECT_EQ(errorOf([&] { await(client().test()); }),
              QStringLiteral("R2 returned HTTP 301. Check the bucket-scoped key and permissions."));
    EXPECT_EQ(r2.badSignatures(), 0);
}

TEST_F(R2ClientTest, ReadsAnswersUpToTheCapAndNoFurther)
{
    r2.answerWith("PUT", 200);
    // 65536 bytes are exactly the cap: the answer is read in full and then fails because it isn't
    // the text that was written.
    r2.answerGetsWithBytes(65536);
    EXPECT_EQ(errorOf([&] { await(client().test()); }), QStringLiteral("R2 returned unexpected connection-test data."));
    // One byte more and the answer is given up as a failed connection, so its content is never
    // compared.
    r2.answerGetsWithBytes(65537);
    const QString oversized = errorOf([&] { await(client().test()); });
    EXPECT_EQ(oversized, unreachable);
}

TEST_F(R2ClientTest, AnUnreachableBucketIsOneSentence)
{
    // A host the endpoints map sends nowhere that answers: a closed port on 127.0.0.1.
    test::TempFolder other;
    QFile map(other.file(QStringLiteral("endpoints.json")));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write(QStringLiteral(R"({"hosts": {"%1": "https://127.0.0.1:1"}})").arg(hostOf(QStringLiteral("default"))).toUtf8());
    // Closed first so that the whole map is on disk when fromFile() reads it.
    map.close();
    // A client of its own, since the fixture's client is already bound to the endpoints that lead
    // to the fake.
    HttpClient closed(ServiceEndpoints::fromFile(map.fileName()));
    const QString message = errorOf([&] { await(R2Client(profileIn(), closed, clock).test()); });
    EXPECT_EQ(message, unreachable);
    expectNoSecretIn(message);
}

} // namespace
} // namespace quillmere
