/*
 * Turns connected social accounts into JSON and back, and moves that JSON through the SecretStore
 * under one service name. A read passes through three stages: readItem gets an object from the
 * stored bytes, readAccount a typed account from the object, and savedAccount hides X accounts not
 * made with the writer's own app. The fromJson methods report bad data as an empty optional, which
 * readAccount turns into a WorkspaceError, so callers can tell a damaged item from an absent one.
 * No state is kept between calls.
 */
#include "accounts/ManagedSocialAccount.h"

#include "base/Json.h"
#include "model/SocialPlatform.h"
#include "platform/secrets/SecretStore.h"
#include "providers/ProviderKey.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>

#include <limits>

namespace quillmere {

namespace {

// The two layers carry three answers. An empty outer optional means the wrong type, an empty inner
// one means absent or null, and otherwise the text is inside. A missing key gives an empty inner
// value, the number 5 gives an empty outer one, and "" gives a present, empty string.
std::optional<std::optional<QString>> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

const QString keyringSentence = QStringLiteral("The desktop keyring couldn’t access this social connection (%1).");
const QString unreadableSentence = QStringLiteral("The saved connection couldn’t be read. Configure it again.");

} // namespace

// Checks types only. Size limits and expiry are left to validate, so an expired session still
// reads from the keyring.
std::optional<ManagedSocialSession> ManagedSocialSession::fromJson(const QJsonObject& object)
{
    ManagedSocialSession session;
    const QJsonValue token = object.value(QStringLiteral("accessToken"));
    const QJsonValue expiry = object.value(QStringLiteral("expiresAt"));
    if (!token.isString() || !expiry.isDouble())
        return std::nullopt;
    session.accessToken = token.toString();
    // An integer: a fraction or a number past 64 bits does not read.
    constexpr qint64 notInteger = std::numeric_limits<qint64>::min();
    session.expiresAt = expiry.toInteger(notInteger);
    if (session.expiresAt == notInteger)
        return std::nullopt;
    const auto refresh = optionalText(object, "refreshToken");
    const auto ticket = optionalText(object, "managedTicket");
    // Tests the outer layer only: a missing refresh token or ticket passes, while a number in its
    // place refuses the whole session.
    if (!refresh || !ticket)
        return std::nullopt;
    session.refreshToken = *refresh;
    session.managedTicket = *ticket;
    const QJsonValue scopes = object.value(QStringLiteral("scopes"));
    if (scopes.isArray()) {
        const auto pieces = json::strings(scopes);
        if (!pieces)
            return std::nullopt;
        // ["a", "b"] becomes "a,b". toJson writes that string, so the next read takes the string
        // branch below.
        session.scopes = pieces->join(QLatin1Char(','));
    } else if (scopes.isString()) {
        session.scopes = scopes.toString();
    } else if (!scopes.isUndefined() && !scopes.isNull()) {
        return std::nullopt;
    }
    return session;
}

QJsonObject ManagedSocialSession::toJson() const
{
    QJsonObject object{{QStringLiteral("accessToken"), accessToken}, {QStringLiteral("expiresAt"), expiresAt}};
    if (refreshToken)
        object.insert(QStringLiteral("refreshToken"), *refreshToken);
    if (managedTicket)
        object.insert(QStringLiteral("managedTicket"), *managedTicket);
    if (scopes)
        object.insert(QStringLiteral("scopes"), *scopes);
    return object;
}

void ManagedSocialSession::validate(const QDateTime& now) const
{
    const auto bytes = [](const QString& text) { return text.toUtf8().size(); };
    // Limits count UTF-8 bytes, not QChars: "é" counts as 2. Exactly 24,000 bytes still fits. Only
    // the access token must be non-empty; a refresh token, ticket or scopes may be absent or
    // empty.
    const bool fits = !accessToken.isEmpty() && bytes(accessToken) <= 24'000
        && (!refreshToken || bytes(*refreshToken) <= 12'000) && (!managedTicket || bytes(*managedTicket) <= 12'000)
        && (!scopes || bytes(*scopes) <= 5'000);
    // Expiry at the current millisecond already counts as expired: with now at 1000, 1000 throws
    // and 1001 passes.
    if (!fits || expiresAt <= now.toMSecsSinceEpoch())
        throw WorkspaceError(QStringLiteral("The platform returned an incomplete connection. Connect again."));
}

std::optional<ManagedSocialAccount> ManagedSocialAccount::fromJson(const QJsonObject& object)
{
    ManagedSocialAccount account;
    const auto session = ManagedSocialSession::fromJson(object.value(QStringLiteral("session")).toObject());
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
    // Three states: a missing flag stays empty, and the tests against true elsewhere then treat
    // the account as not made with the writer's own app.
    const QJsonValue ownApp = object.value(QStringLiteral("ownApp"));
    if (ownApp.isBool())
        account.ownApp = ownApp.toBool();
    else if (!ownApp.isUndefined() && !ownApp.isNull())
        return std::nullopt;
    const QJsonValue pages = object.value(QStringLiteral("linkedInPages"));
    // An empty array is kept as a present, empty list, which toJson writes out again; a missing
    // key stays absent.
    if (pages.isArray()) {
        QList<LinkedInDestination> list;
        for (const QJsonValue& page : pages.toArray()) {
            // An entry that is no object becomes an empty map and fails on "kind". One bad page
            // refuses the whole account rather than being dropped.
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

QJsonObject ManagedSocialAccount::toJson() const
{
    QJsonObject object{{QStringLiteral("session"), session.toJson()},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("username"), username}};
    if (ownApp)
        object.insert(QStringLiteral("ownApp"), *ownApp);
    if (linkedInPages) {
        QJsonArray pages;
        // For the item to read back, fields() has to supply the four string members fromJson asks
        // for.
        for (const LinkedInDestination& page : *linkedInPages)
            pages.append(page.fields());
        object.insert(QStringLiteral("linkedInPages"), pages);
    }
    if (connectedAt)
        object.insert(QStringLiteral("connectedAt"), *connectedAt);
    return object;
}

namespace social_account_keychain {

// The key is taken by value so that it lives in the coroutine frame across the wait; the store is
// only referenced and must outlive the task.
QCoro::Task<std::optional<QJsonObject>> readItem(SecretStore& store, QString key)
{
    std::optional<QByteArray> data;
    try {
        data = co_await store.read(QString::fromLatin1(service), key);
    } catch (const SecretStoreError& error) {
        // This call has to throw: if it returned, data would still be empty and the failure would
        // look like an item that was never stored.
        providers::keyringFailed(error, keyringSentence);
    }
    if (!data)
        co_return std::nullopt;
    const auto object = json::parseObject(*data);
    if (!object)
        throw WorkspaceError(unreadableSentence);
    co_return object;
}

QCoro::Task<std::optional<ManagedSocialAccount>> readAccount(SecretStore& store, SocialPlatform platform)
{
    const std::optional<QJsonObject> object = co_await readItem(store, rawValue(platform));
    if (!object)
        co_return std::nullopt;
    const auto account = ManagedSocialAccount::fromJson(*object);
    if (!account)
        throw WorkspaceError(unreadableSentence);
    co_return account;
}

// An X account whose ownApp is missing is hidden too, since an empty optional differs from true.
// The stored item stays in place.
QCoro::Task<std::optional<ManagedSocialAccount>> savedAccount(SecretStore& store, SocialPlatform platform)
{
    std::optional<ManagedSocialAccount> account = co_await readAccount(store, platform);
    // X connections count only when made with the writer's own developer app.
    if (account && platform == SocialPlatform::x && account->ownApp != true)
        co_return std::nullopt;
    co_return account;
}

QCoro::Task<std::optional<ManagedSocialAccount>> savedAccount(SecretStore& store, QString platform)
{
    const std::optional<SocialPlatform> known = fromRaw<SocialPlatform>(platform);
    if (!known)
        co_return std::nullopt;
    co_return co_await savedAccount(store, *known);
}

QCoro::Task<void> writeItem(SecretStore& store, QString key, QJsonObject value)
{
    try {
        co_await store.write(QString::fromLatin1(service), key, json::write(value));
    } catch (const SecretStoreError& error) {
        providers::keyringFailed(error, keyringSentence);
    }
}

QCoro::Task<void> removeItem(SecretStore& store, QString key)
{
    try {
        co_await store.remove(QString::fromLatin1(service), key);
    } catch (const SecretStoreError& error) {
        providers::keyringFailed(error, keyringSentence);
    }
}

// True does not promise a readable item: the data is not parsed, so readAccount may still throw
// for the same key.
QCoro::Task<bool> hasItem(SecretStore& store, QString key)
{
    try {
        co_return co_await store.isStored(QString::fromLatin1(service), key);
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace social_account_keychain
} // namespace quillmere
