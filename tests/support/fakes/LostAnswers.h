#pragma once
// A social transport that sends every request as `live` does, but loses the answer to any request
// for one path, as a dropped line or a time limit would: the fake saw the request, the caller gets
// no answer.

#include "social/SocialTransport.h"

#include <utility>

namespace quillmere::test {

inline SocialTransport losingAnswersTo(const SocialTransport& live, QString path)
{
    return SocialTransport([send = live.send(), path = std::move(path)](HttpRequest request) -> QCoro::Task<HttpResponse> {
        const bool lost = !path.isEmpty() && request.url.path() == path;
        HttpResponse answer = co_await send(std::move(request));
        if (lost)
            throw HttpError(HttpError::Kind::timedOut, QStringLiteral("No answer came back."));
        co_return answer;
    });
}

} // namespace quillmere::test
