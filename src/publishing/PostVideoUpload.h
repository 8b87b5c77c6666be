#pragma once
// The native video uploads that come before an X or LinkedIn post with a video: the checked file
// is read once, part by part through one VideoReader (never whole in memory), each part sent as it
// is read, and the bytes sent are proven to be the checked file before the platform is asked to
// finalize; the platform's processing is polled on a job clock, and the result is the id the post
// names its video by.
// No request here publishes anything, so no failure is ever uncertain: a file that changed since
// it was checked, a refused part or a lost line fails the upload, and nothing is retried.

#include "base/CancellationToken.h"
#include "publishing/PostVideo.h"
#include "publishing/SocialPublishPlan.h"
#include "social/SocialTransport.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere {
class JobClock;
}

namespace quillmere::publishing {

// What an upload waits on, listens to and reports to.
struct VideoUploadContext {
    // The clock status checks wait on and deadlines are measured by; the real one when none is given.
    JobClock* clock = nullptr;
    CancellationToken cancellation;
    // The video's bytes sent so far and its size, as they go out.
    std::function<void(qint64 sent, qint64 total)> progress;
    // Told each time the platform accepted a part: the video's bytes accepted so far and its size.
    // What it throws ends the upload.
    std::function<void(qint64 accepted, qint64 total)> partAccepted;
};

// Uploads the video to X in 3 MiB segments (initialize, append, finalize, status) and returns
// its media id once X has processed it.
QCoro::Task<QString> uploadXVideo(SocialTransport transport, PostVideo video, QString token, VideoUploadContext context);

// Uploads the video to LinkedIn in the parts its instructions name, then the custom thumbnail
// when there is one, finalizes it for `owner` and returns the video's URN once LinkedIn has it
// available (with the thumbnail, when one was sent).
QCoro::Task<QString> uploadLinkedInVideo(SocialTransport transport, PostVideo video,
                                         std::optional<LinkedInVideoThumbnail> thumbnail, QString owner, QString token,
                                         VideoUploadContext context);

// The hook of the publish run: the X or LinkedIn upload of the plan's native video.
QCoro::Task<QString> uploadPlanVideo(const SocialTransport& transport, const SocialPublishPlan& plan, QString token,
                                     VideoUploadContext context);

namespace detail {
// The real clock when the context names none.
JobClock& clockOf(const VideoUploadContext& context);
// The progress of one part starting at `offset`, reported as the whole video's.
std::function<void(qint64 sent, qint64 total)> partProgress(const VideoUploadContext& context, qint64 offset, qint64 size);
// Ends an upload the writer cancelled: a SocialRequestError of cause `cancelled`, never uncertain
// (no upload request publishes anything).
[[noreturn]] void throwCancelled();
} // namespace detail

} // namespace quillmere::publishing
