/*
 * Wraps OpenSSL's hashing, key derivation, decryption, signature and key agreement calls in Qt
 * types, with owners that free the library's handles and wipe secret buffers. Two kinds of failure
 * are kept apart. Decoding, decryption, signature checks and key agreement answer malformed or
 * unverified input with an empty optional or false, while a failing primitive such as a hash or
 * the random generator throws CryptoError through failed(). Derived keys and shared secrets travel
 * in SecretBytes, which is moved and wiped on destruction.
 */
#include "platform/crypto/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>

namespace quillmere::crypto {

namespace {

const unsigned char* bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

// Being noreturn matters: callers use a handle right after the check that calls this, without a
// second test.
[[noreturn]] void failed()
{
    throw CryptoError(QStringLiteral("This computer’s cryptography library failed."));
}

// Creation can fail and leave ctx null, so users test it before the first call. OpenSSL's free
// functions accept null, so the destructors of this and the next three owners need no test.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

struct PkeyContext {
    EVP_PKEY_CTX* ctx = nullptr;
    ~PkeyContext() { EVP_PKEY_CTX_free(ctx); }
};

struct Pkey {
    EVP_PKEY* key = nullptr;
    ~Pkey() { EVP_PKEY_free(key); }
};

} // namespace

// The trailing parentheses zero the buffer. A size of 0 still allocates one byte, so the pointer
// is not null even for an empty secret, such as the plaintext buffer of an empty ciphertext.
SecretBytes::SecretBytes(qsizetype size)
    : m_data(new unsigned char[size > 0 ? size : 1]())
    , m_size(size)
{
}

SecretBytes::~SecretBytes()
{
    wipe();
}

// The source is left with no buffer and size 0, so its destructor has nothing to wipe and the
// secret has one owner.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(std::move(other.m_data))
    , m_size(other.m_size)
{
    other.m_size = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        // The old secret must be wiped before its buffer is replaced, because the assignment below
        // frees the memory without clearing it.
        wipe();
        m_data = std::move(other.m_data);
        m_size = other.m_size;
        other.m_size = 0;
    }
    return *this;
}

// Uses OPENSSL_cleanse because a compiler may drop a plain memset on memory that is about to be
// freed. The buffer is released as well, so a second call does nothing.
void SecretBytes::wipe()
{
    if (m_data && m_size > 0)
        OPENSSL_cleanse(m_data.get(), size_t(m_size));
    m_data.reset();
    m_size = 0;
}

QByteArray sha256(QByteArrayView data)
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char*>(digest.data()), &length,
                   EVP_sha256(), nullptr) != 1
        || length != 32)
        failed();
    return digest;
}

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

// A constructor that throws does not get its destructor run, so the context is deleted by hand
// before failed().
Sha256::Sha256()
    : m_context(new Context)
{
    if (!m_context->ctx || EVP_DigestInit_ex(m_context->ctx, EVP_sha256(), nullptr) != 1) {
        delete m_context;
        failed();
    }
}

Sha256::~Sha256() { delete m_context; }

// Pieces are hashed as one stream: adding "ab" and then "c" gives the digest of "abc".
void Sha256::add(QByteArrayView data)
{
    if (EVP_DigestUpdate(m_context->ctx, data.data(), size_t(data.size())) != 1)
        failed();
}

// Ends the hash. OpenSSL needs a new init before the context can take more data, and none happens
// here, so call this once, after the last add().
QByteArray Sha256::finish()
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->ctx, reinterpret_cast<unsigned char*>(digest.data()), &length) != 1 || length != 32)
        failed();
    return digest;
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView message)
{
    QByteArray mac(32, Qt::Uninitialized);
    size_t length = 0;
    // The one-shot call returns null on failure; the length check confirms that the whole
    // uninitialized buffer was filled.
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.data(), size_t(key.size()),
                  reinterpret_cast<const unsigned char*>(message.data()), size_t(message.size()),
                  reinterpret_cast<unsigned char*>(mac.data()), size_t(mac.size()), &length)
            == nullptr
        || length != 32)
        failed();
    return mac;
}

QByteArray randomBytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    // RAND_bytes takes an int, so the size is tested before the cast could cut it short. On
    // failure this throws, and the uninitialized buffer is not handed out.
    if (count > INT_MAX || RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1)
        failed();
    return out;
}

// Uses - and _ in place of + and / and drops the padding: the single byte 0xFF becomes "_w".
QString base64Url(QByteArrayView bytes)
{
    return QString::fromLatin1(
        bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The strict reverse of base64Url, except that empty text is refused, so the encoding of zero
// bytes does not decode.
std::optional<QByteArray> fromBase64Url(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Padding, whitespace and characters outside ASCII are refused here, which also makes the
    // Latin-1 conversion below lossless.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!allowed)
            return std::nullopt;
    }
    const QByteArray latin = text.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(
        latin, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Only the exact encoding of the bytes counts: a lone trailing character or set unused bits
    // would name the same bytes in another spelling.
    if (base64Url(*decoded) != text)
        return std::nullopt;
    return *decoded;
}

// Derives length bytes with HKDF. SHA-256 allows at most 255 blocks of 32 bytes, so a length above
// 8160 makes the derivation fail and this throws.
SecretBytes hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, int length)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        failed();
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can go at once, before any
    // path that throws.
    EVP_KDF_free(kdf);
    if (!ctx)
        failed();
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker. The entries only point at the caller's
    // data and the local digest name, so these must stay alive until the derivation is done.
    OSSL_PARAM params[5];
    int n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(inputKey.data()),
                                                    size_t(inputKey.size()));
    // HMAC pads a short key with zeros, so no salt and 32 zero bytes give the same key.
    if (!salt.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()),
                                                        size_t(salt.size()));
    if (!info.isEmpty())
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                                        size_t(info.size()));
    params[n] = OSSL_PARAM_construct_end();
    SecretBytes out(length);
    const int result = EVP_KDF_derive(ctx, out.data(), size_t(length), params);
    // Freed before the result is looked at, so the throwing path does not leak it.
    EVP_KDF_CTX_free(ctx);
    if (result != 1)
        failed();
    return out;
}

// Decrypts and authenticates in one go. A wrong size, key, nonce, tag or additional data gives an
// empty optional; an empty ciphertext with a valid tag gives an engaged optional holding zero
// bytes.
std::optional<QByteArray> aes256GcmOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertext,
                                        QByteArrayView tag, QByteArrayView additionalData)
{
    if (key.size() != 32 || nonce.size() != 12 || tag.size() != 16 || ciphertext.size() > INT_MAX
        || additionalData.size() > INT_MAX)
        return std::nullopt;
    CipherContext cipher;
    if (!cipher.ctx)
        failed();
    SecretBytes plain(ciphertext.size());
    int length = 0;
    int total = 0;
    // The order counts: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce loaded, since the nonce is read at the length set before.
    if (EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1
        || EVP_DecryptInit_ex(cipher.ctx, nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        failed();
    // A null output marks the data as authenticated but not decrypted. It has to go in before the
    // ciphertext.
    if (!additionalData.isEmpty()
        && EVP_DecryptUpdate(cipher.ctx, nullptr, &length, bytes(additionalData), int(additionalData.size())) != 1)
        return std::nullopt;
    if (!ciphertext.isEmpty()) {
        if (EVP_DecryptUpdate(cipher.ctx, plain.data(), &length, bytes(ciphertext), int(ciphertext.size())) != 1)
            return std::nullopt;
        total = length;
    }
    // The expected tag must be set before the final call, which compares it. OpenSSL only reads it
    // here; the cast is there because the control call takes a non-const pointer.
    if (EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.data())) != 1)
        return std::nullopt;
    // The plaintext is already in the buffer but unproven until this succeeds. On a mismatch it is
    // not returned, and the SecretBytes destructor wipes it.
    if (EVP_DecryptFinal_ex(cipher.ctx, plain.data() + total, &length) != 1)
        return std::nullopt;
    total += length;
    // The plaintext is what the caller asked for; only the working buffer is wiped here.
    return QByteArray(reinterpret_cast<const char*>(plain.data()), total);
}

bool ed25519Verify(QByteArrayView publicKey, QByteArrayView message, QByteArrayView signature)
{
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    Pkey key;
    key.key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), 32);
    if (!key.key)
        return false;
    DigestContext digest;
    if (!digest.ctx)
        failed();
    // No digest is named because Ed25519 does its own hashing, which is also why the message goes
    // through the one-shot verify call and not in pieces.
    if (EVP_DigestVerifyInit(digest.ctx, nullptr, nullptr, nullptr, key.key) != 1)
        return false;
    // The call can return 0 or a negative value on failure, so only exactly 1 counts as valid.
    return EVP_DigestVerify(digest.ctx, bytes(signature), 64, bytes(message), size_t(message.size())) == 1;
}

struct X25519PrivateKey::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

X25519PrivateKey::X25519PrivateKey(Key* key)
    : m_key(key)
{
}

X25519PrivateKey X25519PrivateKey::generate()
{
    auto* key = new Key;
    key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    // The Key is not yet owned by an X25519PrivateKey, so it has to be deleted here before
    // throwing.
    if (!key->pkey) {
        delete key;
        failed();
    }
    return X25519PrivateKey(key);
}

std::optional<X25519PrivateKey> X25519PrivateKey::fromPrivateBytes(QByteArrayView raw)
{
    if (raw.size() != 32)
        return std::nullopt;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(raw), 32);
    if (!pkey)
        return std::nullopt;
    auto* key = new Key;
    key->pkey = pkey;
    return X25519PrivateKey(key);
}

X25519PrivateKey::~X25519PrivateKey()
{
    delete m_key;
}

// The moved-from object keeps a null key: publicKey() then throws and agree() returns an empty
// optional.
X25519PrivateKey::X25519PrivateKey(X25519PrivateKey&& other) noexcept
    : m_key(other.m_key)
{
    other.m_key = nullptr;
}

X25519PrivateKey& X25519PrivateKey::operator=(X25519PrivateKey&& other) noexcept
{
    if (this != &other) {
        // The key held so far is freed first; the self-assignment test keeps this from deleting
        // the key about to be taken.
        delete m_key;
        m_key = other.m_key;
        other.m_key = nullptr;
    }
    return *this;
}

QByteArray X25519PrivateKey::publicKey() const
{
    QByteArray out(32, Qt::Uninitialized);
    size_t length = 32;
    if (!m_key
        || EVP_PKEY_get_raw_public_key(m_key->pkey, reinterpret_cast<unsigned char*>(out.data()), &length) != 1
        || length != 32)
        failed();
    return out;
}

// Both sides reach the same 32 bytes, each from its own private key and the other's public key. A
// peer key of the wrong size or one OpenSSL rejects gives an empty optional.
std::optional<SecretBytes> X25519PrivateKey::agree(QByteArrayView peerPublicKey) const
{
    if (!m_key || peerPublicKey.size() != 32)
        return std::nullopt;
    Pkey peer;
    peer.key = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(peerPublicKey), 32);
    if (!peer.key)
        return std::nullopt;
    PkeyContext derive;
    derive.ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, m_key->pkey, nullptr);
    if (!derive.ctx)
        failed();
    // Goes in as the room in the buffer and comes back as the number of bytes written, hence the
    // check against 32 afterwards.
    size_t length = 32;
    SecretBytes secret(32);
    // OpenSSL refuses a peer point that would give the all-zero secret.
    if (EVP_PKEY_derive_init(derive.ctx) != 1 || EVP_PKEY_derive_set_peer(derive.ctx, peer.key) != 1
        || EVP_PKEY_derive(derive.ctx, secret.data(), &length) != 1 || length != 32)
        return std::nullopt;
    return secret;
}

} // namespace quillmere::crypto
