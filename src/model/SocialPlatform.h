#pragma once
// The five social platforms; the raw values are the platform keys of records and settings. A record
// with no platform word, or one not listed here, has no platform, and every rule below but
// isXOrMissing answers false for it.

#include "base/RawValues.h"

#include <QString>

#include <array>
#include <optional>

namespace quillmere {

enum class SocialPlatform { x, linkedin, instagram, reddit, tiktok };

inline constexpr std::array<SocialPlatform, 5> allSocialPlatforms{
    SocialPlatform::x, SocialPlatform::linkedin, SocialPlatform::instagram, SocialPlatform::reddit,
    SocialPlatform::tiktok};

template <> struct RawValueTable<SocialPlatform> {
    static constexpr RawValue<SocialPlatform> values[]{
        {SocialPlatform::x, u"x"}, {SocialPlatform::linkedin, u"linkedin"},
        {SocialPlatform::instagram, u"instagram"}, {SocialPlatform::reddit, u"reddit"},
        {SocialPlatform::tiktok, u"tiktok"}};
};

// Whether a stored platform word stands for X: "x", or no word at all (an article without one is
// X's). Any other word, known or not, does not.
inline bool isXOrMissing(const QString& platformWord)
{
    return platformWord.isEmpty() || fromRaw<SocialPlatform>(platformWord) == SocialPlatform::x;
}

// Instagram and Reddit posts are handed to the writer when their time comes, never posted
// automatically.
constexpr bool handedToWriter(std::optional<SocialPlatform> platform)
{
    return platform == SocialPlatform::instagram || platform == SocialPlatform::reddit;
}

// X, LinkedIn and Instagram upload a post's video themselves, and take it as an MP4 only.
constexpr bool uploadsMP4Video(std::optional<SocialPlatform> platform)
{
    return platform == SocialPlatform::x || platform == SocialPlatform::linkedin || platform == SocialPlatform::instagram;
}

} // namespace quillmere
