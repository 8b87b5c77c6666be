#pragma once
// The client of LinkedIn's API (its REST API and the OpenID user information): every LinkedIn call goes through it, over its transport
// and from its base address. It has no calls of its own yet.

#include "social/SocialClient.h"

namespace quillmere::social {

using LinkedInClient = ProviderClient<ServiceEndpoints::Service::linkedInApi>;

} // namespace quillmere::social
