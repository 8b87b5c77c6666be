// The "quillmere:" return parser: an address handed to the program by the desktop after a browser
// sign-in, split exactly as written and offered to a waiting sign-in of each platform, as the
// developer app's return (its authorization code). "STATE" in the input stands for the waiting
// sign-in's own state, which is drawn afresh for each sign-in. Rules:
// an address split puts back together as the same text; a query's items decode without failing; a
// code taken is 1 to 8,000 bytes without control characters and comes only from the platform's own
// return address with exactly this sign-in's state; any other address is refused with a sentence.

#include "accounts/oauth/DeveloperOAuth.h"
#include "accounts/oauth/ReturnAddress.h"
#include "accounts/oauth/SignInAttempt.h"
#include "accounts/oauth/SignInValues.h"
#include "base/Error.h"
#include "platform/browser/Browser.h"
#include "support/FuzzCheck.h"

#include <QTimeZone>

using namespace quillmere;

namespace {

class NoBrowser final : public Browser {
public:
    bool open(const QUrl&) override { return false; }
};

const QString state = QStringLiteral("state-1234567890");

QString joined(const oauth::AddressParts& parts)
{
    QString text = parts.scheme + QLatin1Char(':');
    if (parts.hasAuthority)
        text += QStringLiteral("//") + parts.host + (parts.port ? QLatin1Char(':') + *parts.port : QString());
    text += parts.path;
    if (parts.query)
        text += QLatin1Char('?') + *parts.query;
    if (parts.fragment)
        text += QLatin1Char('#') + *parts.fragment;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(fuzz::bytes(data, size));
    const QString address = QString(input).replace(QStringLiteral("STATE"), state);
    if (const std::optional<oauth::AddressParts> parts = oauth::splitAddress(address)) {
        if (!parts->hasUserInfo)
            fuzz::require(joined(*parts) == address, "an address split puts back together as the same text");
        for (const std::optional<QString>& component : {parts->query, parts->fragment}) {
            if (component) {
                if (const auto items = oauth::queryItems(*component))
                    oauth::valuesNamed(*items, u"state");
            }
        }
        oauth::carriesOnlyState(*parts, state);
    }

    NoBrowser browser;
    for (const SocialPlatform platform : allSocialPlatforms) {
        SignInAttempt attempt(platform, state, browser);
        const SignInAttempt::Return kind = attempt.classify(address);
        const QString own = QStringLiteral("quillmere://oauth/") + rawValue(platform);
        if (kind == SignInAttempt::Return::own)
            fuzz::require(address.startsWith(own) && address.contains(state), "only the platform's own return with this state is taken");

        const DeveloperOAuth developer(platform, DeveloperOAuthConfiguration{QStringLiteral("client"), QStringLiteral("secret")});
        try {
            const QString code = developer.callbackCode(QString(input).replace(QStringLiteral("STATE"), developer.state()));
            const qsizetype bytes = code.toUtf8().size();
            fuzz::require(bytes >= 1 && bytes <= 8000, "a code is 1 to 8,000 bytes");
            for (const QChar c : code)
                fuzz::require(c.category() != QChar::Other_Control, "a code holds no control character");
        } catch (const SignInCancelled&) {
            // The return carried "error": the writer declined, which ends the sign-in quietly.
        } catch (const Error& error) {
            fuzz::require(!error.message().isEmpty(), "a refused return says why");
        }
    }
    return 0;
}
