/*
 * Sends one video to X in segments, waits until X has processed it and returns the id X gave the
 * upload. The coroutine opens the upload, appends the segments in file order, has the reader check
 * the file, finalizes, and then polls the status. The later calls to X all carry the id from the
 * first one, so their order is fixed. Cancellation is checked before each segment and after each
 * wait, and it leaves as an exception, as a rejected or overdue video does.
 */
#include "publishing/PostVideoUpload.h"

#include "platform/jobs/JobClock.h"
#include "publishing/VideoReader.h"
#include "social/x/XClient.h"
#include "workspace/WorkspaceError.h"

#include <QJsonObject>

#include <algorithm>
#include <chrono>

namespace quillmere::publishing {

namespace {

constexpr qint64 segmentBytes = 3 * 1024 * 1024;
constexpr std::chrono::seconds processingLimit{240};

// The wait X asks for between status checks: whole seconds from 1 to 60, 2 when it names none.
std::chrono::milliseconds waitAsked(const QJsonObject& processing)
{
    const QJsonValue after = processing.value(QLatin1String("check_after_secs"));
    const double seconds = after.toDouble(-1);
    // Falls back to 2 seconds when the value is missing, not a number or not whole, so 2.5 and the
    // text "5" both give 2. Whole numbers go through the clamp below: 0 becomes 1 and 90 becomes
    // 60.
    if (!after.isDouble() || seconds != double(qint64(seconds)))
        return std::chrono::seconds(2);
    return std::chrono::seconds(std::clamp<qint64>(qint64(seconds), 1, 60));
}

} // namespace

QCoro::Task<QString> uploadXVideo(SocialTransport transport, PostVideo video, QString token, VideoUploadContext context)
{
    const social::XClient client(transport);
    JobClock& clock = detail::clockOf(context);
    const QString id = co_await client.initializeVideoUpload(video.size, token);

    // One pass over the file: each segment read once, hashed as it is read, sent, and the whole
    // proven to be the checked file before X is asked to finalize.
    VideoReader reader(video);
    int index = 0;
    for (qint64 offset = 0; offset < video.size; offset += segmentBytes, ++index) {
        if (context.cancellation.isCancelled())
            detail::throwCancelled();
        // The last segment takes what is left: 7 MiB goes out as 3, 3 and 1 MiB with indexes 0, 1
        // and 2.
        const qint64 length = std::min(segmentBytes, video.size - offset);
        QByteArray segment = reader.read(length);
        // Named, not temporaries inside the co_await: GCC 12 may destroy such temporaries twice.
        std::function<void(qint64, qint64)> progress = detail::partProgress(context, offset, video.size);
        co_await client.appendVideoSegment(id, index, std::move(segment), token, std::move(progress),
                                           context.cancellation);
        if (context.partAccepted)
            context.partAccepted(offset + length, video.size);
    }
    reader.verify();

    QJsonObject data = co_await client.finalizeVideoUpload(id, token);
    // The limit starts once finalize has answered, so the time spent sending does not count
    // against it.
    const auto deadline = clock.now() + processingLimit;
    for (;;) {
        if (data.value(QLatin1String("id")) != id)
            throw WorkspaceError(QStringLiteral("X couldn\u2019t confirm the uploaded video."));
        const QJsonValue processingValue = data.value(QLatin1String("processing_info"));
        const QJsonObject processing = processingValue.toObject();
        const QJsonValue state = processing.value(QLatin1String("state"));
        // Another state than these two falls through to the wait. Without a state, the upload
        // counts as done once X describes it as an MP4 video.
        if (state.isString()) {
            if (state.toString() == QLatin1String("succeeded"))
                co_return id;
            if (state.toString() == QLatin1String("failed"))
                throw WorkspaceError(QStringLiteral("X rejected the video during processing."));
        } else if (data.value(QLatin1String("video")).toObject().value(QLatin1String("video_type"))
                   == QLatin1String("video/mp4")) {
            co_return id;
        }
        const std::chrono::milliseconds wait = processingValue.isObject() ? waitAsked(processing) : std::chrono::seconds(2);
        co_await clock.sleep(wait, context.cancellation);
        // A cancelled wait must not lead to another status request.
        if (context.cancellation.isCancelled())
            detail::throwCancelled();
        data = co_await client.videoUploadStatus(id, token);
        if (clock.now() >= deadline)
            throw WorkspaceError(QStringLiteral("X is still processing the video. Review the post and try again."));
    }
}

} // namespace quillmere::publishing
