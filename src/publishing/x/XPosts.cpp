#include "publishing/PublishSteps.h"

#include "publishing/WorkspacePublications.h"
#include "social/x/XClient.h"
#include "social/x/XQuoteComposer.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillmere::publishing {

namespace {

QString statusAddress(const QString& id)
{
    return QStringLiteral("https://%1/i/web/status/%2").arg(QLatin1String(x_quote_composer::currentHost), id);
}

// Stores the record and takes it back as stored.
WorkspaceRecord store(Workspace& workspace, const WorkspaceRecord& receipt)
{
    updatePublication(workspace, receipt);
    return listedRecordOf(workspace, RecordKind::publication, receipt.id()).value_or(receipt);
}

} // namespace

QCoro::Task<WorkspaceRecord> publishXPosts(StepInputs& in)
{
    const QStringList& posts = in.plan.posts;
    const QString& token = in.account.session.accessToken;
    const social::XClient client(in.transport);
    // Every post up to the length of the step list is already out: it is never sent again. A list
    // longer than the plan (which the run's fingerprint check rules out) counts as complete too.
    for (qsizetype next = in.steps.size(); next < posts.size(); ++next) {
        social::XNewPost post;
        post.text = posts[next];
        if (next == 0) {
            post.replyTo = in.plan.replyID;
            if (in.videoID)
                post.mediaIDs << *in.videoID;
            else if (in.plan.image)
                post.mediaIDs << co_await uploadXImage(in.transport, *in.plan.image, in.plan.imageHash, token);
        } else {
            const QString previous = in.steps[next - 1].value(QStringLiteral("id"));
            if (!previous.isEmpty())
                post.replyTo = previous;
        }
        const QString id = co_await client.createPost(std::move(post), token);

        PublicationStep step;
        step.insert(QStringLiteral("id"), id);
        step.insert(QStringLiteral("url"), statusAddress(id));
        step.insert(QStringLiteral("at"), workspaceTimestamp(in.workspace.now()));
        if (next == 0 && in.videoID)
            step.insert(QStringLiteral("videoId"), *in.videoID);
        // The post is out: the step joins the list and the record before the write, so that a
        // failing write still leaves it where the run records the outcome, and no later attempt
        // sends this post again.
        in.steps << step;
        in.receipt.fields.insert(RecordField::steps, stepsJson(in.steps));
        in.receipt = store(in.workspace, in.receipt);
    }

    in.receipt.fields.insert(RecordField::steps, stepsJson(in.steps));
    WorkspaceRecord finished = in.receipt;
    finished.setText(RecordField::status, rawValue(PublicationStatus::published));
    finished.setText(RecordField::publishedAt, workspaceTimestamp(in.workspace.now()));
    finished.setText(RecordField::error, QString());
    in.receipt = store(in.workspace, finished);
    co_return in.receipt;
}

} // namespace quillmere::publishing
