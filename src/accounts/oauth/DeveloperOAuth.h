#pragma once
// Signing in with the writer's own developer app: the app's stored settings and their rules, what
// each platform needs of such an app (a client secret, the loopback or app-scheme redirect and the
// redirect address to register), and one sign-in attempt: its state and PKCE verifier, the
// authorization address to open, the strict check of the address the browser comes back to, and
// the exchange of the code for tokens (with Instagram's long-lived token). The token request and
// the reading of its answer also serve the refresh of an own-app connection. Every request goes
// through the platform's client over SocialTransport; the settings, client secret included, live
// only in the keyring.

#include "accounts/ManagedSocialAccount.h"
#include "base/WallClock.h"
#include "model/SocialPlatform.h"
#include "social/SocialTransport.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace quillmere {

class SecretStore;

struct DeveloperOAuthConfiguration {
    QString clientID;
    // Empty where the platform needs none.
    QString clientSecret;
    // LinkedIn only: also ask for the company Page scopes.
    bool linkedInPages = false;

    bool operator==(const DeveloperOAuthConfiguration&) const = default;

    // Throws WorkspaceError "Enter the developer app’s client ID and required secret." unless the
    // client ID has 1 to 300 UTF-8 bytes, the secret at most 4,096, neither holds a control or
    // format character, and a platform that needs a secret has one. Nothing is trimmed here.
    void validate(SocialPlatform platform) const;

    // All three members, always; reading requires all three with their types.
    QJsonObject toJson() const;
    static std::optional<DeveloperOAuthConfiguration> fromJson(const QJsonObject& object);
};

// LinkedIn, Instagram and TikTok apps need their client secret.
bool needsClientSecret(SocialPlatform platform);
// X, Reddit and TikTok return to the loopback listener; LinkedIn and Instagram to the app's scheme
// through the product site's relay page.
bool usesLoopback(SocialPlatform platform);
// The redirect address to register with the platform: "http://127.0.0.1:43821/oauth/" + the
// platform key for the loopback platforms, the relay page "/desktop-connect/" of the product site
// for LinkedIn and Instagram.
QUrl developerCallback(SocialPlatform platform);

namespace developer_app_keyring {

// The saved settings under "developer-" + the platform key, or nothing. Throws "The saved connection couldn’t be read. Configure it
// again." for an unreadable item and a keyring sentence when the keyring refuses or is missing.
QCoro::Task<std::optional<DeveloperOAuthConfiguration>> read(SecretStore& store, SocialPlatform platform);
// Stores the settings in the keyring (and nowhere else); throws a keyring sentence when it refuses.
QCoro::Task<void> write(SecretStore& store, SocialPlatform platform, DeveloperOAuthConfiguration configuration);

} // namespace developer_app_keyring

class DeveloperOAuth {
public:
    // Validates the configuration for the platform, then draws a new state and verifier.
    DeveloperOAuth(SocialPlatform platform, DeveloperOAuthConfiguration configuration);

    SocialPlatform platform() const { return m_platform; }
    const DeveloperOAuthConfiguration& configuration() const { return m_configuration; }
    const QString& state() const { return m_state; }
    const QString& verifier() const { return m_verifier; }

    // The authorization address to open in the browser.
    QUrl url() const;
    // The authorization code of the address the browser came back to (taken exactly as it arrived).
    // Throws "The sign-in return belongs to another session.", "Unexpected sign-in return address."
    // or "The provider didn’t return a valid authorization code."; SignInCancelled when the
    // return carries "error".
    QString callbackCode(const QString& address) const;
    // callbackCode, the token request, and for Instagram the long-lived token.
    QCoro::Task<ManagedSocialSession> exchange(QString address, SocialTransport transport,
                                               std::shared_ptr<const WallClock> clock = systemWallClock()) const;

    // Posts `fields` to the platform's token endpoint with the platform's client authentication
    // and reads the answer with parseToken.
    static QCoro::Task<ManagedSocialSession> token(SocialPlatform platform, DeveloperOAuthConfiguration configuration,
                                                   QMap<QString, QString> fields, std::optional<ManagedSocialSession> old,
                                                   SocialTransport transport,
                                                   std::shared_ptr<const WallClock> clock = systemWallClock());
    // The session of a token answer at `now`; what the answer lacks (refresh token, scopes) is
    // taken from `old`. Throws "The platform did not authorize the developer app.", "The platform
    // returned an invalid token lifetime." or the session's own check.
    static ManagedSocialSession parseToken(const QJsonObject& answer, const std::optional<ManagedSocialSession>& old,
                                           const QDateTime& now);

private:
    SocialPlatform m_platform;
    DeveloperOAuthConfiguration m_configuration;
    QString m_state;
    QString m_verifier;
};

} // namespace quillmere
