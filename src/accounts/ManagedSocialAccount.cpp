#include "accounts/ManagedSocialAccount.h"

#include "base/Json.h"
#include "model/SocialPlatform.h"
#include "platform/secrets/SecretStore.h"
#include "providers/ProviderKey.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>

namespace quillmere {

namespace {

std::optional<std::optional<QString>> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

std::optional<ManagedSocialSession> sessionFromJson(const QJsonObject& object)
{
    ManagedSocialSession session;
    const QJsonValue token = object.value(QStringLiteral("accessToken"));
    const QJsonValue expiry = object.value(QStringLiteral("expiresAt"));
    if (!token.isString() || !expiry.isDouble())
        return std::nullopt;
    session.accessToken = token.toString();
    session.expiresAt = expiry.toInteger();
    const auto refresh = optionalText(object, "refreshToken");
    const auto ticket = optionalText(object, "managedTicket");
    if (!refresh || !ticket)
        return std::nullopt;
    session.refreshToken = *refresh;
    session.managedTicket = *ticket;
    const QJsonValue scopes = object.value(QStringLiteral("scopes"));
    if (scopes.isArray()) {
        const auto pieces = json::strings(scopes);
        if (!pieces)
            return std::nullopt;
        session.scopes = pieces->join(QLatin1Char(','));
    } else if (scopes.isString()) {
        session.scopes = scopes.toString();
    } else if (!scopes.isUndefined() && !scopes.isNull()) {
        return std::nullopt;
    }
    return session;
}

} // namespace

std::optional<ManagedSocialSession> ManagedSocialSession::fromJson(const QJsonObject& object)
{
    return sessionFromJson(object);
}

void ManagedSocialSession::validate(const QDateTime& now) const
{
    const auto within = [](const std::optional<QString>& text, qsizetype limit) {
        return !text || text->toUtf8().size() <= limit;
    };
    const qsizetype tokenBytes = accessToken.toUtf8().size();
    if (tokenBytes < 1 || tokenBytes > 24'000 || !within(refreshToken, 12'000) || !within(managedTicket, 12'000)
        || !within(scopes, 5'000) || expiresAt <= now.toMSecsSinceEpoch())
        throw WorkspaceError(QStringLiteral("The platform returned an incomplete connection. Connect again."));
}

std::optional<ManagedSocialAccount> ManagedSocialAccount::fromJson(const QJsonObject& object)
{
    ManagedSocialAccount account;
    const auto session = sessionFromJson(object.value(QStringLiteral("session")).toObject());
    if (!object.value(QStringLiteral("session")).isObject() || !session)
        return std::nullopt;
    account.session = *session;
    for (const char* key : {"id", "name", "username"}) {
        if (!object.value(QLatin1String(key)).isString())
            return std::nullopt;
    }
    account.id = object.value(QStringLiteral("id")).toString();
    account.name = object.value(QStringLiteral("name")).toString();
    account.username = object.value(QStringLiteral("username")).toString();
    const QJsonValue ownApp = object.value(QStringLiteral("ownApp"));
    if (ownApp.isBool())
        account.ownApp = ownApp.toBool();
    else if (!ownApp.isUndefined() && !ownApp.isNull())
        return std::nullopt;
    const QJsonValue pages = object.value(QStringLiteral("linkedInPages"));
    if (pages.isArray()) {
        QList<LinkedInDestination> list;
        for (const QJsonValue& page : pages.toArray()) {
            const QJsonObject map = page.toObject();
            for (const char* key : {"kind", "urn", "memberId", "name"}) {
                if (!map.value(QLatin1String(key)).isString())
                    return std::nullopt;
            }
            list << LinkedInDestination{map.value(QStringLiteral("kind")).toString(),
                                        map.value(QStringLiteral("urn")).toString(),
                                        map.value(QStringLiteral("memberId")).toString(),
                                        map.value(QStringLiteral("name")).toString()};
        }
        account.linkedInPages = list;
    } else if (!pages.isUndefined() && !pages.isNull()) {
        return std::nullopt;
    }
    const auto connectedAt = optionalText(object, "connectedAt");
    if (!connectedAt)
        return std::nullopt;
    account.connectedAt = *connectedAt;
    return account;
}

namespace social_account_keychain {

QCoro::Task<std::optional<ManagedSocialAccount>> savedAccount(SecretStore& store, QString platform)
{
    std::optional<QByteArray> data;
    try {
        data = co_await store.read(QString::fromLatin1(service), platform);
    } catch (const SecretStoreError& error) {
        providers::keyringFailed(error, QStringLiteral("The desktop keyring couldn’t access this social connection (%1)."));
    }
    if (!data)
        co_return std::nullopt;
    const auto object = json::parseObject(*data);
    const auto account = object ? ManagedSocialAccount::fromJson(*object) : std::nullopt;
    if (!account)
        throw WorkspaceError(QStringLiteral("The saved connection couldn’t be read. Configure it again."));
    if (fromRaw<SocialPlatform>(platform) == SocialPlatform::x && account->ownApp != true)
        co_return std::nullopt;
    co_return account;
}

} // namespace social_account_keychain
} // namespace quillmere
