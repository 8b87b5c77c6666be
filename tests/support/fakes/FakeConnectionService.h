#pragma once
// The connection service (the managed sign-in relay) as a fake on 127.0.0.1, answering from
// tests/fixtures/connection-service/: the sign-in refresh and the media endpoint that hosts
// TikTok photos for a while.

#include "support/fakes/FakeSocialService.h"

namespace quillmere::test {

class FakeConnectionService : public FakeProviderService<ServiceEndpoints::Service::connectionService> {
public:
    using FakeProviderService::FakeProviderService;

    static inline const QString mediaPath = QStringLiteral("/api/desktop/media");
    static inline const QString mediaDeletePath = QStringLiteral("/api/desktop/media/delete");

    // The "refresh" call, answered with the fixture file `name`.
    void answerRefresh(const QString& name, int status = 200)
    {
        answer("POST", QStringLiteral("/api/desktop/connect/refresh"), name, status);
    }

    // The requests to `path`.
    std::vector<RecordedRequest> calls(const QString& path) const
    {
        std::vector<RecordedRequest> matching;
        for (const RecordedRequest& request : requests()) {
            if (request.path == path)
                matching.push_back(request);
        }
        return matching;
    }
};

} // namespace quillmere::test
