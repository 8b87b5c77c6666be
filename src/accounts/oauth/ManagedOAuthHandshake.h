#pragma once
// The managed sign-in through the connection service, for LinkedIn, Instagram, Reddit and TikTok
// accounts without a developer app of the writer's own. One handshake holds the secrets of one
// attempt (its state and a fresh X25519 key), builds the start address that is opened in the
// browser, and opens the result the service sends back on the app's scheme: an envelope sealed to
// the attempt's key (X25519, HKDF-SHA256, AES-256-GCM) and signed with the service's Ed25519 key,
// which the build names (ServiceEndpoints::connectionSigningKey) and nothing the service says can
// change. Every check runs on the address exactly as it arrived; nothing here is stored or logged.

#include "accounts/ManagedSocialAccount.h"
#include "model/SocialPlatform.h"
#include "platform/crypto/Crypto.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QUrl>

namespace quillmere {

class ManagedOAuthHandshake {
public:
    // Used as the HKDF info and as the AES-GCM additional data.
    static constexpr QByteArrayView purpose{"quillmere-desktop-result-v1"};
    // The DER SubjectPublicKeyInfo headers of X25519 and Ed25519 keys, before their 32 bytes.
    static constexpr QByteArrayView x25519Prefix{"\x30\x2A\x30\x05\x06\x03\x2B\x65\x6E\x03\x21\x00", 12};
    static constexpr QByteArrayView ed25519Prefix{"\x30\x2A\x30\x05\x06\x03\x2B\x65\x70\x03\x21\x00", 12};

    // `signingKey` is base64url of the service's 44-byte Ed25519 key. Throws "Set up your own X
    // developer app in Connections to use X." for X, "Invalid sign-in encoding.", "The connection
    // service returned an invalid public key." or "Couldn’t create a secure sign-in request.".
    ManagedOAuthHandshake(SocialPlatform platform, const QString& signingKey);

    // The connection service's address with the path "/api/desktop/connect/".
    static QUrl base();

    SocialPlatform platform() const { return m_platform; }
    const QString& state() const { return m_state; }
    // The start address: base + "start" with "provider", "state" and "publicKey", in this order.
    QUrl url() const;
    // The session of the address the browser came back to, at `now`; throws one WorkspaceError
    // sentence per cause, or the service's own sentence when it reports a failed sign-in.
    ManagedSocialSession open(const QString& address, const QDateTime& now) const;

    // The 32 key bytes after `prefix` in a base64url text of exactly prefix + 32 bytes.
    static QByteArray rawKey(const QString& text, QByteArrayView prefix);
    // Strict base64url; throws "Invalid sign-in encoding.".
    static QByteArray decodeBase64Url(const QString& text);

private:
    SocialPlatform m_platform;
    QString m_state;
    crypto::X25519PrivateKey m_key;
    QByteArray m_signing;
};

} // namespace quillmere
