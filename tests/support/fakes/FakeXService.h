#pragma once
// The X API as a fake on 127.0.0.1, answering from tests/fixtures/x/.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

class FakeXService : public FakeProviderService<ServiceEndpoints::Service::xApi> {
public:
    // The post lookup of post `id`, answered with the fixture file `name`.
    void answerPostLookup(const QString& id, const QString& name, int status = 200)
    {
        answer("GET", QStringLiteral("/2/tweets/") + id, name, status);
    }
    // The developer-app token endpoint, answered with the fixture file `name`.
    void answerToken(const QString& name, int status = 200) { answer("POST", QStringLiteral("/2/oauth2/token"), name, status); }
};

} // namespace quillmere::test
