/*
 * Checks both halves of a managed sign-in: the start address, which carries a fresh state and
 * public key, and the sealed result that comes back in a return address. TestConnectionService
 * plays the other side, sealing a result for one handshake, signing it and wrapping it in an
 * address. Opening goes in stages, from address and state to the presence of a result, its
 * signature, its decryption and finally its contents. The expected messages show at which stage a
 * case stops, so changing the order of the checks changes them.
 */
#include "TestConnectionService.h"

#include "accounts/oauth/ManagedOAuthHandshake.h"
#include "base/Json.h"
#include "platform/crypto/Crypto.h"
#include "platform/http/ServiceEndpoints.h"
#include "support/ErrorText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <openssl/evp.h>

using namespace quillmere;

namespace {

const QString anotherSession = QStringLiteral("This sign-in belongs to another session. Connect again.");
const QString notVerified = QStringLiteral("The connection return could not be verified. Connect again.");
const QString badSignature = QStringLiteral("Invalid sign-in signature.");
const QString expired = QStringLiteral("The sign-in expired or belongs to another session.");

// A fixed time is passed to open(), which makes the expiry cases exact and independent of the
// clock.
const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc());

using test::Envelope;
using test::TestConnectionService;

QJsonObject session(const QString& token = "access-1")
{
    // JSON numbers are doubles, and a time in milliseconds is still far below 2^53, so the
    // conversion loses nothing.
    return {{"accessToken", token}, {"refreshToken", "refresh-1"}, {"managedTicket", "ticket-1"},
            {"expiresAt", double(now.addDays(60).toMSecsSinceEpoch())}, {"scopes", QJsonArray{"a", "b"}}};
}

// Provider and state are copied from the handshake, so the result matches that one attempt; by
// default it is good for 300 seconds after now.
QJsonObject result(const ManagedOAuthHandshake& handshake, qint64 expiresAt = now.addSecs(300).toMSecsSinceEpoch())
{
    return {{"provider", rawValue(handshake.platform())}, {"state", handshake.state()}, {"expiresAt", double(expiresAt)},
            {"session", session()}};
}

// Drops the opened session and keeps just the error text, so it suits checks of how opening fails.
QString failureOf(const ManagedOAuthHandshake& handshake, const QString& address)
{
    return test::errorOf([&] { handshake.open(address, now); });
}

class ManagedOAuthHandshakeTest : public ::testing::Test {
protected:
    TestConnectionService service;
    // Built with the service's signing key, so the service has to be declared first.
    ManagedOAuthHandshake linkedIn{SocialPlatform::linkedin, service.signingKey()};
};

} // namespace

TEST_F(ManagedOAuthHandshakeTest, CreationRefusesXAndBadKeys)
{
    // The key is malformed too, yet the message is about X: the platform is checked before the
    // key.
    EXPECT_EQ(test::errorOf([] { ManagedOAuthHandshake(SocialPlatform::x, "=not a key"); }),
              "Set up your own X developer app in Connections to use X.");
    // Base64url is taken without padding, so a single "=" spoils an otherwise good key.
    EXPECT_EQ(test::errorOf([&] { ManagedOAuthHandshake(SocialPlatform::reddit, service.signingKey() + "="); }),
              "Invalid sign-in encoding.");
    // This one decodes properly but carries the prefix of an X25519 key. Such keys are for key
    // agreement and can't verify a signature.
    const QString x25519Key = crypto::base64Url(QByteArray(ManagedOAuthHandshake::x25519Prefix.toByteArray() + QByteArray(32, '\7')));
    EXPECT_EQ(test::errorOf([&] { ManagedOAuthHandshake(SocialPlatform::reddit, x25519Key); }),
              "The connection service returned an invalid public key.");
    EXPECT_EQ(test::errorOf([] { ManagedOAuthHandshake(SocialPlatform::reddit, ""); }), "Invalid sign-in encoding.");
}

TEST_F(ManagedOAuthHandshakeTest, StartAddress)
{
    const QUrl url = linkedIn.url();
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), "https://quillmere.app/api/desktop/connect/start");
    const auto items = QUrlQuery(url).queryItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], (std::pair<QString, QString>("provider", "linkedin")));
    EXPECT_EQ(items[1], (std::pair<QString, QString>("state", linkedIn.state())));
    EXPECT_EQ(items[2].first, "publicKey");
    // 59 characters of unpadded base64url are 44 bytes, which fits a 32-byte key behind a 12-byte
    // prefix.
    EXPECT_EQ(items[2].second.size(), 59);
    // "linkedin." takes 9 characters and leaves 43, as many as 32 bytes need in unpadded
    // base64url.
    EXPECT_TRUE(linkedIn.state().startsWith("linkedin.") && linkedIn.state().size() == 52);

    const ManagedOAuthHandshake again(SocialPlatform::linkedin, service.signingKey());
    // Platform and signing key are the same, so the difference shows that state and key pair are
    // made anew for each handshake.
    EXPECT_NE(again.state(), linkedIn.state());
    EXPECT_NE(QUrlQuery(again.url()).queryItemValue("publicKey"), items[2].second);
}

TEST_F(ManagedOAuthHandshakeTest, OpensASealedResult)
{
    const QString address = TestConnectionService::returnAddress(linkedIn, TestConnectionService::text(service.seal(linkedIn, result(linkedIn))));
    const ManagedSocialSession opened = linkedIn.open(address, now);
    EXPECT_EQ(opened.accessToken, "access-1");
    EXPECT_EQ(opened.refreshToken, "refresh-1");
    EXPECT_EQ(opened.managedTicket, "ticket-1");
    // The session lists its scopes as an array; the opened session has them joined by a comma.
    EXPECT_EQ(opened.scopes, "a,b");

    // Another attempt's key cannot open it.
    const ManagedOAuthHandshake other(SocialPlatform::linkedin, service.signingKey());
    // The state in the address already differs, so this stops before any decryption and the
    // message speaks of another session.
    EXPECT_EQ(failureOf(other, address), anotherSession);
}

TEST_F(ManagedOAuthHandshakeTest, TheAddressMustBeThisAttempts)
{
    const QString envelope = TestConnectionService::text(service.seal(linkedIn, result(linkedIn)));
    const QString state = linkedIn.state();
    // The envelope is good in most cases, which leaves the address as the one thing at fault. A
    // wrong address or state is reported first, then a declined sign-in, even beside a good
    // result, then a missing, repeated or overlong result. Text that isn't unpadded base64url, or
    // JSON that isn't an object, comes last.
    const struct {
        QString address;
        QString expected;
    } cases[] = {
        {"quillmere://oauth:80/linkedin?state=" + state + "#result=" + envelope, anotherSession},
        {"quillmere://OAuth/linkedin?state=" + state + "#result=" + envelope, anotherSession},
        {"quillmere://oauth/linkedin?state=" + state + "&state=" + state + "#result=" + envelope, anotherSession},
        {"quillmere://oauth/instagram?state=" + state + "#result=" + envelope, anotherSession},
        {"quillmere://me@oauth/linkedin?state=" + state + "#result=" + envelope, anotherSession},
        {"quillmere://oauth/linkedin?state#result=" + envelope, anotherSession},
        {"quillmere://oauth/linkedin#result=" + envelope, anotherSession},
        {"https://oauth/linkedin?state=" + state + "#result=" + envelope, anotherSession},
        {"quillmere://oauth/linkedin?state=" + state + "&x=" + QString(100'000, 'a') + "#result=" + envelope, anotherSession},
        {"quillmere://oauth/linkedin?state=" + state + "&error=access_denied#result=" + envelope,
         "Sign-in was declined. Your previous connection is unchanged."},
        {"quillmere://oauth/linkedin?state=" + state, "The connection return was incomplete. Connect again."},
        {"quillmere://oauth/linkedin?state=" + state + "#result", "The connection return was incomplete. Connect again."},
        {"quillmere://oauth/linkedin?state=" + state + "#result=" + envelope + "&result=" + envelope,
         "The connection return was incomplete. Connect again."},
        {"quillmere://oauth/linkedin?state=" + state + "#result=" + QString(96'001, 'A'),
         "The connection return was incomplete. Connect again."},
        {"quillmere://oauth/linkedin?state=" + state + "#result=" + envelope + "=", notVerified},
        {"quillmere://oauth/linkedin?state=" + state + "#result=" + crypto::base64Url("[1]"), notVerified},
    };
    // One address is over 100,000 characters long, so a failure prints just its beginning.
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(linkedIn, c.address), c.expected) << c.address.left(100).toStdString();
}

TEST_F(ManagedOAuthHandshakeTest, TheSignatureCoversTheTextsAsSent)
{
    const auto open = [&](const Envelope& e) { return failureOf(linkedIn, TestConnectionService::returnAddress(linkedIn, TestConnectionService::text(e))); };
    const Envelope good = service.seal(linkedIn, result(linkedIn));

    Envelope altered = good;
    // Swapping between 'A' and 'B' always changes the character and keeps the text valid
    // base64url, so the signature check is what fails.
    altered.data[3] = altered.data[3] == u'A' ? u'B' : u'A';
    EXPECT_EQ(open(altered), badSignature);
    // With a matching signature the altered data gets as far as decryption, which detects the
    // change. That gives the other message.
    altered.signature = service.sign(altered);
    EXPECT_EQ(open(altered), notVerified);

    Envelope version2 = good;
    version2.v = 2;
    EXPECT_EQ(open(version2), badSignature);

    Envelope shortNonce = good;
    // The envelope is signed again after the change, so the refusal comes from the 11-byte nonce
    // and not from a signature that no longer fits.
    shortNonce.iv = crypto::base64Url(QByteArray(11, '\1'));
    shortNonce.signature = service.sign(shortNonce);
    EXPECT_EQ(open(shortNonce), badSignature);

    Envelope unreadableSignature = good;
    // '+' is not in the base64url alphabet, so this fails at decoding, before there is a signature
    // to check.
    unreadableSignature.signature = "not+base64url";
    EXPECT_EQ(open(unreadableSignature), notVerified);

    // Signed by anyone else.
    TestConnectionService impostor;
    Envelope foreign = good;
    // The texts are unchanged and properly signed, but with another service's key than the one the
    // handshake was given.
    foreign.signature = impostor.sign(good);
    EXPECT_EQ(open(foreign), badSignature);
}

TEST_F(ManagedOAuthHandshakeTest, TheResultMustBeCurrentAndUsable)
{
    // Each result is sealed and signed correctly, so a failure below comes from its contents.
    const auto open = [&](const QJsonObject& r) {
        return failureOf(linkedIn, TestConnectionService::returnAddress(linkedIn, TestConnectionService::text(service.seal(linkedIn, r))));
    };
    // The expiry must lie after now: at the very same millisecond the result has expired, and one
    // millisecond later it is still accepted.
    EXPECT_EQ(open(result(linkedIn, now.toMSecsSinceEpoch())), expired);
    EXPECT_EQ(open(result(linkedIn, now.toMSecsSinceEpoch() + 1)), "");

    QJsonObject foreign = result(linkedIn);
    foreign["provider"] = "reddit";
    EXPECT_EQ(open(foreign), expired);
    QJsonObject stale = result(linkedIn);
    stale["state"] = "linkedin.other";
    EXPECT_EQ(open(stale), expired);

    QJsonObject refused = result(linkedIn);
    // A session is present as well, but the error takes precedence, and its text is passed on as
    // the service wrote it.
    refused["error"] = "LinkedIn refused this app.";
    EXPECT_EQ(open(refused), "LinkedIn refused this app.");
    QJsonObject empty = result(linkedIn);
    empty.remove("session");
    EXPECT_EQ(open(empty), "The connection service could not authorize this account.");
    QJsonObject unusable = result(linkedIn);
    unusable["session"] = session("");
    EXPECT_EQ(open(unusable), "The platform returned an incomplete connection. Connect again.");
    QJsonObject malformed = result(linkedIn);
    // A field of the wrong type makes the result unverifiable; it isn't treated as an expired one.
    malformed["expiresAt"] = "soon";
    EXPECT_EQ(open(malformed), notVerified);
}

TEST(ConnectionSigningKey, OnlyALoopbackConnectionServiceTakesAKeyFromTheEndpointsFile)
{
    // The first file sends quillmere.app itself to a loopback address, so its key is taken. The
    // second redirects another host only, so its key is ignored and the built-in one stays in
    // force.
    const QByteArray mapped = R"({"hosts": {"quillmere.app": "http://127.0.0.1:41000"}, "settings": {"connectionSigningKey": "test-key"}})";
    const QByteArray unmapped = R"({"hosts": {"api.x.com": "http://127.0.0.1:41000"}, "settings": {"connectionSigningKey": "test-key"}})";
    EXPECT_EQ(ServiceEndpoints::fromJson(mapped).connectionSigningKey(), "test-key");
    EXPECT_EQ(ServiceEndpoints::fromJson(unmapped).connectionSigningKey(), ServiceEndpoints().connectionSigningKey());
}
