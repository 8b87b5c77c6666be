#include "publishing/PlatformSteps.h"

#include "publishing/PostVideoUpload.h"
#include "publishing/WorkspacePublications.h"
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
        // How much of the video the platform accepted goes onto the publication record at once, as
        // for TikTok; a record that cannot take it ends the upload. An upload made before its post
        // has a record (an X post with articles) has nowhere to note it.
        if (!in.receipt.id().isEmpty()) {
            context.partAccepted = [&in](qint64 accepted, qint64 total) {
                in.receipt.fields.insert(QStringLiteral("uploadProgress"), accepted * 100 / total);
                updatePublication(in.workspace, in.receipt);
            };
        }
        return uploadPlanVideo(in.transport, in.plan, in.account.session.accessToken, std::move(context));
    };
    return table;
}
} // namespace quillmere::publishing
