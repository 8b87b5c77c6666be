#pragma once
// The program's shared services with fakes underneath: an in-memory keyring, no notification
// service and a clock that moves only when the test advances it.

#include "app/AppServices.h"
#include "support/fakes/FakeJobClock.h"
#include "support/fakes/MemorySecretStore.h"

#include <memory>

namespace quillmere::test {

inline std::unique_ptr<AppServices> fakeServices(std::shared_ptr<JobClock> clock = std::make_shared<FakeJobClock>())
{
    AppServices::Platform platform;
    platform.secrets = std::make_unique<MemorySecretStore>();
    platform.clock = std::move(clock);
    return std::make_unique<AppServices>(std::move(platform));
}

} // namespace quillmere::test
