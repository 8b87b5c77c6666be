/*
 * Turns a platform's identity answer into a connected account, and checks a saved account against
 * a fresh answer. verifyIdentity refuses what it can tell locally, then goes through identify,
 * which sends the platform's request and hands the JSON to identityFromAnswer. That last step does
 * no I/O, so the rules for ids, names and account types are the same for a new connection and a
 * later check. Failures leave as exceptions, which pass through the awaiting coroutines to the
 * caller.
 */
#include "accounts/AccountIdentity.h"

#include "accounts/oauth/SignInValues.h"
#include "base/UnicodeText.h"
#include "model/PlatformName.h"
#include "social/instagram/InstagramClient.h"
#include "social/linkedin/LinkedInClient.h"
#include "social/reddit/RedditClient.h"
#include "social/tiktok/TikTokClient.h"
#include "social/x/XClient.h"
#include "workspace/WorkspaceError.h"

#include <QRegularExpression>

#include <cmath>

namespace quillmere::accounts {

namespace {

// A missing member or one of another type becomes an empty object, so look-ups can be nested
// without checks; a malformed answer then fails later, for want of an id.
QJsonObject objectMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isObject() ? value.toObject() : QJsonObject();
}

// Keeps an absent or non-text member apart from an empty text: value_or falls back only for the
// first, so a username of "" stays empty even when a name is present.
std::optional<QString> textMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

ManagedSocialAccount identityFromAnswer(SocialPlatform platform, const QJsonObject& answer, ManagedSocialSession session)
{
    QJsonObject subject = answer;
    const char* idKey = "id";
    switch (platform) {
    case SocialPlatform::x:
        subject = objectMember(answer, "data");
        break;
    case SocialPlatform::linkedin:
        idKey = "sub";
        break;
    case SocialPlatform::instagram:
        // The key's presence decides, not its value: with both keys in the answer, user_id is the
        // one read.
        if (answer.contains(QStringLiteral("user_id")))
            idKey = "user_id";
        break;
    case SocialPlatform::reddit:
        break;
    case SocialPlatform::tiktok:
        subject = objectMember(objectMember(answer, "data"), "user");
        idKey = "open_id";
        break;
    }
    const QJsonValue idValue = subject.value(QLatin1String(idKey));
    QString id;
    if (idValue.isString()) {
        id = idValue.toString();
    } else if (idValue.isDouble()) {
        // A number is taken only as a whole number below 2^53, where a double still holds every
        // integer exactly: 1.5, 1e30 or 2^53 + 1 would otherwise be stored as an id the platform
        // never sent.
        constexpr double exactLimit = 9007199254740992.0;
        const double number = idValue.toDouble();
        // The range test must come before the cast, since converting a double outside qint64's
        // range is undefined. 42.0 becomes "42"; 1.5 leaves the id empty and is refused below.
        if (number == std::trunc(number) && std::fabs(number) < exactLimit)
            id = QString::number(qint64(number));
    }
    // The id goes into author names and addresses: letters, digits and a few separators only.
    static const QRegularExpression shape(QStringLiteral("\\A[A-Za-z0-9_.:-]+\\z"));
    // A missing id, or one that is neither text nor number, arrives here empty. \z, unlike $, also
    // rejects a trailing newline.
    if (id.isEmpty() || id.toUtf8().size() > 300 || !shape.match(id).hasMatch())
        throw WorkspaceError(QStringLiteral("The platform did not identify this account."));
    if (platform == SocialPlatform::instagram && !subject.isEmpty()) {
        static const QStringList accepted{QStringLiteral("BUSINESS"), QStringLiteral("CREATOR"),
                                          QStringLiteral("MEDIA_CREATOR")};
        const auto type = textMember(subject, "account_type");
        // An answer without a textual account_type passes; only a stated type outside the list,
        // such as "PERSONAL", is refused.
        if (type && !accepted.contains(*type))
            throw WorkspaceError(QStringLiteral("Instagram publishing requires a Business or Creator account."));
    }
    const QString username = textMember(subject, "username").value_or(textMember(subject, "name").value_or(QString()));
    const QString name = textMember(subject, "display_name")
                             .value_or(textMember(subject, "name")
                                           .value_or(textMember(subject, "username").value_or(QStringLiteral("Connected account"))));
    ManagedSocialAccount account;
    account.session = std::move(session);
    account.id = id;
    account.name = unicodeText::leadingCharacters(name, 300);
    account.username = unicodeText::leadingCharacters(username, 300);
    return account;
}

QCoro::Task<ManagedSocialAccount> identify(SocialTransport transport, SocialPlatform platform,
                                           ManagedSocialSession session, std::chrono::seconds timeout)
{
    // Copied out first because the session itself is moved into the account after the request.
    const QString token = session.accessToken;
    QJsonObject answer;
    switch (platform) {
    case SocialPlatform::x:
        // The temporary client lives until the end of the full expression, so it outlasts the
        // suspension at co_await.
        answer = co_await social::XClient(transport).identity(token, timeout);
        break;
    case SocialPlatform::linkedin:
        answer = co_await social::LinkedInClient(transport).identity(token, timeout);
        break;
    case SocialPlatform::instagram:
        answer = co_await social::InstagramClient(transport).identity(token, timeout);
        break;
    case SocialPlatform::reddit:
        answer = co_await social::RedditClient(transport).identity(token, timeout);
        break;
    case SocialPlatform::tiktok:
        answer = co_await social::TikTokClient(transport).identity(token, timeout);
        break;
    }
    co_return identityFromAnswer(platform, answer, std::move(session));
}

QCoro::Task<SocialProfile> verifyIdentity(SocialTransport transport, std::shared_ptr<const WallClock> clock,
                                          SocialPlatform platform, ManagedSocialAccount account,
                                          CancellationToken cancellation)
{
    const QString display = platformName(rawValue(platform));
    if (platform == SocialPlatform::x && account.ownApp != true)
        throw WorkspaceError(QStringLiteral("Set up your own X developer app in Connections to use X."));
    // A session expiring at this very millisecond already counts as expired.
    if (account.session.expiresAt <= clock->now().toMSecsSinceEpoch())
        throw WorkspaceError(QStringLiteral("This session has expired. Reconnect ") + display
                             + QStringLiteral(" before testing again."));
    const ManagedSocialAccount identified =
        co_await identify(std::move(transport), platform, account.session, std::chrono::seconds(15));
    // Tested before the ids are compared, so a cancelled check that got another account's id ends
    // as cancelled, not as a mismatch.
    if (cancellation.isCancelled())
        throw SignInCancelled();
    if (identified.id != account.id)
        throw WorkspaceError(QStringLiteral("The platform returned a different account. Reconnect ") + display
                             + QStringLiteral("."));
    // The names come from the fresh answer, so a renamed account shows its current name.
    co_return SocialProfile{identified.id, identified.name, identified.username, account.ownApp == true};
}

} // namespace quillmere::accounts
