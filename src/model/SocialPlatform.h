#pragma once
// The five social platforms; the raw values are the platform keys of records and settings.

#include <QString>

#include <array>
#include <optional>

namespace quillmere {

enum class SocialPlatform { x, linkedin, instagram, reddit, tiktok };

inline constexpr std::array<SocialPlatform, 5> allSocialPlatforms{
    SocialPlatform::x, SocialPlatform::linkedin, SocialPlatform::instagram, SocialPlatform::reddit,
    SocialPlatform::tiktok};

inline QString rawValue(SocialPlatform platform)
{
    switch (platform) {
    case SocialPlatform::x: return QStringLiteral("x");
    case SocialPlatform::linkedin: return QStringLiteral("linkedin");
    case SocialPlatform::instagram: return QStringLiteral("instagram");
    case SocialPlatform::reddit: return QStringLiteral("reddit");
    case SocialPlatform::tiktok: return QStringLiteral("tiktok");
    }
    return {};
}

inline std::optional<SocialPlatform> socialPlatformFromRaw(const QString& raw)
{
    for (SocialPlatform platform : allSocialPlatforms)
        if (rawValue(platform) == raw)
            return platform;
    return std::nullopt;
}

} // namespace quillmere
