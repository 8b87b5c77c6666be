#include "platform/crypto/Crypto.h"

#include <gtest/gtest.h>

using namespace quillmere;
using namespace quillmere::crypto;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QByteArray copy(const SecretBytes& secret)
{
    return secret.view().toByteArray();
}

// Made with the OpenSSL 3 command line:
//   openssl genpkey -algorithm X25519 -out a.pem; openssl genpkey -algorithm X25519 -out b.pem
//   openssl pkey -in a.pem -outform DER | tail -c 32 | xxd -p      (private bytes; -pubout for the public ones)
//   openssl pkeyutl -derive -inkey a.pem -peerkey b.pub | xxd -p   (the same both ways)
const char* const alicePrivate = "605f780b6d9973630c50df0a0ca63c1ffd3c940787e8289a01a7f11671cafb4a";
const char* const alicePublic = "5af610bfe72120414b74c7030f18f9f7a37f5e0b15550617b303d1581b8d155a";
const char* const bobPrivate = "401ce6233d7a4a67f5edaf1c9ce6441a10a51a78195aeeaeb2934cafb55d3d40";
const char* const bobPublic = "585660d3d84fb9a31af751a79aa33e18c57d9e9cc6f4373987d42c3ff8547233";
const char* const sharedSecret = "5f2bdec062450bfce404a8fb686b3a5ee6984670a41af0b41d2598bdfa74c57b";

} // namespace

TEST(CryptoTest, Sha256MatchesOpenSslCommandLine)
{
    // printf abc | openssl dgst -sha256
    EXPECT_EQ(sha256("abc"), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(sha256(""), hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(CryptoTest, PkceChallengeOfTheRfc7636Example)
{
    EXPECT_EQ(base64Url(sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(CryptoTest, Base64UrlReadsOnlyTheExactUnpaddedSpelling)
{
    EXPECT_EQ(base64Url(hex("fbff")), "-_8");
    EXPECT_EQ(base64Url(QByteArray(32, '\0')).size(), 43);
    EXPECT_EQ(base64Url(QByteArray(44, '\0')).size(), 59);
    EXPECT_EQ(fromBase64Url(u"-_8"), hex("fbff"));
    EXPECT_EQ(fromBase64Url(u"AA"), QByteArray(1, '\0'));
    // Each is refused: empty, padding, the standard alphabet, white space, a lone character, and
    // unused low bits set ("AB" names the same byte as "AA" to a lenient decoder).
    for (const char16_t* text : {u"", u"AA==", u"+/8", u"AA AA", u"AA\n", u"A", u"AAAAA", u"AB", u"AAB"})
        EXPECT_EQ(fromBase64Url(QStringView(text)), std::nullopt) << QString::fromUtf16(text).toStdString();
}

TEST(CryptoTest, HkdfWithAnEmptySaltMatchesOpenSslCommandLine)
{
    // openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt hexkey:<sharedSecret>
    //   -kdfopt info:quillmere-desktop-result-v1 HKDF
    // (the same with -kdfopt hexsalt: of 32 zero bytes)
    const QByteArray expected = hex("3BA6A02B041231661CBB4D360C68FE0F60360B7CB27EB0B17613B5F6E12752F6");
    EXPECT_EQ(copy(hkdfSha256(hex(sharedSecret), {}, "quillmere-desktop-result-v1", 32)), expected);
    EXPECT_EQ(copy(hkdfSha256(hex(sharedSecret), QByteArray(32, '\0'), "quillmere-desktop-result-v1", 32)), expected);
}

TEST(CryptoTest, X25519AgreesBothWaysWithOpenSslCommandLine)
{
    const auto alice = X25519PrivateKey::fromPrivateBytes(hex(alicePrivate));
    const auto bob = X25519PrivateKey::fromPrivateBytes(hex(bobPrivate));
    ASSERT_TRUE(alice && bob);
    EXPECT_EQ(alice->publicKey(), hex(alicePublic));
    EXPECT_EQ(bob->publicKey(), hex(bobPublic));
    EXPECT_EQ(copy(*alice->agree(hex(bobPublic))), hex(sharedSecret));
    EXPECT_EQ(copy(*bob->agree(hex(alicePublic))), hex(sharedSecret));

    // A fresh key agrees with itself through its public half; a short key and the zero point do not.
    const X25519PrivateKey fresh = X25519PrivateKey::generate();
    EXPECT_NE(fresh.publicKey(), X25519PrivateKey::generate().publicKey());
    EXPECT_EQ(copy(*fresh.agree(hex(alicePublic))), copy(*alice->agree(fresh.publicKey())));
    EXPECT_FALSE(fresh.agree(QByteArray(31, '\1')));
    EXPECT_FALSE(fresh.agree(QByteArray(32, '\0')));
}

TEST(CryptoTest, Ed25519VerifiesOpenSslCommandLineSignature)
{
    // openssl genpkey -algorithm ED25519 -out e.pem; openssl pkey -in e.pem -pubout -outform DER | tail -c 32
    // printf 'quillmere signed bytes' > msg; openssl pkeyutl -sign -rawin -inkey e.pem -in msg | xxd -p
    const QByteArray key = hex("154e39822f1f6fca3d9545940986084460163ebaec2208db5035abf0363dad6f");
    const QByteArray signature = hex("18d1deaff304a7114ba0a55f2e693e3dc611affbef774106dafa7f7f32c20db1"
                                     "94a13e9834f343b1b2db57b299923eec5cfd1443e8cd88e00361bdd44aa1ba01");
    EXPECT_TRUE(ed25519Verify(key, "quillmere signed bytes", signature));
    EXPECT_FALSE(ed25519Verify(key, "quillmere signed bytes!", signature));
    QByteArray flipped = signature;
    flipped[10] = char(flipped[10] ^ 1);
    EXPECT_FALSE(ed25519Verify(key, "quillmere signed bytes", flipped));
    EXPECT_FALSE(ed25519Verify(key, "quillmere signed bytes", signature.left(63)));
    EXPECT_FALSE(ed25519Verify(hex(alicePublic), "quillmere signed bytes", signature));
}

TEST(CryptoTest, AesGcmOpensTheGcmSpecificationCase16AndRefusesTampering)
{
    // Test case 16 of "The Galois/Counter Mode of Operation" (McGrew and Viega); the OpenSSL command
    // line has no AEAD mode, and OpenSSL's own test suite carries this case.
    const QByteArray key = hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const QByteArray nonce = hex("cafebabefacedbaddecaf888");
    const QByteArray aad = hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const QByteArray box = hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
                               "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662");
    const QByteArray tag = hex("76fc6ece0f4e1768cddf8853bb2d551b");
    EXPECT_EQ(aes256GcmOpen(key, nonce, box, tag, aad),
              hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                  "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39"));

    QByteArray flipped = box;
    flipped[0] = char(flipped[0] ^ 1);
    EXPECT_FALSE(aes256GcmOpen(key, nonce, flipped, tag, aad));
    EXPECT_FALSE(aes256GcmOpen(key, nonce, box, tag, aad.left(19)));
    EXPECT_FALSE(aes256GcmOpen(key, nonce, box, tag.left(15), aad));
    EXPECT_FALSE(aes256GcmOpen(key, nonce.left(11), box, tag, aad));
}

TEST(CryptoTest, RandomBytesDiffer)
{
    EXPECT_EQ(randomBytes(32).size(), 32);
    EXPECT_NE(randomBytes(32), randomBytes(32));
}
