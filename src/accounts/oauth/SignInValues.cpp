/*
 * Makes the random and hashed text values of a sign-in and reads whole numbers out of JSON; the
 * functions are independent and keep no state.
 */
#include "accounts/oauth/SignInValues.h"

#include "platform/crypto/Crypto.h"

namespace quillmere::oauth {

QString newState(SocialPlatform platform)
{
    return rawValue(platform) + QLatin1Char('.') + crypto::base64Url(crypto::randomBytes(32));
}

QString newVerifier()
{
    return crypto::base64Url(crypto::randomBytes(64));
}

QString challenge(const QString& verifier)
{
    return crypto::base64Url(crypto::sha256(verifier.toUtf8()));
}

QString hexChallenge(const QString& verifier)
{
    return QString::fromLatin1(crypto::sha256(verifier.toUtf8()).toHex());
}

std::optional<qint64> jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range test must come before the cast, which is undefined for a double outside qint64;
    // the round trip then rejects fractions, as 1.5 becomes 1.
    if (number < -9.2e18 || number > 9.2e18 || number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

} // namespace quillmere::oauth
