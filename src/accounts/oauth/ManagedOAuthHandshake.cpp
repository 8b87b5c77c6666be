/*
 * Builds the start address of one sign-in and opens the sealed result that comes back. The
 * constructor makes a fresh key pair and state, url() sends out the public key and the state, and
 * open() accepts only a return that repeats this state and is sealed to this key, so the same
 * object has to live from url() to open(). open() works inwards: the address, the envelope in its
 * fragment, the signature, the key agreement and decryption, and last the decrypted fields.
 */
#include "accounts/oauth/ManagedOAuthHandshake.h"

#include "accounts/oauth/ReturnAddress.h"
#include "accounts/oauth/SignInValues.h"
#include "base/Json.h"
#include "platform/http/ServiceEndpoints.h"
#include "workspace/WorkspaceError.h"

#include <QJsonObject>

namespace quillmere {

namespace {

const char16_t* const anotherSession = u"This sign-in belongs to another session. Connect again.";
const char16_t* const notVerified = u"The connection return could not be verified. Connect again.";
const char16_t* const badSignature = u"Invalid sign-in signature.";

// Never returns, so the code after a failed check can dereference the optional it has just tested.
[[noreturn]] void fail(const char16_t* sentence)
{
    throw WorkspaceError(QString::fromUtf16(sentence));
}


struct Envelope {
    qint64 version = 0;
    QString key, iv, data, tag, signature;
};

// Reads the envelope's shape only: nothing when "v" is no integer or one of the five texts is
// missing or no string. A version of 2 is still read here and refused later in open().
std::optional<Envelope> envelopeOf(const QJsonObject& object)
{
    Envelope envelope;
    const auto version = oauth::jsonInteger(object.value(QLatin1String("v")));
    if (!version)
        return std::nullopt;
    envelope.version = *version;
    for (auto [name, field] : {std::pair{"key", &envelope.key}, std::pair{"iv", &envelope.iv},
                               std::pair{"data", &envelope.data}, std::pair{"tag", &envelope.tag},
                               std::pair{"signature", &envelope.signature}}) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (!value.isString())
            return std::nullopt;
        *field = value.toString();
    }
    return envelope;
}

} // namespace

// The throw sits inside the initializer of m_key, so X is refused before a key pair is generated.
ManagedOAuthHandshake::ManagedOAuthHandshake(SocialPlatform platform, const QString& signingKey)
    : m_platform(platform)
    , m_key(platform == SocialPlatform::x
                ? throw WorkspaceError(QStringLiteral("Set up your own X developer app in Connections to use X."))
                : crypto::X25519PrivateKey::generate())
{
    m_signing = rawKey(signingKey, ed25519Prefix);
    QByteArray random;
    try {
        random = crypto::randomBytes(32);
    } catch (const crypto::CryptoError&) {
        fail(u"Couldn’t create a secure sign-in request.");
    }
    m_state = rawValue(platform) + QLatin1Char('.') + crypto::base64Url(random);
}

QUrl ManagedOAuthHandshake::base()
{
    QUrl address = ServiceEndpoints::base(ServiceEndpoints::Service::connectionService);
    address.setPath(QStringLiteral("/api/desktop/connect/"));
    return address;
}

QUrl ManagedOAuthHandshake::url() const
{
    QUrl address = base();
    address.setPath(address.path() + QStringLiteral("start"));
    // The key travels with its DER header: 12 bytes and the 32 key bytes make 44, the same layout
    // rawKey() demands of keys it reads.
    const QString publicKey = crypto::base64Url(QByteArray(x25519Prefix.toByteArray() + m_key.publicKey()));
    address.setQuery(QStringLiteral("provider=") + rawValue(m_platform) + QStringLiteral("&state=") + m_state
                         + QStringLiteral("&publicKey=") + publicKey,
                     QUrl::StrictMode);
    return address;
}

QByteArray ManagedOAuthHandshake::decodeBase64Url(const QString& text)
{
    const auto bytes = crypto::fromBase64Url(text);
    if (!bytes)
        fail(u"Invalid sign-in encoding.");
    return *bytes;
}

QByteArray ManagedOAuthHandshake::rawKey(const QString& text, QByteArrayView prefix)
{
    const QByteArray bytes = decodeBase64Url(text);
    // With a 12-byte prefix only 44 bytes pass; 43 or 45 are refused. The prefix test also keeps
    // the key types apart, as the X25519 and Ed25519 headers differ in their ninth byte (6E
    // against 70).
    if (bytes.size() != prefix.size() + 32 || !bytes.startsWith(prefix))
        fail(u"The connection service returned an invalid public key.");
    return bytes.mid(prefix.size());
}

ManagedSocialSession ManagedOAuthHandshake::open(const QString& address, const QDateTime& now) const
{
    // Sizes are checked before anything is parsed.
    if (address.toUtf8().size() >= 100'000)
        fail(anotherSession);
    const auto parts = oauth::splitAddress(address);
    if (!parts || parts->scheme != QLatin1String("quillmere") || !parts->hasAuthority || parts->host != QLatin1String("oauth")
        || parts->port || parts->hasUserInfo || parts->path != QLatin1Char('/') + rawValue(m_platform)
        || !oauth::carriesOnlyState(*parts, m_state))
        fail(anotherSession);
    // Neither optional can be empty here, because carriesOnlyState has already required a query
    // that queryItems can decode. An "error" item counts even without a value.
    if (!oauth::valuesNamed(*oauth::queryItems(*parts->query), u"error").isEmpty())
        fail(u"Sign-in was declined. Your previous connection is unchanged.");

    // An absent fragment and an undecodable one both leave the list empty and end in the same
    // sentence as a missing result. A repeated "result" or one without "=" is refused too. The
    // longest accepted text, 96,000 bytes, decodes to at most 72,000.
    const auto fragment = parts->fragment ? oauth::queryItems(*parts->fragment) : std::nullopt;
    const auto results = fragment ? oauth::valuesNamed(*fragment, u"result") : QList<std::optional<QString>>();
    if (results.size() != 1 || !results.front() || results.front()->toUtf8().size() >= 96'001)
        fail(u"The connection return was incomplete. Connect again.");

    Envelope envelope;
    QByteArray nonce, sealed, tag, peer;
    // The decoding helpers throw sentences of their own; the catch replaces them, so a malformed
    // envelope gives the same sentence whichever field is broken.
    try {
        const auto object = json::parseObject(decodeBase64Url(*results.front()));
        const auto decoded = object ? envelopeOf(*object) : std::nullopt;
        if (!decoded)
            fail(notVerified);
        envelope = *decoded;
        sealed = decodeBase64Url(envelope.data);
        tag = decodeBase64Url(envelope.tag);
        nonce = decodeBase64Url(envelope.iv);
        peer = rawKey(envelope.key, x25519Prefix);
    } catch (const WorkspaceError&) {
        fail(notVerified);
    }
    // AES-GCM is used here with a 12-byte nonce and a 16-byte tag, so other sizes stop before
    // decryption. The version has to be 1 because the signed frame below writes 1 whatever
    // arrived.
    if (envelope.version != 1 || nonce.size() != 12 || tag.size() != 16)
        fail(badSignature);
    QByteArray signature;
    try {
        signature = decodeBase64Url(envelope.signature);
    } catch (const WorkspaceError&) {
        fail(notVerified);
    }
    // The texts exactly as they arrived, in a fixed frame whose version is always 1.
    const QByteArray signedBytes = "{\"v\":1,\"key\":\"" + envelope.key.toUtf8() + "\",\"iv\":\"" + envelope.iv.toUtf8()
        + "\",\"data\":\"" + envelope.data.toUtf8() + "\",\"tag\":\"" + envelope.tag.toUtf8() + "\"}";
    // The four texts go into the frame without JSON escaping; each has passed the strict base64url
    // decoding above, so none can hold a quote or backslash. Re-encoding the decoded bytes instead
    // could change the text that was signed. Verification comes before the key agreement, so an
    // envelope with a bad signature is never decrypted.
    if (!crypto::ed25519Verify(m_signing, signedBytes, signature))
        fail(badSignature);

    const auto shared = m_key.agree(peer);
    if (!shared)
        fail(notVerified);
    // AES-256 takes a 32-byte key. The purpose enters both the derivation and the decryption, so a
    // result sealed under another purpose does not open.
    const crypto::SecretBytes key = crypto::hkdfSha256(shared->view(), {}, purpose, 32);
    const auto plain = crypto::aes256GcmOpen(key.view(), nonce, sealed, tag, purpose);
    const auto result = plain ? json::parseObject(*plain) : std::nullopt;
    if (!result)
        fail(notVerified);
    const QJsonValue provider = result->value(QLatin1String("provider"));
    const QJsonValue state = result->value(QLatin1String("state"));
    const auto expiresAt = oauth::jsonInteger(result->value(QLatin1String("expiresAt")));
    const QJsonValue error = result->value(QLatin1String("error"));
    const QJsonValue sessionValue = result->value(QLatin1String("session"));
    // A missing field and an explicit null both mean absent, while a field of the wrong type makes
    // the whole result unreadable. A session that is present but cannot be read is therefore
    // refused here and not mistaken for an absent one.
    const bool errorReadable = error.isUndefined() || error.isNull() || error.isString();
    const bool sessionAbsent = sessionValue.isUndefined() || sessionValue.isNull();
    const auto session = sessionValue.isObject() ? ManagedSocialSession::fromJson(sessionValue.toObject()) : std::nullopt;
    if (!provider.isString() || !state.isString() || !expiresAt || !errorReadable || (!sessionAbsent && !session))
        fail(notVerified);

    // The expiry is in milliseconds since the epoch and is itself already too late: with an
    // expiresAt of 5000, 4999 passes and 5000 is refused.
    if (provider.toString() != rawValue(m_platform) || state.toString() != m_state || now.toMSecsSinceEpoch() >= *expiresAt)
        fail(u"The sign-in expired or belongs to another session.");
    // Reported only after the platform, state and expiry match, so the sentence belongs to this
    // attempt. An error takes precedence over a session sent with it.
    if (error.isString())
        throw WorkspaceError(error.toString());
    if (!session)
        fail(u"The connection service could not authorize this account.");
    session->validate(now);
    return *session;
}

} // namespace quillmere
