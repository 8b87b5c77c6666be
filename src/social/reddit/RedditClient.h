#pragma once
// The client of Reddit's OAuth API: every Reddit call goes through it, over its transport
// and from its base address. It has no calls of its own yet.

#include "social/SocialClient.h"

namespace quillmere::social {

using RedditClient = ProviderClient<ServiceEndpoints::Service::redditApi>;

} // namespace quillmere::social
