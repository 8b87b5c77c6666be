#pragma once
// Instagram's API as a fake on 127.0.0.1, answering from tests/fixtures/instagram/.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

using FakeInstagramService = FakeProviderService<ServiceEndpoints::Service::instagramApi>;

} // namespace quillmere::test
