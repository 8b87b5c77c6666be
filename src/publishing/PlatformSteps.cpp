#include "publishing/PlatformSteps.h"

#include "publishing/PostVideoUpload.h"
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
    table.uploadVideo = [](StepInputs& in) -> QCoro::Task<QString> {
        VideoUploadContext context;
        context.progress = in.videoProgress;
        return uploadPlanVideo(in.transport, in.plan, in.account.session.accessToken, std::move(context));
    };
    return table;
}
} // namespace quillmere::publishing
