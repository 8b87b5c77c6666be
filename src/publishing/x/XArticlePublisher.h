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

// A checked X article ready to publish through one X account.
struct XArticlePublishPlan {
    QString articleID;
    QString revision; // the article's updatedAt
    QString title;    // the display title: "Untitled" for an empty title field
    QString body;     // the article's Markdown
    QString accountKey; // the account's connectionKey
    QString accountName; // "@username", or the account's name without one
    // Lower-case hexadecimal SHA-256 of the compact, key-sorted JSON of
    // {"account": accountKey, "payload": payload}.
    QString fingerprint;
    // The X article document of title and body.
    QJsonObject payload;

    // Throws WorkspaceError unless the record is an X article in state "draft", the account may
    // post and the article converts.
    XArticlePublishPlan(const WorkspaceRecord& article, const ManagedSocialAccount& account);
};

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

} // namespace quillmere::publishing
