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

// --- Placeholders until the platform steps are merged: delete this block then. ---------------
// Each fails before anything is sent, so a run that reaches one records "failed".
namespace {
[[noreturn]] void notYetHere() { throw WorkspaceError(QStringLiteral("Direct publishing for this platform is still being ported.")); }
} // namespace
QCoro::Task<WorkspaceRecord> publishXPosts(StepInputs&) { notYetHere(); co_return WorkspaceRecord(); }
QCoro::Task<WorkspaceRecord> publishLinkedInPost(StepInputs&) { notYetHere(); co_return WorkspaceRecord(); }
QCoro::Task<PublicationStep> publishInstagram(StepInputs&) { notYetHere(); co_return PublicationStep(); }
QCoro::Task<PublicationStep> publishReddit(StepInputs&) { notYetHere(); co_return PublicationStep(); }
// --- End of the placeholders. ------------------------------------------------------------------

} // namespace quillmere::publishing
