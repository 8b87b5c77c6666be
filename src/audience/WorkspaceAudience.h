#pragma once
// Replies inbox and analytics rows: each page, status change or batch is one transaction.

#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

namespace quillmere {
class Workspace;
}

namespace quillmere::audience {

int saveReplyPage(Workspace& workspace, const QList<WorkspaceRecord>& replies, const QString& session,
                  const QJsonObject& state);
void markReply(Workspace& workspace, const QString& id, const QString& status);
void ignoreReplies(Workspace& workspace, const QSet<QString>& ids);
WorkspaceRecord makeReplyDraft(Workspace& workspace, const QString& replyID, const QString& projectID);
void saveAnalyticsRows(Workspace& workspace, const QList<WorkspaceRecord>& rows);

} // namespace quillmere::audience
