/*
 * Sends a video to LinkedIn in parts and returns its URN once LinkedIn reports it ready. The
 * answer to the initialize call sets the byte ranges and addresses; the loop checks each range
 * against the file, reads it through one reader, sends it and keeps the receipt. Verifying the
 * file and sending the optional thumbnail come before finalize, which takes the receipts in part
 * order. The status is then polled until the video is available, has failed or runs out of time.
 * Failures leave as exceptions, so a returned URN means LinkedIn named the expected video and
 * owner.
 */
#include "publishing/PostVideoUpload.h"

#include "platform/jobs/JobClock.h"
#include "publishing/VideoReader.h"
#include "social/linkedin/LinkedInClient.h"
#include "workspace/WorkspaceError.h"

#include <QJsonObject>

#include <algorithm>
#include <chrono>

namespace quillmere::publishing {

namespace {

// 8388608 bytes, the longest range accepted from one instruction; a part is held in memory whole
// while it is sent.
constexpr qint64 largestPart = 8 * 1024 * 1024;
// Counted from the end of finalize, not from the start of the upload. With pauses of 3 seconds and
// instant answers, 240 seconds leave room for 80 status questions, at 0, 3 and so on up to 237.
constexpr std::chrono::seconds processingLimit{240};
constexpr std::chrono::seconds statusWait{3};

const QString invalidInstructions = QStringLiteral("LinkedIn returned invalid video upload instructions.");

// A JSON number that is a whole number of bytes.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The cast drops the fraction, so 1.5 becomes 1 and fails the comparison, while 8388607
    // survives it.
    if (number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

bool isHttpsAddress(const QJsonValue& value)
{
    const QUrl address(value.toString(), QUrl::StrictMode);
    return value.isString() && address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty();
}

} // namespace

// The parameters are taken by value so that they live in the coroutine frame across each co_await,
// whatever becomes of the caller's own objects.
QCoro::Task<QString> uploadLinkedInVideo(SocialTransport transport, PostVideo video,
                                         std::optional<LinkedInVideoThumbnail> thumbnail, QString owner, QString token,
                                         VideoUploadContext context)
{
    const social::LinkedInClient client(transport);
    JobClock& clock = detail::clockOf(context);
    const social::LinkedInClient::VideoUpload upload =
        co_await client.initializeVideoUpload(token, owner, video.size, thumbnail.has_value());
    const QString urn = upload.video;

    // Checked before a byte of the video is read or sent.
    QUrl thumbnailAddress;
    if (thumbnail) {
        thumbnailAddress = QUrl(upload.thumbnailAddress.toString(), QUrl::StrictMode);
        if (!upload.thumbnailAddress.isString() || !social::LinkedInClient::isThumbnailAddress(thumbnailAddress))
            throw WorkspaceError(QStringLiteral("LinkedIn didn\u2019t return an upload URL for the selected thumbnail."));
    }

    // One pass over the file: each part read once, hashed as it is read, sent, and the whole
    // proven to be the checked file before LinkedIn is asked to finalize.
    VideoReader reader(video);
    QStringList receipts;
    qint64 expected = 0;
    for (const QJsonValue item : upload.instructions) {
        if (context.cancellation.isCancelled())
            detail::throwCancelled();
        const QJsonObject instruction = item.toObject();
        const std::optional<qint64> first = wholeNumber(instruction.value(QLatin1String("firstByte")));
        const std::optional<qint64> last = wholeNumber(instruction.value(QLatin1String("lastByte")));
        const QJsonValue addressValue = instruction.value(QLatin1String("uploadUrl"));
        const QUrl address(addressValue.toString(), QUrl::StrictMode);
        // Ranges must follow one another without gap or overlap, begin inside the file and hold at
        // most 8 MiB. The last byte is inclusive, hence the - 1: 0 to 8388607 is a full part.
        if (!first || *first != expected || *first >= video.size || !last || *last < *first
            || *last - *first > largestPart - 1 || !addressValue.isString()
            || !social::LinkedInClient::isVideoPartAddress(address))
            throw WorkspaceError(invalidInstructions);
        // A range may reach past the end of the file and is cut there. In a file of 10000000
        // bytes, 8388608 to 16777215 ends at 9999999, so 1611392 bytes are read.
        const qint64 end = std::min(video.size - 1, *last);
        QByteArray bytes = reader.read(end - *first + 1);
        // Named, not temporaries inside the co_await: GCC 12 may destroy such temporaries twice.
        std::function<void(qint64, qint64)> progress = detail::partProgress(context, *first, video.size);
        const QString receipt =
            co_await client.uploadVideoPart(address, std::move(bytes), std::move(progress), context.cancellation);
        receipts << receipt;
        // Equals the file size after the final part, so one more instruction would fail the check
        // above.
        expected = end + 1;
        if (context.partAccepted)
            context.partAccepted(expected, video.size);
    }
    // Instructions that leave the end of the file out fail here too, before finalize.
    reader.verify();

    if (thumbnail) {
        std::optional<QString> failed;
        try {
            co_await client.uploadVideoThumbnail(thumbnailAddress, thumbnail->jpeg);
        } catch (const WorkspaceError& error) {
            failed = error.errorDescription();
        }
        if (failed)
            throw WorkspaceError(QStringLiteral("Couldn\u2019t upload the LinkedIn video thumbnail. ") + *failed);
    }

    co_await client.finalizeVideoUpload(token, urn, upload.uploadToken, receipts);
    const auto deadline = clock.now() + processingLimit;
    for (;;) {
        const QJsonObject status = co_await client.videoStatus(token, urn);
        if (status.value(QLatin1String("id")) != urn || status.value(QLatin1String("owner")) != owner)
            throw WorkspaceError(QStringLiteral("LinkedIn couldn\u2019t confirm the uploaded video and its owner."));
        const QString state = status.value(QLatin1String("status")).toString();
        if (state == QLatin1String("AVAILABLE")) {
            // An available video whose custom thumbnail has no https address yet counts as
            // unfinished: control falls through to the pause and asks again.
            if (!thumbnail || isHttpsAddress(status.value(QLatin1String("thumbnail"))))
                co_return urn;
        } else if (state == QLatin1String("PROCESSING_FAILED")) {
            throw WorkspaceError(QStringLiteral("LinkedIn rejected the video during processing."));
        } else if (state != QLatin1String("PROCESSING") && state != QLatin1String("WAITING_UPLOAD")) {
            throw WorkspaceError(QStringLiteral("LinkedIn returned an unknown video status."));
        }
        co_await clock.sleep(statusWait, context.cancellation);
        if (context.cancellation.isCancelled())
            detail::throwCancelled();
        // Tested after the pause, so LinkedIn is asked at least once before time can run out.
        if (clock.now() >= deadline) {
            throw WorkspaceError(thumbnail ? QStringLiteral("LinkedIn hasn\u2019t confirmed the video and custom thumbnail. "
                                                            "Review the draft again before posting.")
                                           : QStringLiteral("LinkedIn is still processing the video. Review the post and try again."));
        }
    }
}

} // namespace quillmere::publishing
