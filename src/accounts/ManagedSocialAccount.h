#pragma once
// A connected social account as the keyring keeps it.

#include "accounts/LinkedInDestination.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere {

class SecretStore;

struct ManagedSocialSession {
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> managedTicket;
    qint64 expiresAt = 0; // milliseconds since 1970
    std::optional<QString> scopes;

    // Nothing when a required member is missing or a member has the wrong type ("scopes" may be a
    // string or an array of strings, joined with ",").
    static std::optional<ManagedSocialSession> fromJson(const QJsonObject& object);
    // Throws WorkspaceError "The platform returned an incomplete connection. Connect again." unless
    // the access token has 1 to 24,000 UTF-8 bytes, the refresh token and ticket at most 12,000,
    // the scopes at most 5,000, and the expiry lies strictly after `now`.
    void validate(const QDateTime& now) const;
};

struct ManagedSocialAccount {
    ManagedSocialSession session;
    QString id;
    QString name;
    QString username;
    std::optional<bool> ownApp;
    std::optional<QList<LinkedInDestination>> linkedInPages;
    std::optional<QString> connectedAt;

    // Nothing when a required member is missing or has the wrong type.
    static std::optional<ManagedSocialAccount> fromJson(const QJsonObject& object);
};

namespace social_account_keychain {

inline constexpr const char* service = "com.dunmarrow.quillmere.native.social";

// The platform's connected account from the keyring, or nothing when none is stored (for "x" only a
// connection made with the writer's own developer app counts). Throws WorkspaceError when the
// keyring refuses or the stored item cannot be read.
QCoro::Task<std::optional<ManagedSocialAccount>> savedAccount(SecretStore& store, QString platform);

} // namespace social_account_keychain
} // namespace quillmere
