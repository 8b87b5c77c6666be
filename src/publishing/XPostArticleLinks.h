#pragma once
// The X articles an X post links: the opening post through the draft's `xArticleID`, later posts
// through a trailing "[[X article: ABC-001]]" marker.

#include "workspace/WorkspaceRecord.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <optional>

namespace quillmere {

class Workspace;

class XPostArticleLinks {
public:
    // Throws WorkspaceError when a link names no available article of the draft's project.
    XPostArticleLinks(const WorkspaceRecord& draft, const QStringList& posts, const QList<WorkspaceRecord>& records);
    // The same among the workspace's records, of which only those the links name are read.
    XPostArticleLinks(const WorkspaceRecord& draft, const QStringList& posts, const Workspace& workspace);

    // The placeholder link of an article that goes out in the same operation.
    static QString pendingURL();

    // The opening post's article first, then the replies' in post order, without duplicates.
    QList<WorkspaceRecord> articles() const;
    // The replies' articles, by the reply's position among the posts.
    const QMap<int, WorkspaceRecord>& replyArticles() const { return m_replies; }
    // The posts with each linked article's address on a new line. Throws WorkspaceError when a
    // linked article that is not pending has not been published with an X status address.
    QStringList resolve(const QStringList& posts, const QSet<QString>& pending) const;

private:
    std::optional<WorkspaceRecord> m_opening;
    QMap<int, WorkspaceRecord> m_replies;
};

} // namespace quillmere

namespace quillmere::publishing {

// The posts of an X draft: a thread's or a follow-up's parts, or the whole text as one post.
QStringList xDraftPosts(const WorkspaceRecord& draft);

// The records of records() that an X draft's links may name: before the lists are read, each read
// by its id (the one its xArticleID names and those whose content reference a "[[X article: …]]"
// marker anywhere in `texts` names); once they are read, all of them. XPostArticleLinks finds
// among them what it would find among every record.
QList<WorkspaceRecord> xLinkedRecords(const Workspace& workspace, const WorkspaceRecord& draft, const QStringList& texts);

} // namespace quillmere::publishing
