#pragma once
// The cryptography the program uses, over OpenSSL 3's EVP interfaces and nothing written by hand:
// SHA-256, HMAC-SHA256, secure random bytes, base64url without padding (with a strict reader), HKDF-SHA256,
// AES-256-GCM opening, Ed25519 signature checks and X25519 key agreement. Secret material (private
// keys, shared secrets, derived keys) is held in SecretBytes or inside OpenSSL's own key objects and
// wiped when it is dropped; nothing here logs or prints anything.

#include "base/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace quillmere::crypto {

// OpenSSL refused an operation that cannot fail on good input (out of memory, no entropy).
class CryptoError : public Error {
public:
    explicit CryptoError(QString description)
        : Error(std::move(description))
    {
    }
};

// Bytes that must not outlive their use: not copyable, wiped on destruction.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(qsizetype size);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    unsigned char* data() { return m_data.get(); }
    const unsigned char* data() const { return m_data.get(); }
    qsizetype size() const { return m_size; }
    QByteArrayView view() const { return QByteArrayView(m_data.get(), m_size); }

private:
    void wipe();
    std::unique_ptr<unsigned char[]> m_data;
    qsizetype m_size = 0;
};

QByteArray sha256(QByteArrayView data);

// SHA-256 fed piece by piece, for a file hashed as it streams past; one digest per object.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(QByteArrayView data);
    // The 32-byte digest of everything added; the object takes nothing more after it.
    QByteArray finish();

private:
    struct Context;
    Context* m_context;
};

// HMAC-SHA256 (RFC 2104) of `message` under the raw bytes of `key`: 32 bytes.
QByteArray hmacSha256(QByteArrayView key, QByteArrayView message);

// `count` bytes from the system's secure random generator; CryptoError when it reports failure.
QByteArray randomBytes(qsizetype count);

// Base64 with "-" for "+", "_" for "/" and no "=" padding or line breaks.
QString base64Url(QByteArrayView bytes);
// The bytes of a base64url text, refusing the empty text, any character outside A-Z, a-z, 0-9,
// "-" and "_" (padding included) and any text that is not the exact encoding of its bytes (unused
// low bits set). Nothing when refused.
std::optional<QByteArray> fromBase64Url(QStringView text);

// HKDF-SHA256 (RFC 5869) of `length` bytes; an empty salt counts as 32 zero bytes.
SecretBytes hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, int length);

// The plaintext of an AES-256-GCM box: 32-byte key, 12-byte nonce, 16-byte tag. Nothing when the
// sizes are wrong or the box does not authenticate.
std::optional<QByteArray> aes256GcmOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext,
                                        QByteArrayView tag, QByteArrayView additionalData);

// Whether `signature` (64 bytes) is a valid Ed25519 signature (RFC 8032) of `message` by the
// 32-byte raw public key.
bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature);

// An X25519 private key, made anew for one use and kept inside OpenSSL.
class X25519PrivateKey {
public:
    static X25519PrivateKey generate();
    // The key of 32 raw private bytes (RFC 7748), for known-answer checks; nothing when refused.
    static std::optional<X25519PrivateKey> fromPrivateBytes(QByteArrayView bytes);
    ~X25519PrivateKey();
    X25519PrivateKey(X25519PrivateKey&& other) noexcept;
    X25519PrivateKey& operator=(X25519PrivateKey&& other) noexcept;
    X25519PrivateKey(const X25519PrivateKey&) = delete;
    X25519PrivateKey& operator=(const X25519PrivateKey&) = delete;

    // The 32 raw bytes of the public half.
    QByteArray publicKey() const;
    // The 32-byte shared secret with a peer's 32-byte raw public key; nothing when the key is not
    // usable (wrong size, or a point that gives the all-zero secret).
    std::optional<SecretBytes> agree(QByteArrayView peerPublicKey) const;

private:
    struct Key;
    explicit X25519PrivateKey(Key* key);
    Key* m_key = nullptr;
};

} // namespace quillmere::crypto
