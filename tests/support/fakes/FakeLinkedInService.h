#pragma once
// LinkedIn as fakes on 127.0.0.1, answering from tests/fixtures/linkedin/: its API, and its web
// site with the developer-app token endpoint.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

using FakeLinkedInService = FakeProviderService<ServiceEndpoints::Service::linkedInApi>;

class FakeLinkedInWebsite : public FakeProviderService<ServiceEndpoints::Service::linkedInWebsite> {
public:
    void answerToken(const QString& name, int status = 200) { answer("POST", QStringLiteral("/oauth/v2/accessToken"), name, status); }
};

} // namespace quillmere::test
