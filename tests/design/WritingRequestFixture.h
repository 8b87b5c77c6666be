#pragma once
// Revision requests as the companion library carries them, for the writing-assistant tests.

#include "design/writing/StudioWritingRequest.h"

namespace quillmere::test {

inline StudioWritingRequest companionRequest(const QString& id, const QString& text, std::optional<QString> date,
                                             const QString& state)
{
    CompanionLibraryRevisionRequest request;
    request.id = id;
    request.text = text;
    request.date = std::move(date);
    request.state = *fromRaw<CompanionLibraryRevisionRequest::State>(state);
    return StudioWritingRequest::fromCompanion(request);
}

} // namespace quillmere::test
