// Reddit's answers as the program decodes them: the identity of a connected account, a post of the
// account's submitted listing, and a submitted post's permalink. Rules: an answer is read or
// refused with a sentence; every link kept is one the rules allow (a post row's a Reddit post link,
// a permalink's an https page of Reddit's own web host).

#include "social/reddit/RedditClient.h"
#include "support/PlatformAnswers.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QJsonObject> answer = json::parseObject(fuzz::bytes(data, size));
    if (!answer)
        return 0;
    fuzz::checkPlatformAnswer(SocialPlatform::reddit, *answer);
    for (const QJsonValue& permalink : {answer->value(QLatin1String("permalink")), answer->value(QLatin1String("url"))}) {
        const QString link = social::RedditClient::postLink(permalink);
        if (link.isEmpty())
            continue;
        const QUrl url(link, QUrl::StrictMode);
        fuzz::require(url.isValid() && url.scheme() == QLatin1String("https")
                          && url.host() == QStringLiteral("www.") + social::RedditClient::webDomain() && url.userInfo().isEmpty()
                          && url.port() == -1,
                      "a permalink kept is an https page of Reddit's own web host");
    }
    return 0;
}
