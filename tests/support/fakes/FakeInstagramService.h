#pragma once
// Instagram as fakes on 127.0.0.1, answering from tests/fixtures/instagram/: its Graph API (with the
// long-lived token exchange and the publishing calls), and the login host of the developer-app
// token endpoint.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

class FakeInstagramService : public FakeProviderService<ServiceEndpoints::Service::instagramApi> {
public:
    using FakeProviderService::FakeProviderService;

    void answerLongLivedToken(const QString& name, int status = 200) { answer("GET", QStringLiteral("/access_token"), name, status); }

    // Publishing: the container of `account`'s media, its status, its publishing, and the
    // published media's permalink.
    void answerContainer(const QString& account, const QString& name, int status = 200)
    {
        answer("POST", QStringLiteral("/v25.0/%1/media").arg(account), name, status);
    }
    void answerContainerStatus(const QString& container, const QString& name, int status = 200)
    {
        answer("GET", QStringLiteral("/v25.0/") + container, name, status);
    }
    void answerPublish(const QString& account, const QString& name, int status = 200)
    {
        answer("POST", QStringLiteral("/v25.0/%1/media_publish").arg(account), name, status);
    }
    void answerPermalink(const QString& media, const QString& name, int status = 200)
    {
        answer("GET", QStringLiteral("/v25.0/") + media, name, status);
    }
};

class FakeInstagramLogin : public FakeProviderService<ServiceEndpoints::Service::instagramLogin> {
public:
    void answerToken(const QString& name, int status = 200) { answer("POST", QStringLiteral("/oauth/access_token"), name, status); }
};

} // namespace quillmere::test
