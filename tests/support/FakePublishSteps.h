#pragma once
// A stand-in X step for the publish run's tests and benchmark, until they take the real one: it
// posts each post of the plan not yet confirmed to the X API's "/2/tweets" through the run's
// transport, each one a reply to the one before, and records every confirmed post at once, as a
// platform step must. fakeXPostsAnswer() plays the X side on a FakeHttpServer.

#include "publishing/PublishSteps.h"
#include "publishing/WorkspacePublications.h"
#include "support/FakeHttpServer.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <memory>

namespace quillmere::test {

// Stores the record and takes it back as stored.
inline void storeReceipt(publishing::StepInputs& in)
{
    publishing::updatePublication(in.workspace, in.receipt);
    if (const WorkspaceRecord* stored = lookup::find(in.workspace.records(), RecordKind::publication, in.receipt.id()))
        in.receipt = *stored;
}

inline QCoro::Task<WorkspaceRecord> fakeXPosts(publishing::StepInputs& in)
{
    for (qsizetype index = in.steps.size(); index < in.plan.posts.size(); ++index) {
        SocialRequest call;
        call.url = QUrl(QStringLiteral("https://api.x.com/2/tweets"));
        call.method = "POST";
        call.token = in.account.session.accessToken;
        call.platform = SocialPlatform::x;
        call.publishes = true;
        QJsonObject body{{QStringLiteral("text"), in.plan.posts[index]}};
        if (index > 0)
            body.insert(QStringLiteral("reply"),
                        QJsonObject{{QStringLiteral("in_reply_to_tweet_id"), in.steps.last().value(QStringLiteral("id"))}});
        call.json = body;
        const SocialResponse answer = co_await in.transport.request(std::move(call));
        const QString id = answer.value.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toString();
        in.steps.append({{QStringLiteral("id"), id},
                         {QStringLiteral("url"), QStringLiteral("https://x.com/i/web/status/") + id},
                         {QStringLiteral("at"), workspaceTimestamp(in.workspace.now())}});
        in.receipt.fields.insert(RecordField::steps, publishing::stepsJson(in.steps));
        storeReceipt(in);
    }
    in.receipt.setText(RecordField::status, QStringLiteral("published"));
    in.receipt.setText(RecordField::publishedAt, workspaceTimestamp(in.workspace.now()));
    storeReceipt(in);
    co_return WorkspaceRecord(in.receipt);
}

// Answers "POST /2/tweets" with a new post id each time, from 1001 up.
inline void fakeXPostsAnswer(FakeHttpServer& server)
{
    auto next = std::make_shared<std::atomic<int>>(1001);
    server.on("POST", QStringLiteral("/2/tweets"), [next](const RecordedRequest&) {
        const QJsonObject data{{QStringLiteral("id"), QString::number((*next)++)}};
        return answer(201, QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact));
    });
}

} // namespace quillmere::test
