#pragma once
// Reddit as fakes on 127.0.0.1, answering from tests/fixtures/reddit/: its OAuth API, and its web
// site with the developer-app token endpoint.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

using FakeRedditService = FakeProviderService<ServiceEndpoints::Service::redditApi>;

class FakeRedditWebsite : public FakeProviderService<ServiceEndpoints::Service::redditWebsite> {
public:
    void answerToken(const QString& name, int status = 200) { answer("POST", QStringLiteral("/api/v1/access_token"), name, status); }
};

} // namespace quillmere::test
