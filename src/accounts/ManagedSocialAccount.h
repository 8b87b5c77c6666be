#pragma once
// A connected social account as the keyring keeps it: its tokens, who it is, and the keyring
// store every connection is read from and written to, one JSON item per platform under one service.
// Nothing here caches: every question reads the keyring again, since the agent server writes the
// same items.

#include "accounts/LinkedInDestination.h"

#include "model/SocialPlatform.h"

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

    // Nothing when a required member is missing or a member has the wrong type; "scopes" may be an
    // array of strings, read joined with ",".
    static std::optional<ManagedSocialSession> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    // Throws "The platform returned an incomplete connection. Connect again." unless the tokens fit
    // their limits and the access token is still good at `now`.
    void validate(const QDateTime& now) const;

    bool operator==(const ManagedSocialSession&) const = default;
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
    QJsonObject toJson() const;
    // The id, a colon and the connection time: tells a connection from a later reconnection.
    QString connectionKey() const { return id + QLatin1Char(':') + connectedAt.value_or(QString()); }

    bool operator==(const ManagedSocialAccount&) const = default;
};

namespace social_account_keychain {

inline constexpr const char* service = "com.dunmarrow.quillmere.native.social";

// The platform's connected account from the keyring, or nothing when none is stored (for "x" only a
// connection made with the writer's own developer app counts). Throws WorkspaceError when the
// keyring refuses or the stored item cannot be read.
QCoro::Task<std::optional<ManagedSocialAccount>> savedAccount(SecretStore& store, QString platform);
QCoro::Task<std::optional<ManagedSocialAccount>> savedAccount(SecretStore& store, SocialPlatform platform);

// The JSON object of item `key`, or nothing when none is stored. Throws the keyring sentence or
// "The saved connection couldn’t be read. Configure it again." when it is not a JSON object.
QCoro::Task<std::optional<QJsonObject>> readItem(SecretStore& store, QString key);
// The account stored under the platform, whatever made it (a managed X item included).
QCoro::Task<std::optional<ManagedSocialAccount>> readAccount(SecretStore& store, SocialPlatform platform);
// Replaces the item's data, or creates it.
QCoro::Task<void> writeItem(SecretStore& store, QString key, QJsonObject value);
// Removing an item that is not there succeeds.
QCoro::Task<void> removeItem(SecretStore& store, QString key);
// Whether the item exists, without reading it; false for every failure.
QCoro::Task<bool> hasItem(SecretStore& store, QString key);
// The key of a platform's developer-app item.
inline QString developerKey(SocialPlatform platform) { return QStringLiteral("developer-") + rawValue(platform); }

} // namespace social_account_keychain
} // namespace quillmere
