#pragma once
// Reddit's API as a fake on 127.0.0.1, answering from tests/fixtures/reddit/.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

using FakeRedditService = FakeProviderService<ServiceEndpoints::Service::redditApi>;

} // namespace quillmere::test
