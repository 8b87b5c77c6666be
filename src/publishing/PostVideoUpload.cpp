/*
 * Routes a plan's native video to the X or LinkedIn uploader, and holds the helpers for an
 * upload's clock, progress and cancellation.
 */
#include "publishing/PostVideoUpload.h"

#include "platform/jobs/JobClock.h"
#include "workspace/WorkspaceError.h"

namespace quillmere::publishing {

QCoro::Task<QString> uploadPlanVideo(const SocialTransport& transport, const SocialPublishPlan& plan, QString token,
                                     VideoUploadContext context)
{
    if (!plan.nativeVideo)
        throw WorkspaceError(QStringLiteral("Attach a video before publishing."));
    switch (plan.platform) {
    case SocialPlatform::x:
        co_return co_await uploadXVideo(transport, *plan.nativeVideo, std::move(token), std::move(context));
    case SocialPlatform::linkedin:
        if (!plan.linkedInDestination)
            throw WorkspaceError(QStringLiteral("Choose a LinkedIn destination."));
        co_return co_await uploadLinkedInVideo(transport, *plan.nativeVideo, plan.linkedInThumbnail,
                                               plan.linkedInDestination->urn, std::move(token), std::move(context));
    default:
        break;
    }
    throw WorkspaceError(QStringLiteral("Publishing a video to this platform is still being ported."));
}

namespace detail {

JobClock& clockOf(const VideoUploadContext& context)
{
    // One clock, built on first use, serves each upload that names none; being static, it outlives
    // the reference returned.
    static SteadyJobClock steady;
    return context.clock ? *context.clock : steady;
}

std::function<void(qint64 sent, qint64 total)> partProgress(const VideoUploadContext& context, qint64 offset, qint64 size)
{
    if (!context.progress)
        return {};
    // The part's own total is dropped for the whole size: 1,000 bytes sent of a part at offset
    // 3,145,728 report as 3,146,728. The callback is copied, so the result does not depend on the
    // context's lifetime.
    return [report = context.progress, offset, size](qint64 sent, qint64) { report(offset + sent, size); };
}

void throwCancelled()
{
    throw SocialRequestError(QStringLiteral("The video upload was cancelled."), false, std::nullopt, std::nullopt,
                             SocialRequestError::Cause::cancelled);
}

} // namespace detail

} // namespace quillmere::publishing
