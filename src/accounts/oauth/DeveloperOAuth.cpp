/*
 * Carries a sign-in with the writer's own developer app from the authorization address to a
 * checked session. One DeveloperOAuth object is one attempt: url() sends out its state and, for X
 * and TikTok, a challenge made from its verifier, callbackCode() checks the returned address
 * against that state, and exchange() trades the code for tokens. The three therefore have to run
 * on the same object. The static token() and parseToken() use no attempt state, so they can also
 * renew an earlier session passed as `old`.
 */
#include "accounts/oauth/DeveloperOAuth.h"

#include "accounts/oauth/ReturnAddress.h"
#include "accounts/oauth/SignInValues.h"
#include "platform/http/ServiceEndpoints.h"
#include "platform/secrets/SecretStore.h"
#include "social/instagram/InstagramClient.h"
#include "social/linkedin/LinkedInClient.h"
#include "social/reddit/RedditClient.h"
#include "social/tiktok/TikTokClient.h"
#include "social/x/XClient.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>

namespace quillmere {

namespace {

using Service = ServiceEndpoints::Service;

const char16_t* const anotherSession = u"The sign-in return belongs to another session.";

[[noreturn]] void fail(const char16_t* sentence)
{
    throw WorkspaceError(QString::fromUtf16(sentence));
}

// Walks whole code points rather than UTF-16 units, so a format character outside the basic plane
// is seen as itself and not as two surrogates. Besides controls such as a line break this catches
// invisible characters such as U+200B, which a paste can bring along.
bool hasControlCharacter(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

// The raw key of the platform's client id in the authorization and token requests.
QString clientIdName(SocialPlatform platform)
{
    return platform == SocialPlatform::tiktok ? QStringLiteral("client_key") : QStringLiteral("client_id");
}

// Has to name the same platforms for which url() adds a code_challenge: a provider that received a
// challenge refuses the code without its verifier.
bool sendsVerifier(SocialPlatform platform)
{
    return platform == SocialPlatform::x || platform == SocialPlatform::tiktok;
}

QByteArray basic(const QString& credentials)
{
    return "Basic " + credentials.toUtf8().toBase64();
}


} // namespace

// The limits count UTF-8 bytes, not characters: a client ID of 150 "é" has 300 bytes and passes,
// one of 151 has 302 and fails. Joining the two values lets one scan cover both.
void DeveloperOAuthConfiguration::validate(SocialPlatform platform) const
{
    const qsizetype idBytes = clientID.toUtf8().size();
    if (idBytes < 1 || idBytes > 300 || clientSecret.toUtf8().size() > 4096 || hasControlCharacter(clientID + clientSecret)
        || (needsClientSecret(platform) && clientSecret.isEmpty()))
        fail(u"Enter the developer app’s client ID and required secret.");
}

QJsonObject DeveloperOAuthConfiguration::toJson() const
{
    return {{QStringLiteral("clientID"), clientID},
            {QStringLiteral("clientSecret"), clientSecret},
            {QStringLiteral("linkedInPages"), linkedInPages}};
}

// A missing member reads as undefined and fails its type test, so an incomplete object gives
// nothing rather than defaults. Lengths and the required secret are left to validate().
std::optional<DeveloperOAuthConfiguration> DeveloperOAuthConfiguration::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QLatin1String("clientID"));
    const QJsonValue secret = object.value(QLatin1String("clientSecret"));
    const QJsonValue pages = object.value(QLatin1String("linkedInPages"));
    if (!id.isString() || !secret.isString() || !pages.isBool())
        return std::nullopt;
    return DeveloperOAuthConfiguration{id.toString(), secret.toString(), pages.toBool()};
}

bool needsClientSecret(SocialPlatform platform)
{
    return platform == SocialPlatform::linkedin || platform == SocialPlatform::instagram || platform == SocialPlatform::tiktok;
}

// Decides both the redirect address developerCallback() gives and the form callbackCode() accepts,
// so moving a platform here changes both ends together.
bool usesLoopback(SocialPlatform platform)
{
    return platform == SocialPlatform::x || platform == SocialPlatform::reddit || platform == SocialPlatform::tiktok;
}

QUrl developerCallback(SocialPlatform platform)
{
    if (usesLoopback(platform))
        return QUrl(QStringLiteral("http://127.0.0.1:43821/oauth/") + rawValue(platform));
    QUrl relay = ServiceEndpoints::base(Service::website);
    relay.setPath(QStringLiteral("/desktop-connect/"));
    return relay;
}

namespace developer_app_keyring {

QCoro::Task<std::optional<DeveloperOAuthConfiguration>> read(SecretStore& store, SocialPlatform platform)
{
    const std::optional<QJsonObject> object =
        co_await social_account_keychain::readItem(store, social_account_keychain::developerKey(platform));
    // An absent item means that no app is saved, while one that doesn't parse throws, so damaged
    // settings are not mistaken for none.
    if (!object)
        co_return std::nullopt;
    const auto configuration = DeveloperOAuthConfiguration::fromJson(*object);
    if (!configuration)
        throw WorkspaceError(QStringLiteral("The saved connection couldn’t be read. Configure it again."));
    co_return configuration;
}

QCoro::Task<void> write(SecretStore& store, SocialPlatform platform, DeveloperOAuthConfiguration configuration)
{
    co_await social_account_keychain::writeItem(store, social_account_keychain::developerKey(platform),
                                                configuration.toJson());
}

} // namespace developer_app_keyring

// State and verifier are drawn once and stay unchanged, since the return and the exchange are
// checked against what url() sent out.
DeveloperOAuth::DeveloperOAuth(SocialPlatform platform, DeveloperOAuthConfiguration configuration)
    : m_platform(platform)
    , m_configuration(std::move(configuration))
{
    m_configuration.validate(platform);
    m_state = oauth::newState(platform);
    m_verifier = oauth::newVerifier();
}

QUrl DeveloperOAuth::url() const
{
    QMap<QString, QString> items;
    items[QStringLiteral("response_type")] = QStringLiteral("code");
    items[clientIdName(m_platform)] = m_configuration.clientID;
    items[QStringLiteral("redirect_uri")] = developerCallback(m_platform).toString(QUrl::FullyEncoded);
    items[QStringLiteral("state")] = m_state;
    // X's site is the starting value, which is why the X case sets only the path. A platform added
    // without a case would go there with an empty path.
    Service site = Service::xWebsite;
    QString path;
    switch (m_platform) {
    case SocialPlatform::x:
        path = QStringLiteral("/i/oauth2/authorize");
        items[QStringLiteral("scope")] = QStringLiteral("tweet.read tweet.write users.read media.write offline.access");
        items[QStringLiteral("code_challenge")] = oauth::challenge(m_verifier);
        items[QStringLiteral("code_challenge_method")] = QStringLiteral("S256");
        break;
    case SocialPlatform::linkedin:
        site = Service::linkedInWebsite;
        path = QStringLiteral("/oauth/v2/authorization");
        items[QStringLiteral("scope")] = m_configuration.linkedInPages
            ? QStringLiteral("openid profile w_member_social rw_organization_admin w_organization_social")
            : QStringLiteral("openid profile w_member_social");
        break;
    case SocialPlatform::instagram:
        site = Service::instagramWebsite;
        path = QStringLiteral("/oauth/authorize");
        items[QStringLiteral("scope")] = QStringLiteral("instagram_business_basic,instagram_business_content_publish");
        items[QStringLiteral("enable_fb_login")] = QStringLiteral("0");
        items[QStringLiteral("force_authentication")] = QStringLiteral("1");
        break;
    case SocialPlatform::reddit:
        site = Service::redditWebsite;
        path = QStringLiteral("/api/v1/authorize");
        items[QStringLiteral("scope")] = QStringLiteral("identity submit read");
        items[QStringLiteral("duration")] = QStringLiteral("permanent");
        break;
    case SocialPlatform::tiktok:
        site = Service::tiktokWebsite;
        path = QStringLiteral("/v2/auth/authorize/");
        items[QStringLiteral("scope")] = QStringLiteral("user.info.basic,video.publish");
        // TikTok takes the SHA-256 challenge in hexadecimal where X takes base64url, although both
        // name the method S256.
        items[QStringLiteral("code_challenge")] = oauth::hexChallenge(m_verifier);
        items[QStringLiteral("code_challenge_method")] = QStringLiteral("S256");
        break;
    }
    QUrl address = ServiceEndpoints::base(site);
    address.setPath(path);
    // Every value is encoded completely, so a client ID holding "+" or "&" arrives as written.
    address.setQuery(QString::fromLatin1(SocialTransport::formBody(items)), QUrl::StrictMode);
    return address;
}

// The order of the checks decides the error: size and shape, then the state, the address, "error"
// and last the code. Because the state comes before "error", a provider's refusal cancels this
// attempt only when the return belongs to it.
QString DeveloperOAuth::callbackCode(const QString& address) const
{
    if (address.toUtf8().size() > 12'000)
        fail(anotherSession);
    const auto parts = oauth::splitAddress(address);
    if (!parts || parts->hasUserInfo || parts->fragment || !parts->query)
        fail(anotherSession);
    const auto items = oauth::queryItems(*parts->query);
    if (!items || !oauth::carriesOnlyState(*parts, m_state))
        fail(anotherSession);

    const QString platformPath = QLatin1Char('/') + rawValue(m_platform);
    bool expected = false;
    if (usesLoopback(m_platform)) {
        const QUrl callback = developerCallback(m_platform);
        expected = parts->scheme == QLatin1String("http") && parts->host == callback.host()
            && parts->port == QString::number(callback.port()) && parts->path == callback.path(QUrl::FullyEncoded);
    } else {
        expected = parts->scheme == QLatin1String("quillmere") && parts->hasAuthority && parts->host == QLatin1String("oauth")
            && !parts->port && parts->path == platformPath;
    }
    if (!expected)
        fail(u"Unexpected sign-in return address.");

    // One "error" item is enough, even beside a code. Its value is not read, so a refusal ends as
    // a cancelled sign-in whatever its reason.
    if (!oauth::valuesNamed(*items, u"error").isEmpty())
        throw SignInCancelled();
    // Two code items count as none, so the method never picks between them.
    const auto codes = oauth::valuesNamed(*items, u"code");
    const std::optional<QString> code = codes.size() == 1 ? codes.front() : std::nullopt;
    const qsizetype codeBytes = code ? code->toUtf8().size() : 0;
    if (!code || codeBytes < 1 || codeBytes > 8'000 || hasControlCharacter(*code))
        fail(u"The provider didn’t return a valid authorization code.");
    return *code;
}

QCoro::Task<ManagedSocialSession> DeveloperOAuth::exchange(QString address, SocialTransport transport,
                                                           std::shared_ptr<const WallClock> clock) const
{
    // Everything of the attempt is copied before the first suspension.
    const SocialPlatform platform = m_platform;
    const DeveloperOAuthConfiguration configuration = m_configuration;
    QMap<QString, QString> fields;
    fields[QStringLiteral("grant_type")] = QStringLiteral("authorization_code");
    fields[QStringLiteral("code")] = callbackCode(address);
    // Has to equal the redirect_uri of url() character for character, which holds because both
    // encode developerCallback() the same way.
    fields[QStringLiteral("redirect_uri")] = developerCallback(platform).toString(QUrl::FullyEncoded);
    fields[clientIdName(platform)] = configuration.clientID;
    if (sendsVerifier(platform))
        fields[QStringLiteral("code_verifier")] = m_verifier;
    // From here on only locals are used, so the attempt may be destroyed while the requests run. A
    // new sign-in has no earlier session to pass as `old`.
    const ManagedSocialSession session = co_await token(platform, configuration, std::move(fields), std::nullopt, transport, clock);
    if (platform != SocialPlatform::instagram)
        co_return session;
    // Instagram's first token is short-lived; only the long-lived one is kept.
    const QJsonObject longLived = co_await social::InstagramClient(transport).longLivedToken(configuration.clientSecret,
                                                                                            session.accessToken);
    // The short-lived session serves as `old`, so its scopes carry over when the second answer
    // names none. The lifetime counts from the clock as read now, after the second request.
    co_return parseToken(longLived, session, clock->now());
}

// The caller supplies the grant fields and the client ID; each case adds the platform's way of
// authenticating the app: an Authorization header for X (if it has a secret) and Reddit, a
// client_secret field for the others.
QCoro::Task<ManagedSocialSession> DeveloperOAuth::token(SocialPlatform platform, DeveloperOAuthConfiguration configuration,
                                                        QMap<QString, QString> fields,
                                                        std::optional<ManagedSocialSession> old, SocialTransport transport,
                                                        std::shared_ptr<const WallClock> clock)
{
    HttpHeaders headers;
    QJsonObject answer;
    switch (platform) {
    case SocialPlatform::x:
        if (!configuration.clientSecret.isEmpty())
            headers.append({"Authorization", basic(configuration.clientID + QLatin1Char(':') + configuration.clientSecret)});
        answer = co_await social::XClient(transport).requestToken(std::move(fields), std::move(headers));
        break;
    case SocialPlatform::reddit: {
        // Reddit's installed apps have no secret: one that is saved is never sent.
        headers.append({"Authorization", basic(configuration.clientID + QLatin1Char(':'))});
        const QString site = ServiceEndpoints::base(Service::website).toString(QUrl::FullyEncoded);
        headers.append({"User-Agent", "desktop:com.dunmarrow.quillmere:v1.0 (Quillmere; " + site.toUtf8() + ")"});
        answer = co_await social::RedditClient(transport).requestToken(std::move(fields), std::move(headers));
        break;
    }
    case SocialPlatform::linkedin:
        fields[QStringLiteral("client_secret")] = configuration.clientSecret;
        answer = co_await social::LinkedInClient(transport).requestToken(std::move(fields));
        break;
    case SocialPlatform::instagram:
        fields[QStringLiteral("client_secret")] = configuration.clientSecret;
        answer = co_await social::InstagramClient(transport).requestToken(std::move(fields));
        break;
    case SocialPlatform::tiktok:
        fields[QStringLiteral("client_secret")] = configuration.clientSecret;
        answer = co_await social::TikTokClient(transport).requestToken(std::move(fields));
        break;
    }
    co_return parseToken(answer, old, clock->now());
}

ManagedSocialSession DeveloperOAuth::parseToken(const QJsonObject& answer, const std::optional<ManagedSocialSession>& old,
                                                const QDateTime& now)
{
    QJsonObject object = answer;
    // An answer may wrap the token in a "data" array, whose first object is then read. An empty or
    // absent array, or one holding anything but objects, leaves the top level in use.
    const QJsonArray data = answer.value(QLatin1String("data")).toArray();
    const bool allObjects = std::all_of(data.begin(), data.end(), [](const QJsonValue& item) { return item.isObject(); });
    if (!data.isEmpty() && allObjects)
        object = data.first().toObject();

    const QJsonValue access = object.value(QLatin1String("access_token"));
    if (!access.isString())
        fail(u"The platform did not authorize the developer app.");
    // An absent or unreadable lifetime counts as 3600 seconds, one hour. A given one has to lie
    // between one second and 365 days, which also keeps the multiplication below far from
    // overflow.
    const qint64 lifetime = oauth::jsonInteger(object.value(QLatin1String("expires_in"))).value_or(3600);
    if (lifetime < 1 || lifetime > 31'536'000)
        fail(u"The platform returned an invalid token lifetime.");

    ManagedSocialSession session;
    session.accessToken = access.toString();
    const QJsonValue refresh = object.value(QLatin1String("refresh_token"));
    // A refresh answer may leave the refresh token out while the earlier one stays valid; dropping
    // it here would make the next refresh impossible.
    session.refreshToken = refresh.isString() ? std::optional<QString>(refresh.toString())
                                              : (old ? old->refreshToken : std::nullopt);
    session.expiresAt = now.toMSecsSinceEpoch() + lifetime * 1000;
    const QJsonValue scope = object.value(QLatin1String("scope"));
    const QJsonValue permissions = object.value(QLatin1String("permissions"));
    // A "scope" string wins over "permissions"; a value of another type, such as an array, is
    // passed over as if absent.
    if (scope.isString())
        session.scopes = scope.toString();
    else if (permissions.isString())
        session.scopes = permissions.toString();
    else if (old)
        session.scopes = old->scopes;
    // Runs last so that it also sees the values carried over from `old`.
    session.validate(now);
    return session;
}

} // namespace quillmere
