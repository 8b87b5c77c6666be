#pragma once
// The formats of a post draft; the raw values are the `format` words of records, and the rules
// about them (which are X's alone, which hold several X posts, which a platform offers) live here.
// A draft with no format word, or one not listed here, has no format, and the rules answer false.

#include "base/RawValues.h"
#include "model/SocialPlatform.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace quillmere {

enum class PostFormat { post, image, video, followup, thread, reply };

inline constexpr std::array<PostFormat, 6> allPostFormats{PostFormat::post,     PostFormat::image,  PostFormat::video,
                                                          PostFormat::followup, PostFormat::thread, PostFormat::reply};

template <> struct RawValueTable<PostFormat> {
    static constexpr RawValue<PostFormat> values[]{
        {PostFormat::post, u"post"},         {PostFormat::image, u"image"},   {PostFormat::video, u"video"},
        {PostFormat::followup, u"followup"}, {PostFormat::thread, u"thread"}, {PostFormat::reply, u"reply"}};
};

// A post with reply or a thread: several X posts, separated by a blank line.
constexpr bool isThreadLike(std::optional<PostFormat> format)
{
    return format == PostFormat::followup || format == PostFormat::thread;
}

// The formats only X has: a post with reply, a thread and a reply.
constexpr bool isXOnly(std::optional<PostFormat> format) { return isThreadLike(format) || format == PostFormat::reply; }

// The formats a draft for the platform may take, in the order the writer is offered them; a draft
// with no platform is offered a post alone.
inline QList<PostFormat> formatsOffered(std::optional<SocialPlatform> platform)
{
    if (!platform)
        return {PostFormat::post};
    switch (*platform) {
    case SocialPlatform::x:
        return {PostFormat::post, PostFormat::followup, PostFormat::thread, PostFormat::image, PostFormat::reply};
    case SocialPlatform::reddit:
        return {PostFormat::post, PostFormat::image};
    case SocialPlatform::instagram:
    case SocialPlatform::tiktok:
        return {PostFormat::image, PostFormat::video};
    case SocialPlatform::linkedin:
        break;
    }
    return {PostFormat::post};
}

// The formats a draft for the platform may be published in. Wider than what the writer is offered:
// a draft written elsewhere (by an agent, say, or before a video was attached) may carry any of them.
inline QList<PostFormat> formatsPublished(SocialPlatform platform)
{
    switch (platform) {
    case SocialPlatform::x:
        return {PostFormat::post,  PostFormat::followup, PostFormat::thread,
                PostFormat::image, PostFormat::video,    PostFormat::reply};
    case SocialPlatform::linkedin:
        return {PostFormat::post, PostFormat::video};
    case SocialPlatform::instagram:
        return {PostFormat::image, PostFormat::post, PostFormat::video};
    case SocialPlatform::reddit:
        return {PostFormat::post, PostFormat::image};
    case SocialPlatform::tiktok:
        return {PostFormat::image, PostFormat::video};
    }
    return {};
}

// The draft's format when the platform publishes it; none for a missing or unknown word, or a
// format the platform does not take.
inline std::optional<PostFormat> publishedFormat(std::optional<PostFormat> format, SocialPlatform platform)
{
    return format && formatsPublished(platform).contains(*format) ? format : std::nullopt;
}

} // namespace quillmere
