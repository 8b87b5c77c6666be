#include "publishing/PlatformSteps.h"

#include "publishing/PostVideoUpload.h"

namespace quillmere::publishing {

PlatformSteps defaultPlatformSteps()
{
    PlatformSteps table;
    table.steps = {
        {SocialPlatform::x, RecordingStep(publishXPosts)},
        {SocialPlatform::linkedin, RecordingStep(publishLinkedInPost)},
        {SocialPlatform::instagram, SingleStep(publishInstagram)},
        {SocialPlatform::reddit, SingleStep(publishReddit)},
    };
    table.uploadVideo = [](StepInputs& in) -> QCoro::Task<QString> {
        VideoUploadContext context;
        context.progress = in.videoProgress;
        return uploadPlanVideo(in.transport, in.plan, in.account.session.accessToken, std::move(context));
    };
    return table;
}
} // namespace quillmere::publishing
