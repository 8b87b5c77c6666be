#pragma once
// The X articles an X post can carry: the project's articles a post may link, and the article
// made from a post's own text and linked to it in the same transaction.

#include "workspace/WorkspaceRecord.h"

#include <QList>

namespace quillmere {
class Workspace;
}

namespace quillmere::library {

// The project's articles on X (platform "x" or none), in stored order.
QList<WorkspaceRecord> projectXArticles(const Workspace& workspace, const QString& projectID);
// Creates an X article from the post's title and text in the post's project and links it through
// the post's xArticleID, or returns the article the post already links. Fails when the stored
// post is not the one shown, is not an X post, or is a reply.
WorkspaceRecord linkedArticleDraft(Workspace& workspace, const WorkspaceRecord& shown);

} // namespace quillmere::library
