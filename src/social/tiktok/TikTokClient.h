#pragma once
// The client of TikTok's open API: every TikTok call goes through it, over its transport
// and from its base address. It has no calls of its own yet.

#include "social/SocialClient.h"

namespace quillmere::social {

using TikTokClient = ProviderClient<ServiceEndpoints::Service::tiktokApi>;

} // namespace quillmere::social
