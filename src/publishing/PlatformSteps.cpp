#include "publishing/PlatformSteps.h"

#include "workspace/WorkspaceError.h"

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
    table.uploadVideo = [](StepInputs&) -> QCoro::Task<QString> {
        throw WorkspaceError(QStringLiteral("Publishing a video to this platform is still being ported."));
        co_return QString();
    };
    return table;
}
} // namespace quillmere::publishing
