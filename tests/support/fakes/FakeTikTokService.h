#pragma once
// TikTok's API as a fake on 127.0.0.1, answering from tests/fixtures/tiktok/.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

using FakeTikTokService = FakeProviderService<ServiceEndpoints::Service::tiktokApi>;

} // namespace quillmere::test
