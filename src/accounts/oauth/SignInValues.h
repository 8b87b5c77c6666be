#pragma once
// The small values of one sign-in attempt: its state (the platform key, a full stop and 32 random
// bytes in base64url), a PKCE code verifier (64 random bytes in base64url) and its S256 challenge,
// and the error that ends an attempt the writer or the program called off, which carries no
// sentence of its own.

#include "base/Error.h"
#include "model/SocialPlatform.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace quillmere {

// A sign-in that was cancelled, was overtaken by a disconnect or ran out of time.
class SignInCancelled : public Error {
public:
    SignInCancelled()
        : Error(QString())
    {
    }
};

namespace oauth {

// The platform key, ".", and 43 base64url characters of 32 fresh random bytes.
QString newState(SocialPlatform platform);
// 86 base64url characters of 64 fresh random bytes.
QString newVerifier();
// SHA-256 of the verifier's UTF-8 bytes: in base64url without padding (43 characters), or in
// lowercase hexadecimal (64 characters).
QString challenge(const QString& verifier);
QString hexChallenge(const QString& verifier);

// A JSON number that is a whole number within 64 bits; nothing for any other value.
std::optional<qint64> jsonInteger(const QJsonValue& value);

} // namespace oauth
} // namespace quillmere
