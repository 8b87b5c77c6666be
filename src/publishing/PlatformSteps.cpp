#include "publishing/PlatformSteps.h"

#include "publishing/tiktok/TikTokPublishing.h"
#include "workspace/WorkspaceError.h"

namespace quillmere::publishing {

SingleStep tikTokStep(TikTokPhotoHost host)
{
    return [host = std::move(host)](StepInputs& in) { return publishTikTok(in, host); };
}

PlatformSteps defaultPlatformSteps()
{
    PlatformSteps table;
    table.steps = {
        {SocialPlatform::x, RecordingStep(publishXPosts)},
        {SocialPlatform::linkedin, RecordingStep(publishLinkedInPost)},
        {SocialPlatform::instagram, SingleStep(publishInstagram)},
        {SocialPlatform::reddit, SingleStep(publishReddit)},
        {SocialPlatform::tiktok, tikTokStep({})},
    };
    table.uploadVideo = [](StepInputs&) -> QCoro::Task<QString> {
        throw WorkspaceError(QStringLiteral("Publishing a video to this platform is still being ported."));
        co_return QString();
    };
    return table;
}
} // namespace quillmere::publishing
