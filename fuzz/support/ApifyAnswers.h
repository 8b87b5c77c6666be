#pragma once
// The answers of a platform that research also reads through its Apify actor (an array answer,
// handed on as {"items": [...]} the way the JSON exchange hands an array answer on): the platform's
// own answers, and the actor's posts, each kept only with its post's one canonical link.

#include "research/LiveSearch.h"
#include "research/SourceItems.h"
#include "support/PlatformAnswers.h"

namespace quillmere::fuzz {

inline void checkApifyPlatform(const uint8_t* data, size_t size, SocialPlatform platform, research::ResearchPlatform research)
{
    const std::optional<QJsonValue> value = json::parseValue(bytes(data, size));
    if (!value || !(value->isObject() || value->isArray()))
        return;
    const QJsonObject answer = value->isArray() ? QJsonObject{{QStringLiteral("items"), value->toArray()}} : value->toObject();
    checkPlatformAnswer(platform, answer);
    readOrRefuse([&] {
        for (const QJsonObject& item : research::apifyItems(answer, research, QStringLiteral("topic"))) {
            const QString url = item.value(QLatin1String("url")).toString();
            require(research::canonical(url, research) == url, "a research item links to its post's one canonical link");
        }
    });
}

} // namespace quillmere::fuzz
