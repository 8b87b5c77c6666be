#pragma once
// The connection service (the managed sign-in relay) as a fake on 127.0.0.1, answering from
// tests/fixtures/connection-service/.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

class FakeConnectionService : public FakeProviderService<ServiceEndpoints::Service::connectionService> {
public:
    // The "refresh" call, answered with the fixture file `name`.
    void answerRefresh(const QString& name, int status = 200)
    {
        answer("POST", QStringLiteral("/api/desktop/connect/refresh"), name, status);
    }
};

} // namespace quillmere::test
