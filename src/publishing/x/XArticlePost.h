#pragma once
// An X post that links X articles still unpublished: the review that finds them (the post's plan,
// made with those articles pending, and one article plan each), and the operation that publishes
// the articles first and then the post with their addresses, under one publishing lock, checking
// the draft, the articles and the account again between the steps. Once an article went out,
// every later failure names what went out; nothing is rolled back. The account, the preparation,
// the publish run, the video upload and the article publication are operations handed in by the
// publisher.

#include "accounts/ManagedSocialAccount.h"
#include "publishing/PostVideo.h"
#include "publishing/SocialPublishPlan.h"
#include "publishing/XPostArticleLinks.h"
#include "publishing/x/XArticlePublisher.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere {
class PublicationLease;
class Workspace;
}

namespace quillmere::publishing {

struct XArticlePostReview {
    // The post's plan, its links to the unpublished articles still placeholders.
    SocialPublishPlan post;
    // One plan per unpublished linked article, in link order.
    QList<XArticlePublishPlan> articles;
    QString accountKey;
};

class XArticlePost {
public:
    struct Operations {
        // The X account with a usable token.
        std::function<QCoro::Task<ManagedSocialAccount>()> authorize;
        // A fresh plan of the draft; `pending` are articles that go out in the same attempt.
        std::function<QCoro::Task<SocialPublishPlan>(WorkspaceRecord draft, ManagedSocialAccount account,
                                                     QSet<QString> pending)>
            prepare;
        // The publish run under the lock the caller holds, with an X video already uploaded.
        std::function<QCoro::Task<WorkspaceRecord>(SocialPublishPlan plan, bool automatic, PublicationLease* lease,
                                                   std::optional<QString> readyVideoID)>
            publish;
        // Uploads the post's native video to X; its media id.
        std::function<QCoro::Task<QString>(PostVideo video, QString token)> uploadVideo;
        // Publishes one article under the lock the caller holds.
        std::function<QCoro::Task<void>(XArticlePublishPlan plan, PublicationLease* lease)> publishArticle;
    };

    XArticlePost(Workspace& workspace, Operations operations);

    // None unless the draft is an X post linking an unpublished article; asks for the account only
    // for X drafts.
    QCoro::Task<std::optional<XArticlePostReview>> review(WorkspaceRecord draft);
    QCoro::Task<std::optional<XArticlePostReview>> review(WorkspaceRecord draft, ManagedSocialAccount account);
    // Publishes the reviewed articles, then the post; the post's publication record.
    QCoro::Task<WorkspaceRecord> publish(XArticlePostReview reviewed, bool automatic);

private:
    // The draft as stored now, outside Trash; none when it is gone.
    std::optional<WorkspaceRecord> currentDraft(const QString& id) const;

    Workspace& m_workspace;
    Operations m_operations;
};

} // namespace quillmere::publishing
