#pragma once
// The X articles an X post can carry: the project's articles a post may link, and how the X article
// panel reaches the post it shows. The article made from a post's own text is
// publishing::linkedArticleDraft.

#include "workspace/WorkspaceRecord.h"

#include <QList>
#include <QString>

#include <functional>

namespace quillmere {
class Workspace;
}

namespace quillmere::library {

// The project's articles on X (platform "x" or none), in stored order.
QList<WorkspaceRecord> projectXArticles(const Workspace& workspace, const QString& projectID);

// How the X article panel reaches its post: the article field, the project, the articles the post's replies
// link, and the host's actions. An empty `create` or `publishTogether` offers no such button; an
// empty `allowsChanges` allows them.
struct ArticleLink {
    std::function<QString()> value;
    std::function<void(const QString&)> setValue;
    std::function<QString()> projectID;
    std::function<bool()> offersCreate;
    std::function<void(const WorkspaceRecord&)> open;
    std::function<void()> create;
    std::function<QList<WorkspaceRecord>()> replyArticles{};
    std::function<bool()> allowsChanges{};
    std::function<void()> publishTogether{};
};

} // namespace quillmere::library
