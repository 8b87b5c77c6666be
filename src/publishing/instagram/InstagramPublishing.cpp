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

// The container fields for the plan's media; the caption is set by the caller.
QMap<QString, QString> mediaFields(const SocialPublishPlan& plan)
{
    if (plan.nativeVideo) {
        // Reels are fetched from the writer's media bucket, which this build does not reach yet.
        throw WorkspaceError(QStringLiteral("The Instagram media bucket changed. Review the Reel again."));
    }
    if (plan.r2)
        throw WorkspaceError(QStringLiteral("The R2 connection or image changed. Review the post again."));
    if (!plan.publicImage)
        throw WorkspaceError(QStringLiteral("Enter an Instagram image URL."));
    return {{QStringLiteral("image_url"), QUrl(*plan.publicImage).toString(QUrl::FullyEncoded)}};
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
        QMap<QString, QString> fields = mediaFields(plan);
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
