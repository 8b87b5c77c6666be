#pragma once
// LinkedIn's API as a fake on 127.0.0.1, answering from tests/fixtures/linkedin/.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

using FakeLinkedInService = FakeProviderService<ServiceEndpoints::Service::linkedInApi>;

} // namespace quillmere::test
