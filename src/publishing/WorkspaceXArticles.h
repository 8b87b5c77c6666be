#pragma once
// X articles in the workspace: telling article records apart, the articles an X post links (and
// the article made from a post's own text), and the two traces every attempt to publish an
// article leaves: its publication record (kind "publication", "contentKind" "article") and the
// mirror fields on the article that the editor, the library and the phone read. The phone's
// requests to publish an article wait on the article until this computer carries them out. Every
// write is one immediate transaction, or joins the caller's.

#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quillmere {
class Workspace;
}

namespace quillmere::publishing {

// The fields X article publishing writes: on the article, the mirror of its latest attempt and the
// phone's waiting request; on the attempt's publication record, its phase and X's draft id.
namespace article_field {
inline constexpr QLatin1StringView publicationId{"articlePublicationId"};
inline constexpr QLatin1StringView publishedAt{"articlePublishedAt"};
inline constexpr QLatin1StringView publishRequest{"articlePublishRequest"};
inline constexpr QLatin1StringView phase{"phase"};
inline constexpr QLatin1StringView remoteArticleId{"remoteArticleId"};
} // namespace article_field

struct XArticlePublishPlan;

// An article whose platform is "x", missing or empty.
bool isXArticle(const WorkspaceRecord& record);

// The articles linked from the replies of an X thread or follow-up, given the post's current
// text, in the order of the workspace's records; empty for any other post, and whenever one of
// the post's links does not resolve.
QList<WorkspaceRecord> xReplyArticles(const Workspace& workspace, const WorkspaceRecord& post, const QString& text);

// The article the X post links through its xArticleID when it is still an X article of the
// post's project; otherwise a new article made from the post (a thread's opening part, any other
// post's whole text), saved and linked in the same transaction. Refuses a post that is not the
// stored one, not an X post, a reply, empty, or on its way out. The post's updatedAt changes.
WorkspaceRecord linkedArticleDraft(Workspace& workspace, const WorkspaceRecord& post);

// Opens an attempt: reuses the article's failed record of the same fingerprint, or makes one;
// marks it and the article "publishing" and removes a waiting phone request. Refuses a changed
// article, an agent while agent posting is off, and an article with an attempt publishing,
// published or uncertain. The record as stored.
WorkspaceRecord beginXArticlePublication(Workspace& workspace, const XArticlePublishPlan& plan, bool fromAgent);
// Stores the record (stamped) and carries its status, error, address and time onto the article,
// whose own updatedAt never changes here.
void updateXArticlePublication(Workspace& workspace, WorkspaceRecord receipt);
// The phone's request waiting on the article, as stored: an object whose members are all text;
// none when there is none or it is malformed.
std::optional<QJsonObject> xArticlePublishRequest(const WorkspaceRecord& article);
// Writes a phone request's failure onto the article, while it is still a draft: the request is
// removed and the article's publication status is "failed" with the sentence. An attempt that
// opened has written its own outcome, which stays.
void failXArticlePublishRequest(Workspace& workspace, const QString& articleID, const QString& sentence);
// Stores the phone's request to publish the article at `revision` through the account
// `accountKey`; the same request delivered twice is taken once.
void queueXArticlePublication(Workspace& workspace, const QString& articleID, const QString& revision,
                              const QString& accountKey, const QString& requestID);

} // namespace quillmere::publishing
