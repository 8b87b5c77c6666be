/*
 * Plays the service's side of the sealed sign-in exchange. Sealing reads the attempt's public key
 * from the start address, agrees a secret with a fresh X25519 key, derives an AES-256-GCM key from
 * it and signs the finished envelope with the Ed25519 key made in the constructor. The envelope is
 * then encoded as text and placed in a return address, and signingKey gives the public half that
 * checks the signature.
 */
#pragma once
// The connection service as a test plays it: its own Ed25519 key pair, and sign-in results sealed
// to an attempt's key and signed with OpenSSL exactly as the service would.

#include "accounts/oauth/ManagedOAuthHandshake.h"
#include "base/Json.h"
#include "platform/crypto/Crypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <openssl/evp.h>

namespace quillmere::test {

struct Envelope {
    int v = 1;
    QString key, iv, data, tag, signature;
};

class TestConnectionService {
public:
    TestConnectionService() { m_signing = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
    ~TestConnectionService() { EVP_PKEY_free(m_signing); }

    // base64url of the 44-byte DER form.
    QString signingKey() const
    {
        // A raw Ed25519 public key is 32 bytes, so the prefix supplies the other 12 of the 44.
        QByteArray raw(32, '\0');
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(m_signing, reinterpret_cast<unsigned char*>(raw.data()), &length);
        return crypto::base64Url(QByteArray(ManagedOAuthHandshake::ed25519Prefix.toByteArray() + raw));
    }

    QString sign(const Envelope& e) const
    {
        // The signature covers these exact bytes, so the field order and the lack of spaces
        // matter. The message is joined by hand because QJsonObject would sort its keys.
        const QByteArray message = "{\"v\":1,\"key\":\"" + e.key.toUtf8() + "\",\"iv\":\"" + e.iv.toUtf8() + "\",\"data\":\""
            + e.data.toUtf8() + "\",\"tag\":\"" + e.tag.toUtf8() + "\"}";
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 hashes internally, so no digest is named and the message is signed in a single
        // call.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_signing);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return crypto::base64Url(signature);
    }

    // `result` sealed to the handshake's public key from its start address, and signed.
    Envelope seal(const ManagedOAuthHandshake& handshake, const QJsonObject& result) const { return seal(handshake.url(), result); }
    // `result` sealed to the public key of the start address the browser was sent to, and signed.
    Envelope seal(const QUrl& start, const QJsonObject& result) const
    {
        const QString publicKey = QUrlQuery(start).queryItemValue("publicKey");
        // Skips the 12-byte DER prefix to leave the raw key that the agreement takes.
        const QByteArray peer = crypto::fromBase64Url(publicKey)->mid(12);
        const crypto::X25519PrivateKey ephemeral = crypto::X25519PrivateKey::generate();
        const auto shared = ephemeral.agree(peer);
        // The purpose goes into both the key derivation and the authenticated data, so a reader
        // using a different purpose can't open the result.
        const crypto::SecretBytes key = crypto::hkdfSha256(shared->view(), {}, ManagedOAuthHandshake::purpose, 32);
        const QByteArray nonce = crypto::randomBytes(12);
        const QByteArray plain = QJsonDocument(result).toJson(QJsonDocument::Compact);
        QByteArray sealed(plain.size(), '\0');
        QByteArray tag(16, '\0');
        int length = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        const auto* aad = reinterpret_cast<const unsigned char*>(ManagedOAuthHandshake::purpose.data());
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), reinterpret_cast<const unsigned char*>(nonce.data()));
        // With no output buffer, OpenSSL authenticates these bytes without encrypting them; they
        // must come before the plaintext.
        EVP_EncryptUpdate(ctx, nullptr, &length, aad, int(ManagedOAuthHandshake::purpose.size()));
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &length,
                          reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()));
        EVP_EncryptFinal_ex(ctx, nullptr, &length);
        // The tag exists only once encryption has been finalised. GCM adds no padding, which is
        // why the sealed buffer is exactly as long as the plaintext.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
        EVP_CIPHER_CTX_free(ctx);
        Envelope envelope;
        envelope.key = crypto::base64Url(QByteArray(ManagedOAuthHandshake::x25519Prefix.toByteArray() + ephemeral.publicKey()));
        envelope.iv = crypto::base64Url(nonce);
        envelope.data = crypto::base64Url(sealed);
        envelope.tag = crypto::base64Url(tag);
        // Signing comes last because it reads the four fields filled in above.
        envelope.signature = sign(envelope);
        return envelope;
    }

    static QString text(const Envelope& e)
    {
        const QJsonObject object{{"v", e.v}, {"key", e.key}, {"iv", e.iv}, {"data", e.data}, {"tag", e.tag}, {"signature", e.signature}};
        return crypto::base64Url(json::write(object));
    }

    static QString returnAddress(const ManagedOAuthHandshake& handshake, const QString& envelope)
    {
        // The state travels in the query and the envelope in the fragment, after the # sign.
        return "quillmere://oauth/" + rawValue(handshake.platform()) + "?state=" + handshake.state() + "#result=" + envelope;
    }

private:
    EVP_PKEY* m_signing = nullptr;
};

} // namespace quillmere::test
