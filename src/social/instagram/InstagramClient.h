#pragma once
// The client of the Instagram Graph API: every Instagram call goes through it, over its transport
// and from its base address. It has no calls of its own yet.

#include "social/SocialClient.h"

namespace quillmere::social {

using InstagramClient = ProviderClient<ServiceEndpoints::Service::instagramApi>;

} // namespace quillmere::social
