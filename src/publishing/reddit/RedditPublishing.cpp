/*
 * Submits a reviewed plan to Reddit and turns the answer into the step to record. The short
 * publishReddit() picks the host map and the wait, then hands over to the longer one, which
 * uploads an image if there is one, submits the form and reads the reply. The post's address comes
 * directly in the reply or, for an image, later over a WebSocket; both go through redditReceipt().
 * Errors before and after a possible submission differ: a SocialRequestError marked true means the
 * post may exist.
 */
#include "publishing/reddit/RedditPublishing.h"

#include "social/WrittenAuthority.h"
#include "social/reddit/RedditClient.h"
#include "social/reddit/RedditImageConfirmation.h"
#include "workspace/Workspace.h"
#include "workspace/WorkspaceError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace quillmere::publishing {

namespace {

const QString unconfirmedSubmission = QStringLiteral("Reddit didn\u2019t confirm a submission. Check the subreddit.");

} // namespace

PublicationStep redditReceipt(const QString& address, const QDateTime& now)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString domain = social::RedditClient::webDomain();
    const QString written = social::writtenAuthority(address);
    // The id must run up to a slash or the end of the path, so "/comments/abC" does not match as
    // "ab".
    static const QRegularExpression comments(QStringLiteral("/comments/[a-z0-9]+(?:/|\\z)"));
    const QRegularExpressionMatch match = comments.match(url.path());
    if (!url.isValid() || url.scheme() != QLatin1String("https") || (written != domain && written != QLatin1String("www.") + domain)
        || !url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1 || !match.hasMatch())
        throw SocialRequestError(QStringLiteral("Reddit didn\u2019t confirm a valid post address. Check the account."), true);
    // For "/r/test/comments/abc123/title/" the match is "/comments/abc123/", which splits into
    // "comments" and "abc123"; the last part is the id, recorded as "t3_abc123".
    const QString id = match.captured().split(u'/', Qt::SkipEmptyParts).constLast();
    return {{QStringLiteral("id"), QStringLiteral("t3_") + id},
            {QStringLiteral("url"), url.toString(QUrl::FullyEncoded)},
            {QStringLiteral("at"), workspaceTimestamp(now)}};
}

QCoro::Task<PublicationStep> publishReddit(StepInputs& in)
{
    ServiceEndpoints endpoints;
    // Only an image post waits on a WebSocket, so a text post keeps the default host map and
    // cannot fail over the environment's settings.
    if (in.plan.image) {
        try {
            endpoints = ServiceEndpoints::fromEnvironment();
        } catch (const EndpointsError& error) {
            throw WorkspaceError(error.errorDescription());
        }
    }
    co_return co_await publishReddit(in, std::move(endpoints), social::redditConfirmationLimit);
}

QCoro::Task<PublicationStep> publishReddit(StepInputs& in, ServiceEndpoints endpoints,
                                           std::chrono::milliseconds confirmationLimit)
{
    const SocialPublishPlan& plan = in.plan;
    // Checked before anything is sent, so this failure leaves nothing on Reddit.
    if (!plan.subreddit || plan.subreddit->isEmpty())
        throw WorkspaceError(QStringLiteral("Choose a subreddit."));
    const QString token = in.account.session.accessToken;
    const social::RedditClient client(in.transport);

    // These are the fields of a text post. The text is the plan's first post, or empty when the
    // plan has none.
    QMap<QString, QString> form{{QStringLiteral("api_type"), QStringLiteral("json")},
                                {QStringLiteral("kind"), QStringLiteral("self")},
                                {QStringLiteral("sr"), *plan.subreddit},
                                {QStringLiteral("title"), plan.title},
                                {QStringLiteral("text"), plan.posts.value(0)},
                                {QStringLiteral("resubmit"), QStringLiteral("false")}};
    if (plan.flair && !plan.flair->isEmpty())
        form.insert(QStringLiteral("flair_id"), *plan.flair);
    if (plan.image) {
        // The image is loaded against the reviewed hash and the size limit before the upload, and
        // the upload must finish before the submission because the form carries its address.
        const ImageBytes image = imageBytes(*plan.image, plan.imageHash, redditImageBytes);
        const QUrl uploaded = co_await client.uploadImage(image.bytes, image.type, token);
        form.insert(QStringLiteral("url"), uploaded.toString(QUrl::FullyEncoded));
        // Inserting under an existing key replaces the value, so this turns the "self" post into
        // an image post.
        form.insert(QStringLiteral("kind"), QStringLiteral("image"));
        form.insert(QStringLiteral("validate_on_submit"), QStringLiteral("true"));
    }

    // A missing or oddly typed "json" member becomes an empty object, which has no errors and no
    // address and so ends as an unconfirmed submission below.
    const QJsonObject answer = (co_await client.submit(form, token)).value(QLatin1String("json")).toObject();
    const QJsonValue errors = answer.value(QLatin1String("errors"));
    // A non-empty error list is a definite refusal, so it is a WorkspaceError without the
    // uncertain mark. An empty or absent list goes on.
    if (errors.isArray() && !errors.toArray().isEmpty())
        throw WorkspaceError(
            QStringLiteral("Reddit rejected the submission. Check the subreddit\u2019s rules, flair, and posting limits."));
    const QJsonObject data = answer.value(QLatin1String("data")).toObject();
    const QJsonValue url = data.value(QLatin1String("url"));
    if (url.isString()) {
        const PublicationStep step = redditReceipt(url.toString(), in.workspace.now());
        const QJsonValue name = data.value(QLatin1String("name"));
        // The id cut from the address must equal the name Reddit gave: an address with
        // "/comments/abc1/" needs the name "t3_abc1". A missing name counts as a conflict too.
        if (!name.isString() || name.toString() != step.value(QStringLiteral("id")))
            throw SocialRequestError(QStringLiteral("Reddit returned conflicting post details. Check the account."), true);
        co_return step;
    }
    const QJsonValue socket = data.value(QLatin1String("websocket_url"));
    // Without an address, only an image post with a WebSocket to listen on can still be confirmed.
    // Otherwise the outcome is unknown and marked uncertain.
    if (!plan.image || !socket.isString())
        throw SocialRequestError(unconfirmedSubmission, true);
    const QString redirect =
        co_await social::redditImageConfirmation(socket.toString(), std::move(endpoints), confirmationLimit);
    // The address from the WebSocket passes the same checks as a direct one, but there is no post
    // name here to compare it with.
    co_return redditReceipt(redirect, in.workspace.now());
}

} // namespace quillmere::publishing
