#pragma once
// Instagram as fakes on 127.0.0.1, answering from tests/fixtures/instagram/: its Graph API (with the
// long-lived token exchange), and the login host of the developer-app token endpoint.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

class FakeInstagramService : public FakeProviderService<ServiceEndpoints::Service::instagramApi> {
public:
    void answerLongLivedToken(const QString& name, int status = 200) { answer("GET", QStringLiteral("/access_token"), name, status); }
};

class FakeInstagramLogin : public FakeProviderService<ServiceEndpoints::Service::instagramLogin> {
public:
    void answerToken(const QString& name, int status = 200) { answer("POST", QStringLiteral("/oauth/access_token"), name, status); }
};

} // namespace quillmere::test
