#pragma once
// LinkedIn as fakes on 127.0.0.1, answering from tests/fixtures/linkedin/: its API, and its web
// site with the developer-app token endpoint and the address image bytes are uploaded to.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

class FakeLinkedInService : public FakeProviderService<ServiceEndpoints::Service::linkedInApi> {
public:
    using FakeProviderService::FakeProviderService;

    // A new image's upload instructions, answered with the fixture file `name`.
    void answerImageUpload(const QString& name, int status = 200)
    {
        answer("POST", QStringLiteral("/rest/images"), name, status);
    }
    // A new post: the fixture file `name`, and the post's URN in "x-restli-id" when one is given.
    void answerPost(const QString& name, int status = 201, const QByteArray& urn = {})
    {
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (!urn.isEmpty())
            headers.append({"x-restli-id", urn});
        answer("POST", QStringLiteral("/rest/posts"), name, status, headers);
    }
};

class FakeLinkedInWebsite : public FakeProviderService<ServiceEndpoints::Service::linkedInWebsite> {
public:
    using FakeProviderService::FakeProviderService;

    void answerToken(const QString& name, int status = 200) { answer("POST", QStringLiteral("/oauth/v2/accessToken"), name, status); }
    // The bytes of an image PUT to `path` (under "/dms-uploads/"), answered with `status` and no body.
    void answerImageBytes(const QString& path, int status = 201)
    {
        on("PUT", path, [status](const RecordedRequest&) { return test::answer(status); });
    }
};

} // namespace quillmere::test
