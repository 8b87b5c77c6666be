// TikTok's answers as the program decodes them: the identity of a connected account, a video of the
// account's own list, and the publish id of a started post. Rules: an answer is read or refused
// with a sentence; a post row keeps only a TikTok post link; a publish id is 1 to 64 bytes.

#include "social/tiktok/TikTokClient.h"
#include "support/PlatformAnswers.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QJsonObject> answer = json::parseObject(fuzz::bytes(data, size));
    if (!answer)
        return 0;
    fuzz::checkPlatformAnswer(SocialPlatform::tiktok, *answer);
    fuzz::readOrRefuse([&] {
        const QString id = social::TikTokClient::publishID(answer->value(QLatin1String("data")).toObject());
        const qsizetype bytes = id.toUtf8().size();
        fuzz::require(bytes >= 1 && bytes <= 64, "a publish id is 1 to 64 bytes");
    });
    return 0;
}
