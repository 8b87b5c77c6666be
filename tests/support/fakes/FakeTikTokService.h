#pragma once
// TikTok's API as a fake on 127.0.0.1, answering from tests/fixtures/tiktok/.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

class FakeTikTokService : public FakeProviderService<ServiceEndpoints::Service::tiktokApi> {
public:
    // The developer-app token endpoint, answered with the fixture file `name`.
    void answerToken(const QString& name, int status = 200) { answer("POST", QStringLiteral("/v2/oauth/token/"), name, status); }
};

} // namespace quillmere::test
