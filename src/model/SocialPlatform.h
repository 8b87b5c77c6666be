#pragma once
// The five social platforms; the raw values are the platform keys of records and settings.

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

} // namespace quillmere
