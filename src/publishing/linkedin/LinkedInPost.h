#pragma once
// The LinkedIn step of a publish run: one post on the writer's profile or a company page, with
// the run's native video or the plan's image attached, confirmed by the URN LinkedIn answers with
// and stored as the attempt's one step. The post text goes out in LinkedIn's "little" text format,
// in which a handful of characters mark mentions, hashtags and templates; the writer's text is
// escaped so that it appears as written.

#include <QString>

namespace quillmere::publishing {

// `text` as commentary LinkedIn shows unchanged: each of \ | { } @ [ ] ( ) < > # * _ ~ escaped
// with a backslash, except a "#" that begins a hashtag, which stays a hashtag: one followed by a
// letter or digit, at the start, after white space, an opening bracket or quote, or a symbol such
// as an emoji, and not within a web address.
QString linkedInCommentary(const QString& text);

} // namespace quillmere::publishing
