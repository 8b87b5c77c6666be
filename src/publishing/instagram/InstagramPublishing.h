#pragma once
// Publishing one reviewed Instagram plan through the Graph API's two stages: a media container
// that points at a public copy of the image, polled until Instagram has processed it, then the
// publishing of that container and a best-effort look-up of the post's permalink. The container
// id goes into the publication record as soon as Instagram hands it over, so a later attempt on
// the same record polls that container again instead of making a second post.

#include "publishing/PublishSteps.h"

#include <chrono>

namespace quillmere::publishing {

// The most status questions asked about one container, and the pause between two of them.
inline constexpr int instagramStatusPolls = 30;
inline constexpr std::chrono::milliseconds instagramStatusPause{2000};

// publishInstagram with another pause between status questions (tests).
QCoro::Task<PublicationStep> publishInstagram(StepInputs& in, std::chrono::milliseconds pause);

} // namespace quillmere::publishing
