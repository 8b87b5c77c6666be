#include "publishing/tiktok/TikTokPublishing.h"

#include "base/Logging.h"
#include "platform/crypto/Crypto.h"
#include "publishing/PhotoCopies.h"
#include "publishing/VideoReader.h"
#include "publishing/WorkspacePublications.h"
#include "social/tiktok/TikTokClient.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::publishing {

namespace {

using social::TikTokClient;

constexpr qint64 largestPhoto = 20'000'000;

// Fields of the publication record: TikTok's publish id and the list holding it, how much of the
// video went up, and the address and delete key of a photo hosted for TikTok.
const QString containerIdField = QStringLiteral("containerId");
const QString containersField = QStringLiteral("containers");
const QString uploadProgressField = QStringLiteral("uploadProgress");
const QString hostedPhotoKeyField = QStringLiteral("hostedPhotoKey");
const QString hostedPhotoURLField = QStringLiteral("hostedPhotoURL");

const QString unreadablePhoto = QStringLiteral("Choose a photo Quillmere can read.");

QString textOf(const WorkspaceRecord& receipt, const QString& key)
{
    const QJsonValue value = receipt.fields.value(key);
    return value.isString() ? value.toString() : QString();
}

// Whether a failure leaves room for TikTok (or the transport) having acted all the same.
bool mayHaveActed(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SocialRequestError& error) {
        return error.uncertain();
    } catch (const WorkspaceError&) {
        return false;
    } catch (...) {
        return true;
    }
}

// The failure as an uncertain one with its own sentence: TikTok holds the post, so however this
// attempt ended, only TikTok's status can say what became of it.
[[noreturn]] void rethrowUncertain(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SocialRequestError& error) {
        if (error.uncertain())
            throw;
        throw error.restated(error.errorDescription(), true);
    } catch (const Error& error) {
        throw SocialRequestError(error.message(), true);
    }
}

// Records the publish id TikTok handed over, before anything else happens.
void recordPublishID(StepInputs& in, const QString& publishID)
{
    in.receipt.fields.insert(containerIdField, publishID);
    in.receipt.fields.insert(containersField, QJsonArray{publishID});
    updatePublication(in.workspace, in.receipt);
}

// The post information every TikTok post carries.
QJsonObject postInfo(const SocialPublishPlan& plan)
{
    const TikTokReviewOptions& options = *plan.tiktok;
    return {{QStringLiteral("title"), plan.video ? options.caption : options.title},
            {QStringLiteral("privacy_level"), options.privacy},
            {QStringLiteral("disable_comment"), !options.comment},
            {QStringLiteral("brand_content_toggle"), options.branded},
            {QStringLiteral("brand_organic_toggle"), options.yourBrand}};
}

// The post's public id from a finished status: the first element of TikTok's list (under its
// misspelt key first), as text; none when there is no usable one.
QString publicPostID(const QJsonObject& data)
{
    QJsonValue list = data.value(QLatin1String("publicaly_available_post_id"));
    if (!list.isArray())
        list = data.value(QLatin1String("publicly_available_post_id"));
    if (!list.isArray() || list.toArray().isEmpty())
        return {};
    const QJsonValue first = list.toArray().first();
    if (first.isString())
        return first.toString();
    if (!first.isDouble())
        return {};
    // Whole numbers stay exact up to 64 bits when the reader kept them as integers.
    const QVariant exact = first.toVariant();
    if (exact.userType() == QMetaType::LongLong)
        return QString::number(exact.toLongLong());
    const double number = first.toDouble();
    if (std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return {};
    return QString::number(qint64(number));
}

QString postAddress(const SocialPublishPlan& plan, const QString& postID)
{
    static const QRegularExpression user(QStringLiteral("\\A[A-Za-z0-9_.]{1,100}\\z"));
    static const QRegularExpression post(QStringLiteral("\\A[0-9]{1,25}\\z"));
    const QString username = plan.creator ? plan.creator->username : QString();
    if (!user.match(username).hasMatch() || !post.match(postID).hasMatch())
        return {};
    return QStringLiteral("https://") + ServiceEndpoints::base(ServiceEndpoints::Service::tiktokWebsite).host()
        + QStringLiteral("/@") + username + (plan.video ? QStringLiteral("/video/") : QStringLiteral("/photo/")) + postID;
}

// Deletes the photo whose address and key the record holds, when there is one; they leave the
// record only once the host confirmed. Never fails: a photo that stays is logged.
QCoro::Task<void> removeHostedPhoto(StepInputs& in, const TikTokPhotoHost& host)
{
    const QString key = textOf(in.receipt, hostedPhotoKeyField);
    const QUrl address(textOf(in.receipt, hostedPhotoURLField), QUrl::StrictMode);
    if (key.isEmpty() || !address.isValid() || address.isEmpty() || !host.remove)
        co_return;
    // Named, not a braced temporary inside the co_await: GCC 12 may destroy such temporaries twice.
    HostedPhoto photo{address, key};
    bool removed = false;
    try {
        co_await host.remove(std::move(photo));
        removed = true;
    } catch (...) {
        qCWarning(logPublishing) << "A photo hosted for TikTok could not be deleted; it stays on the host.";
    }
    if (removed) {
        in.receipt.fields.remove(hostedPhotoKeyField);
        in.receipt.fields.remove(hostedPhotoURLField);
    }
}

// Prepares and uploads the plan's photo. The host's own failures are definite: nothing went to
// TikTok yet.
QCoro::Task<HostedPhoto> hostPhoto(const TikTokPhotoHost& host, QString path, std::optional<QString> expectedHash,
                                   QString token)
{
    std::optional<HostedPhoto> hosted;
    std::optional<WorkspaceError> refused;
    try {
        hosted = co_await host.upload(std::move(path), std::move(expectedHash), std::move(token));
    } catch (const WorkspaceError&) {
        throw;
    } catch (const Error& error) {
        refused.emplace(error.message());
    }
    if (refused)
        throw *refused;
    HostedPhoto photo = *hosted;
    co_return photo;
}

// The checked video opened for its upload, or the changed-video failure when it cannot be opened
// as a regular file or is no longer the size and modification time that were checked. Nothing is
// announced for such a file.
std::unique_ptr<VideoReader> openCheckedVideo(const QString& path, const TikTokVideo& video)
{
    const WorkspaceError changed(QStringLiteral("The video changed. Attach it again."));
    std::unique_ptr<VideoReader> reader;
    try {
        reader = std::make_unique<VideoReader>(PostVideo{path, QFileInfo(path).fileName(), video.size, video.hash});
    } catch (const WorkspaceError&) {
        throw changed;
    }
    if (video.ranges().isEmpty() || !video.isUnchanged(reader->descriptor()))
        throw changed;
    return reader;
}

// Starts a video post and sends its chunks; returns the publish id. `accepted` says whether
// TikTok holds a post: it is set once TikTok took the announcement, and cleared again when the
// upload stops before its last chunk, without which TikTok has nothing to publish.
// The whole upload reads the one file opened before the announcement, each chunk once, hashing
// what it reads; before the last chunk goes out, the bytes read are proven to be the checked file.
QCoro::Task<QString> sendVideo(StepInputs& in, const TikTokClient& client, bool& accepted)
{
    const SocialPublishPlan& plan = in.plan;
    const TikTokVideo& video = *plan.video;
    const TikTokReviewOptions& options = *plan.tiktok;
    QJsonObject info = postInfo(plan);
    info.insert(QStringLiteral("disable_duet"), !options.duet);
    info.insert(QStringLiteral("disable_stitch"), !options.stitch);
    info.insert(QStringLiteral("is_aigc"), options.aiGenerated);
    if (options.coverTimestampMS)
        info.insert(QStringLiteral("video_cover_timestamp_ms"), *options.coverTimestampMS);
    const QList<TikTokVideo::Range> ranges = video.ranges();
    const std::unique_ptr<VideoReader> reader = openCheckedVideo(*plan.image, video);
    const QJsonObject body{{QStringLiteral("post_info"), info},
                           {QStringLiteral("source_info"),
                            QJsonObject{{QStringLiteral("source"), QStringLiteral("FILE_UPLOAD")},
                                        {QStringLiteral("video_size"), video.size},
                                        {QStringLiteral("chunk_size"), ranges.first().end - ranges.first().start},
                                        {QStringLiteral("total_chunk_count"), qint64(ranges.size())}}}};
    const QJsonObject data = co_await client.initVideo(body, in.account.session.accessToken);
    const QString publishID = TikTokClient::publishID(data);
    accepted = true;
    recordPublishID(in, publishID);

    const QJsonValue upload = data.value(QLatin1String("upload_url"));
    const QUrl address(upload.toString(), QUrl::StrictMode);
    if (!upload.isString() || !client.isUploadAddress(address))
        throw SocialRequestError(
            QStringLiteral("TikTok returned an unexpected upload address. Check Publishing history."), true);
    for (qsizetype index = 0; index < ranges.size(); ++index) {
        // A named chunk: GCC 12 mishandles a braced temporary handed to a coroutine.
        TikTokClient::Chunk chunk;
        chunk.address = address;
        chunk.type = video.type;
        chunk.first = ranges[index].start;
        chunk.end = ranges[index].end;
        chunk.total = video.size;
        std::optional<WorkspaceError> unsent;
        try {
            chunk.bytes = reader->read(chunk.end - chunk.first);
            if (chunk.end == chunk.total)
                reader->verify();
        } catch (const WorkspaceError& error) {
            unsent.emplace(error);
        }
        if (unsent) {
            // The last chunk never goes out, so TikTok holds nothing it could publish; the next
            // attempt announces the post anew.
            in.receipt.fields.insert(containerIdField, QString());
            in.receipt.fields.insert(containersField, QJsonArray());
            accepted = false;
            throw *unsent;
        }
        co_await client.putChunk(std::move(chunk));
        in.receipt.fields.insert(uploadProgressField, ranges[index].end * 100 / video.size);
        updatePublication(in.workspace, in.receipt);
    }
    co_return publishID;
}

// Starts a photo post, hosting a local photo first when the account uses our host.
QCoro::Task<QString> sendPhoto(StepInputs& in, const TikTokClient& client, const TikTokPhotoHost& host, bool& accepted)
{
    const SocialPublishPlan& plan = in.plan;
    std::optional<QUrl> address;
    if (plan.image && plan.creator->usesManagedMedia) {
        // A photo an earlier attempt hosted for an announcement TikTok never took goes first.
        co_await removeHostedPhoto(in, host);
        const HostedPhoto hosted = co_await hostPhoto(host, *plan.image, plan.imageHash, in.account.session.accessToken);
        // The key is on the record before TikTok hears of the photo, so whoever learns the outcome
        // can delete it.
        in.receipt.fields.insert(hostedPhotoKeyField, hosted.key);
        in.receipt.fields.insert(hostedPhotoURLField, hosted.url.toString(QUrl::FullyEncoded));
        updatePublication(in.workspace, in.receipt);
        address = hosted.url;
    } else if (plan.publicImage) {
        address = QUrl(*plan.publicImage);
    }
    if (!address)
        throw WorkspaceError(QStringLiteral("Choose a photo or enter its verified public URL."));
    QJsonObject info = postInfo(plan);
    info.insert(QStringLiteral("description"), plan.tiktok->caption);
    info.insert(QStringLiteral("auto_add_music"), true);
    const QJsonObject body{
        {QStringLiteral("media_type"), QStringLiteral("PHOTO")},
        {QStringLiteral("post_mode"), QStringLiteral("DIRECT_POST")},
        {QStringLiteral("post_info"), info},
        {QStringLiteral("source_info"),
         QJsonObject{{QStringLiteral("source"), QStringLiteral("PULL_FROM_URL")},
                     {QStringLiteral("photo_images"), QJsonArray{address->toString(QUrl::FullyEncoded)}},
                     {QStringLiteral("photo_cover_index"), 0}}}};
    const QJsonObject data = co_await client.initPhoto(body, in.account.session.accessToken);
    const QString publishID = TikTokClient::publishID(data);
    accepted = true;
    recordPublishID(in, publishID);
    co_return publishID;
}

// Asks for the post's status until TikTok finished it one way or the other, or the checks run out.
QCoro::Task<PublicationStep> settle(StepInputs& in, const TikTokClient& client, const TikTokPhotoHost& host,
                                    QString publishID, std::chrono::milliseconds pause, bool& reportedFailed)
{
    for (int check = 1;; ++check) {
        const QJsonObject data = co_await client.publishStatus(publishID, in.account.session.accessToken);
        const QJsonValue status = data.value(QLatin1String("status"));
        const QString state = status.isString() ? status.toString() : QString();
        if (state == QLatin1String("PUBLISH_COMPLETE")) {
            co_await removeHostedPhoto(in, host);
            co_return PublicationStep{{QStringLiteral("id"), publishID},
                                      {QStringLiteral("url"), postAddress(in.plan, publicPostID(data))},
                                      {QStringLiteral("at"), workspaceTimestamp(in.workspace.now())}};
        }
        if (state == QLatin1String("FAILED")) {
            // The caller stores the cleared id with the failure; the next attempt posts anew.
            in.receipt.fields.insert(containerIdField, QString());
            in.receipt.fields.insert(containersField, QJsonArray());
            co_await removeHostedPhoto(in, host);
            reportedFailed = true;
            throw WorkspaceError(
                QStringLiteral("TikTok couldn\u2019t publish this post. Review the media and posting settings."));
        }
        if (check >= tikTokStatusChecks)
            throw WorkspaceError(
                QStringLiteral("TikTok is still processing the post. Review it again later to check the same attempt."));
        co_await QCoro::sleepFor(pause);
    }
}

} // namespace

QCoro::Task<TikTokCreator> tikTokCreator(const SocialTransport& transport, const ManagedSocialAccount& account)
{
    const TikTokClient client(transport);
    const QJsonObject data = co_await client.creatorInfo(account.session.accessToken);
    TikTokCreator creator;
    // Only a list of text counts; anything else in it makes the whole answer unusable.
    const QJsonArray offered = data.value(QLatin1String("privacy_level_options")).toArray();
    const bool allText = std::all_of(offered.begin(), offered.end(), [](const QJsonValue& code) { return code.isString(); });
    for (const QJsonValue& code : allText ? offered : QJsonArray()) {
        if (TikTokCreator::privacyCodes().contains(code.toString()))
            creator.privacy << code.toString();
    }
    if (creator.privacy.isEmpty())
        throw WorkspaceError(QStringLiteral("TikTok did not return publishing options for this account."));
    const auto text = [&](const char* key, const QString& otherwise) {
        const QJsonValue value = data.value(QLatin1String(key));
        return value.isString() ? value.toString() : otherwise;
    };
    const auto flag = [&](const char* key) { return data.value(QLatin1String(key)).toBool(false); };
    creator.username = text("creator_username", account.username);
    creator.name = text("creator_nickname", account.name);
    creator.commentDisabled = flag("comment_disabled");
    creator.duetDisabled = flag("duet_disabled");
    creator.stitchDisabled = flag("stitch_disabled");
    const QJsonValue longest = data.value(QLatin1String("max_video_post_duration_sec"));
    creator.maxDuration = longest.isDouble() ? longest.toDouble() : 0;
    creator.usesManagedMedia = account.ownApp != true;
    co_return creator;
}

QCoro::Task<bool> tikTokOffersEveryone(SocialTransport transport, ManagedSocialAccount account)
{
    const TikTokCreator creator = co_await tikTokCreator(transport, account);
    co_return creator.privacy.contains(QStringLiteral("PUBLIC_TO_EVERYONE"));
}

QByteArray tikTokPhotoJpeg(const QString& path, const std::optional<QString>& expectedHash)
{
    // Opened once, never through a link and never waiting on a FIFO; only a regular file is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    QFile file;
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
    struct stat info {};
    if (!file.isOpen() || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw WorkspaceError(unreadablePhoto);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QByteArray bytes = file.read(largestPhoto + 1);
    if (bytes.isEmpty() || bytes.size() > largestPhoto)
        throw WorkspaceError(unreadablePhoto);
    if (expectedHash && QString::fromLatin1(crypto::sha256(bytes).toHex()) != *expectedHash)
        throw WorkspaceError(unreadablePhoto);
    const QImage picture = uprightPhoto(bytes, 1080);
    if (picture.isNull())
        throw WorkspaceError(unreadablePhoto);
    const std::optional<QByteArray> jpeg = jpegOf(picture, 87);
    if (!jpeg)
        throw WorkspaceError(QStringLiteral("Couldn\u2019t prepare the TikTok photo."));
    if (jpeg->size() < 100 || jpeg->size() > 4'000'000)
        throw WorkspaceError(QStringLiteral("Choose a smaller TikTok photo."));
    return *jpeg;
}

QCoro::Task<PublicationStep> publishTikTok(StepInputs& in, TikTokPhotoHost host, std::chrono::milliseconds pause)
{
    if (!host.upload)
        host = connectionServicePhotoHost(in.transport);
    const SocialPublishPlan& plan = in.plan;
    if (!plan.tiktok || !plan.creator)
        throw WorkspaceError(QStringLiteral("Review the TikTok post first."));
    const TikTokClient client(in.transport);

    // An id an earlier attempt recorded means TikTok holds that post: only its status is asked,
    // whatever the choices say now.
    QString publishID = textOf(in.receipt, containerIdField);
    bool accepted = !publishID.isEmpty();
    if (!accepted)
        plan.tiktok->validate(*plan.creator, plan.video);
    bool reportedFailed = false;
    std::optional<PublicationStep> step;
    std::exception_ptr failure;
    try {
        if (!accepted) {
            QCoro::Task<QString> sending = plan.video && plan.image ? sendVideo(in, client, accepted)
                                                                     : sendPhoto(in, client, host, accepted);
            publishID = co_await std::move(sending);
        }
        step = co_await settle(in, client, host, publishID, pause, reportedFailed);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return *step;
    if (!accepted) {
        // TikTok did not take the post: a photo hosted for it goes, unless TikTok may have it.
        if (!mayHaveActed(failure))
            co_await removeHostedPhoto(in, host);
        std::rethrow_exception(failure);
    }
    if (reportedFailed)
        std::rethrow_exception(failure);
    rethrowUncertain(failure);
}

} // namespace quillmere::publishing
