#include "audience/WorkspaceAudience.h"

#include "workspace/Workspace.h"

#include "workspace/RecordLookup.h"


namespace quillmere::audience {

namespace {

const QString missingReply = QStringLiteral("This reply no longer exists.");

} // namespace

int saveReplyPage(Workspace& workspace, const QList<WorkspaceRecord>& replies, const QString& session, const QJsonObject& state)
{
    WorkspaceDatabase& database = workspace.requireDatabase();
    return workspace.withChanges([&] {
        const QList<WorkspaceRecord> loaded = workspace.records();
        int added = 0;
        for (WorkspaceRecord reply : replies) {
            if (const WorkspaceRecord* known = lookup::find(loaded, QStringLiteral("reply-inbox"), reply.id())) {
                reply.setText(QStringLiteral("status"), (*known)[QStringLiteral("status")]);
                reply.setText(QStringLiteral("draftId"), (*known)[QStringLiteral("draftId")]);
            } else {
                reply.setText(QStringLiteral("status"), QStringLiteral("unread"));
                reply.setText(QStringLiteral("draftId"), QString());
                ++added;
            }
            database.put(reply);
        }
        QJsonObject sync = workspace.settings().value(QStringLiteral("replyInboxSync")).toObject();
        if (std::any_of(sync.begin(), sync.end(), [](const QJsonValue& entry) { return !entry.isObject(); }))
            sync = QJsonObject();
        sync.insert(session, state);
        database.set(QStringLiteral("replyInboxSync"), sync);
        workspace.reload();
        return added;
    });
}

void markReply(Workspace& workspace, const QString& id, const QString& status)
{
    if (status != QLatin1String("unread") && status != QLatin1String("read") && status != QLatin1String("archived"))
        throw WorkspaceError(QStringLiteral("Choose a reply status."));
    WorkspaceDatabase& database = workspace.requireDatabase();
    workspace.withChanges([&] {
        const WorkspaceRecord* found = lookup::find(workspace.records(), QStringLiteral("reply-inbox"), id);
        if (!found)
            throw WorkspaceError(missingReply);
        WorkspaceRecord reply = *found;
        reply.setText(QStringLiteral("status"), status);
        database.put(reply);
        workspace.reload();
    });
}

void ignoreReplies(Workspace& workspace, const QSet<QString>& ids)
{
    WorkspaceDatabase& database = workspace.requireDatabase();
    workspace.withChanges([&] {
        for (const WorkspaceRecord& record : QList<WorkspaceRecord>(workspace.records())) {
            if (record.kind != QLatin1String("reply-inbox") || !ids.contains(record.id())
                || record[QStringLiteral("status")] == QLatin1String("archived"))
                continue;
            WorkspaceRecord reply = record;
            reply.setText(QStringLiteral("status"), QStringLiteral("archived"));
            database.put(reply);
        }
        workspace.reload();
    });
}

WorkspaceRecord makeReplyDraft(Workspace& workspace, const QString& replyID, const QString& projectID)
{
    WorkspaceDatabase& database = workspace.requireDatabase();
    return workspace.withChanges([&] {
        const WorkspaceRecord* found = lookup::find(workspace.records(), QStringLiteral("reply-inbox"), replyID);
        if (!found)
            throw WorkspaceError(missingReply);
        WorkspaceRecord reply = *found;
        const QString existingID = reply[QStringLiteral("draftId")];
        if (!existingID.isEmpty()) {
            if (const WorkspaceRecord* existing = lookup::find(workspace.records(), QStringLiteral("draft"), existingID))
                return *existing;
        }
        WorkspaceRecord draft = WorkspaceRecord::newRecord(QStringLiteral("draft"), projectID);
        draft.setText(QStringLiteral("format"), QStringLiteral("reply"));
        draft.setText(QStringLiteral("title"), QStringLiteral("Reply to ") + lookup::firstCharacters(reply.title(), 150));
        draft.fields.insert(QStringLiteral("replyTo"),
                            QJsonObject{{QStringLiteral("text"), reply[QStringLiteral("text")]},
                                        {QStringLiteral("url"), reply[QStringLiteral("url")]},
                                        {QStringLiteral("author"), lookup::firstCharacters(reply[QStringLiteral("author")], 100)}});
        const QJsonValue parentText = reply.fields.value(QStringLiteral("parent")).toObject().value(QStringLiteral("text"));
        if (reply.fields.value(QStringLiteral("parent")).isObject() && parentText.isString())
            draft.setText(QStringLiteral("brief"), QStringLiteral("Conversation context for this reply: ")
                                                       + lookup::firstCharacters(parentText.toString(), 4500));
        const WorkspaceRecord stored = workspace.save(draft);
        reply = *lookup::find(workspace.records(), QStringLiteral("reply-inbox"), replyID);
        reply.setText(QStringLiteral("draftId"), stored.id());
        reply.setText(QStringLiteral("status"), QStringLiteral("drafted"));
        database.put(reply);
        workspace.reload();
        return stored;
    });
}

void saveAnalyticsRows(Workspace& workspace, const QList<WorkspaceRecord>& rows)
{
    WorkspaceDatabase& database = workspace.requireDatabase();
    workspace.withChanges([&] {
        static const QStringList kinds{QStringLiteral("analytics-day"), QStringLiteral("analytics-post"),
                                       QStringLiteral("analytics-state")};
        for (const WorkspaceRecord& row : rows) {
            if (!kinds.contains(row.kind))
                throw WorkspaceError(QStringLiteral("Invalid analytics record."));
            database.put(row);
        }
        workspace.reload();
    });
}

} // namespace quillmere::audience
