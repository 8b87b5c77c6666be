#pragma once
// The table the publish run dispatches through: for each platform the step that posts, and the
// native video upload that comes before the X and LinkedIn steps. X and LinkedIn steps record
// their own progress and hand back the record; the others hand back their one confirmed step for
// the run to record. The run takes the default table unless a test hands it another.

#include "model/SocialPlatform.h"
#include "publishing/PublishSteps.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <variant>

namespace quillmere::publishing {

// Posts and stores each confirmed step and the final status itself; returns the record as stored.
using RecordingStep = std::function<QCoro::Task<WorkspaceRecord>(StepInputs&)>;
// Posts once and returns the one confirmed step, which the run stores.
using SingleStep = std::function<QCoro::Task<PublicationStep>(StepInputs&)>;
using PlatformStep = std::variant<RecordingStep, SingleStep>;

struct PlatformSteps {
    std::map<SocialPlatform, PlatformStep> steps;
    // Uploads the plan's native video for the X or LinkedIn step; returns the platform's video id.
    std::function<QCoro::Task<QString>(StepInputs&)> uploadVideo;
};

struct TikTokPhotoHost;

// x: publishXPosts, linkedin: publishLinkedInPost, instagram: publishInstagram, reddit: publishReddit,
// tiktok: publishTikTok, hosting local photos on the connection service through the run's transport.
PlatformSteps defaultPlatformSteps();
// The TikTok step, hosting local photos through `host` (the connection service when it has no upload).
SingleStep tikTokStep(TikTokPhotoHost host);

} // namespace quillmere::publishing
