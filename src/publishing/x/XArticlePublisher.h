#pragma once
// Publishing an X article: the plan freezes what the writer reviewed (the article at its revision,
// the converted document and the account connection, with a fingerprint over account and
// document), and the publisher carries out one plan under the workspace's publishing lock. It
// checks the plan against the current article and account, opens the attempt's publication
// record, then makes X's two calls (create the draft article, publish it), storing each phase
// before the call it names. A failure is recorded as "failed" only when X surely did nothing;
// wherever X may have acted without our knowing, the attempt is "uncertain" and the writer
// decides. A failed attempt that already holds X's draft id publishes that draft on its retry
// instead of creating a second one.

#include "accounts/ManagedSocialAccount.h"
#include "publishing/XArticlePublishPlan.h"
#include "social/SocialTransport.h"
#include "workspace/WorkspaceRecord.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace quillmere {
class PublicationLease;
class Workspace;
}

namespace quillmere::publishing {

// The phases of an attempt, stored in the publication record's "phase" before each call.
namespace article_phase {
inline const QString creatingDraft = QStringLiteral("creatingDraft");
inline const QString draftCreated = QStringLiteral("draftCreated");
inline const QString publishingArticle = QStringLiteral("publishingArticle");
inline const QString published = QStringLiteral("published");
} // namespace article_phase

class XArticlePublisher {
public:
    // The connected X account with a usable token.
    using Authorize = std::function<QCoro::Task<ManagedSocialAccount>()>;

    XArticlePublisher(Workspace& workspace, SocialTransport transport, Authorize authorize);

    // Publishes the plan; `lease` is a publishing lock the caller already holds (none: takes its
    // own for the whole attempt). Returns the publication record as last stored, "published".
    // Before the record opens, failures are thrown as they are and nothing is written; after, the
    // record is stored "failed" or "uncertain" first and a SocialRequestError carries the sentence.
    QCoro::Task<WorkspaceRecord> publish(XArticlePublishPlan plan, bool fromAgent, PublicationLease* lease = nullptr);

    const Authorize& authorize() const { return m_authorize; }

private:
    Workspace& m_workspace;
    SocialTransport m_transport;
    Authorize m_authorize;
};

// Publishes each article the phone asked for, one after another. A request that finds another
// attempt holding the publishing lock stays queued for the next call; any other failure is written
// onto the article as "failed" while it is still a draft. Never throws.
QCoro::Task<void> publishPendingXArticles(Workspace& workspace, XArticlePublisher& publisher);

} // namespace quillmere::publishing
