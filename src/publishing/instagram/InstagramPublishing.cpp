#include "publishing/instagram/InstagramPublishing.h"

#include "publishing/WorkspacePublications.h"
#include "social/WrittenAuthority.h"
#include "social/instagram/InstagramClient.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace quillmere::publishing {

namespace {

const QString containerField = QStringLiteral("containerId");
const QString containersField = QStringLiteral("containers");

bool isMediaID(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9]{1,25}\\z"));
    return pattern.match(id).hasMatch();
}

// The answer's "id" when it is a media id, else empty.
QString mediaID(const QJsonObject& answer)
{
    const QJsonValue id = answer.value(QLatin1String("id"));
    return id.isString() && isMediaID(id.toString()) ? id.toString() : QString();
}

const QString imageChanged = QStringLiteral("The R2 connection or image changed. Review the post again.");
const QString bucketChanged = QStringLiteral("The Instagram media bucket changed. Review the Reel again.");

// A two-hour link to an object just put in the bucket and recorded in the workspace.
QString recordedLink(StepInputs& in, const R2Client& bucket, const R2Client::Media& media)
{
    saveR2Media(in.workspace, media, *in.plan.r2);
    return bucket.link(media.key).toString(QUrl::FullyEncoded);
}

// A photo re-encoded for Instagram, put in the bucket and recorded; a two-hour link to it.
QCoro::Task<QString> hostPhoto(StepInputs& in, R2Client& bucket, QString path, QString hash)
{
    QCoro::Task<R2Client::Media> uploading = bucket.uploadInstagram(std::move(path), std::move(hash));
    const R2Client::Media media = co_await std::move(uploading);
    QString link = recordedLink(in, bucket, media);
    co_return link;
}

// The container fields for the plan's media; the caption is set by the caller. Media the plan
// hosts on the writer's R2 bucket are put there first (the video unchanged, photos re-encoded),
// recorded, and handed to Instagram as two-hour links. The objects stay in the bucket.
QCoro::Task<QMap<QString, QString>> mediaFields(StepInputs& in)
{
    const SocialPublishPlan& plan = in.plan;
    QMap<QString, QString> fields;
    if (!plan.nativeVideo && !plan.r2) {
        if (!plan.publicImage)
            throw WorkspaceError(QStringLiteral("Enter an Instagram image URL."));
        fields.insert(QStringLiteral("image_url"), QUrl(*plan.publicImage).toString(QUrl::FullyEncoded));
        co_return fields;
    }
    const QString changed = plan.nativeVideo ? bucketChanged : imageChanged;
    if (!plan.r2)
        throw WorkspaceError(changed);
    // The bucket as saved now must be the one the writer reviewed.
    std::optional<R2Client> bucket;
    if (in.r2) {
        QCoro::Task<std::optional<R2Client>> reading = in.r2();
        bucket = co_await std::move(reading);
    }
    if (!bucket || bucket->configuration() != *plan.r2)
        throw WorkspaceError(changed);

    if (plan.nativeVideo) {
        const PostVideo video = *plan.nativeVideo;
        QCoro::Task<R2Client::Media> uploading = bucket->upload(video.path, video.hash, {}, in.videoProgress);
        const R2Client::Media media = co_await std::move(uploading);
        fields.insert(QStringLiteral("video_url"), recordedLink(in, *bucket, media));
        fields.insert(QStringLiteral("media_type"), QStringLiteral("REELS"));
        if (plan.instagramCover && plan.instagramCoverHash) {
            QCoro::Task<QString> hosting = hostPhoto(in, *bucket, *plan.instagramCover, *plan.instagramCoverHash);
            const QString coverLink = co_await std::move(hosting);
            fields.insert(QStringLiteral("cover_url"), coverLink);
        }
        co_return fields;
    }
    if (!plan.image || !plan.imageHash)
        throw WorkspaceError(imageChanged);
    QCoro::Task<QString> hosting = hostPhoto(in, *bucket, *plan.image, *plan.imageHash);
    const QString imageLink = co_await std::move(hosting);
    fields.insert(QStringLiteral("image_url"), imageLink);
    co_return fields;
}

// The permalink when Instagram's web site serves it over https, else empty.
QString acceptedPermalink(const QJsonObject& answer)
{
    const QJsonValue value = answer.value(QLatin1String("permalink"));
    if (!value.isString())
        return {};
    const QUrl url(value.toString(), QUrl::StrictMode);
    const QString web = ServiceEndpoints::base(ServiceEndpoints::Service::instagramWebsite).host();
    const QString domain = web.startsWith(QLatin1String("www.")) ? web.mid(4) : web;
    // Compared as written: QUrl lower-cases the host.
    const QString host = social::writtenAuthority(value.toString());
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userName().isEmpty()
        || !url.password().isEmpty() || (host != domain && host != QLatin1String("www.") + domain))
        return {};
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

QCoro::Task<PublicationStep> publishInstagram(StepInputs& in)
{
    co_return co_await publishInstagram(in, instagramStatusPause);
}

QCoro::Task<PublicationStep> publishInstagram(StepInputs& in, std::chrono::milliseconds pause)
{
    const SocialPublishPlan& plan = in.plan;
    const QString token = in.account.session.accessToken;
    const social::InstagramClient client(in.transport);
    // The account id becomes a path segment: only Instagram's own form of it is used.
    if (!isMediaID(in.account.id))
        throw WorkspaceError(QStringLiteral("The connected Instagram account is invalid. Reconnect it in Connections."));

    // A container recorded by an earlier attempt of this record is polled again, never replaced.
    const QJsonValue saved = in.receipt.fields.value(containerField);
    QString container = saved.isString() ? saved.toString() : QString();
    if (!container.isEmpty() && !isMediaID(container))
        throw WorkspaceError(QStringLiteral("The saved Instagram container is invalid."));
    if (container.isEmpty()) {
        QCoro::Task<QMap<QString, QString>> hosting = mediaFields(in);
        QMap<QString, QString> fields = co_await std::move(hosting);
        fields.insert(QStringLiteral("caption"), plan.posts.value(0));
        container = mediaID(co_await client.createContainer(in.account.id, fields, token));
        if (container.isEmpty())
            throw WorkspaceError(QStringLiteral("Instagram didn\u2019t return a media container."));
        in.receipt.fields.insert(containerField, container);
        in.receipt.fields.insert(containersField, QJsonArray{container});
        updatePublication(in.workspace, in.receipt);
    }

    for (int asked = 1;; ++asked) {
        const QJsonValue status = (co_await client.containerStatus(container, token)).value(QLatin1String("status_code"));
        const QString state = status.isString() ? status.toString() : QString();
        if (state == QLatin1String("FINISHED"))
            break;
        if (state == QLatin1String("PUBLISHED"))
            throw SocialRequestError(
                QStringLiteral("Instagram reports this container already went out. Check the account."), true);
        if (state == QLatin1String("ERROR") || state == QLatin1String("EXPIRED")) {
            // The caller stores the cleared container with the failure; the next attempt makes a new one.
            in.receipt.fields.insert(containerField, QString());
            in.receipt.fields.insert(containersField, QJsonArray());
            throw WorkspaceError(
                plan.nativeVideo
                    ? QStringLiteral("Instagram couldn\u2019t process the Reel. Check the MP4 and R2 media hosting.")
                    : QStringLiteral("Instagram couldn\u2019t process this image. Check the public JPEG URL."));
        }
        if (asked == instagramStatusPolls)
            throw WorkspaceError(QStringLiteral("Instagram is still processing the media. Review and try again later."));
        co_await QCoro::sleepFor(pause);
    }

    const QString media = mediaID(co_await client.publishContainer(in.account.id, container, token));
    if (media.isEmpty())
        throw SocialRequestError(QStringLiteral("Instagram didn\u2019t confirm a published post ID. Check the account."), true);

    PublicationStep step{{QStringLiteral("id"), media},
                         {QStringLiteral("url"), QString()},
                         {QStringLiteral("at"), workspaceTimestamp(in.workspace.now())}};
    in.receipt.fields.insert(RecordField::steps, QJsonArray{QJsonObject{{QStringLiteral("id"), media},
                                                                        {QStringLiteral("url"), QString()},
                                                                        {QStringLiteral("at"), step.value("at")}}});
    try {
        updatePublication(in.workspace, in.receipt);
    } catch (const Error&) {
        // The post is live: a record that cannot say so must never read as a plain failure, which
        // would let a new attempt post it again. The step stays on the caller's record.
        throw SocialRequestError(
            QStringLiteral("Instagram published the post, but the workspace couldn\u2019t record it. Check the account."),
            true);
    }

    try {
        step.insert(QStringLiteral("url"), acceptedPermalink(co_await client.permalink(media, token)));
    } catch (const Error&) {
        // The permalink is a courtesy: the post went out whatever the look-up says.
    }
    co_return step;
}

} // namespace quillmere::publishing
