// Replies inbox and analytics rows: each page, status change or batch is one transaction.

#include "workspace/Workspace.h"

#include "workspace/RecordLookup.h"


namespace quillmere {

namespace {

const QString missingReply = QStringLiteral("This reply no longer exists.");

} // namespace

int Workspace::saveReplyPage(const QList<WorkspaceRecord>& replies, const QString& session, const QJsonObject& state)
{
    WorkspaceDatabase& database = requireDatabase();
    return withChanges([&] {
        const QList<WorkspaceRecord> loaded = m_records;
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
        QJsonObject sync = m_settings.value(QStringLiteral("replyInboxSync")).toObject();
        if (std::any_of(sync.begin(), sync.end(), [](const QJsonValue& entry) { return !entry.isObject(); }))
            sync = QJsonObject();
        sync.insert(session, state);
        database.set(QStringLiteral("replyInboxSync"), sync);
        reload();
        return added;
    });
}

void Workspace::markReply(const QString& id, const QString& status)
{
    if (status != QLatin1String("unread") && status != QLatin1String("read") && status != QLatin1String("archived"))
        throw WorkspaceError(QStringLiteral("Choose a reply status."));
    WorkspaceDatabase& database = requireDatabase();
    withChanges([&] {
        const WorkspaceRecord* found = lookup::find(m_records, QStringLiteral("reply-inbox"), id);
        if (!found)
            throw WorkspaceError(missingReply);
        WorkspaceRecord reply = *found;
        reply.setText(QStringLiteral("status"), status);
        database.put(reply);
        reload();
    });
}

void Workspace::ignoreReplies(const QSet<QString>& ids)
{
    WorkspaceDatabase& database = requireDatabase();
    withChanges([&] {
        for (const WorkspaceRecord& record : QList<WorkspaceRecord>(m_records)) {
            if (record.kind != QLatin1String("reply-inbox") || !ids.contains(record.id())
                || record[QStringLiteral("status")] == QLatin1String("archived"))
                continue;
            WorkspaceRecord reply = record;
            reply.setText(QStringLiteral("status"), QStringLiteral("archived"));
            database.put(reply);
        }
        reload();
    });
}

WorkspaceRecord Workspace::makeReplyDraft(const QString& replyID, const QString& projectID)
{
    WorkspaceDatabase& database = requireDatabase();
    return withChanges([&] {
        const WorkspaceRecord* found = lookup::find(m_records, QStringLiteral("reply-inbox"), replyID);
        if (!found)
            throw WorkspaceError(missingReply);
        WorkspaceRecord reply = *found;
        const QString existingID = reply[QStringLiteral("draftId")];
        if (!existingID.isEmpty()) {
            if (const WorkspaceRecord* existing = lookup::find(m_records, QStringLiteral("draft"), existingID))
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
        const WorkspaceRecord stored = save(draft);
        reply = *lookup::find(m_records, QStringLiteral("reply-inbox"), replyID);
        reply.setText(QStringLiteral("draftId"), stored.id());
        reply.setText(QStringLiteral("status"), QStringLiteral("drafted"));
        database.put(reply);
        reload();
        return stored;
    });
}

void Workspace::saveAnalyticsRows(const QList<WorkspaceRecord>& rows)
{
    WorkspaceDatabase& database = requireDatabase();
    withChanges([&] {
        static const QStringList kinds{QStringLiteral("analytics-day"), QStringLiteral("analytics-post"),
                                       QStringLiteral("analytics-state")};
        for (const WorkspaceRecord& row : rows) {
            if (!kinds.contains(row.kind))
                throw WorkspaceError(QStringLiteral("Invalid analytics record."));
            database.put(row);
        }
        reload();
    });
}

} // namespace quillmere
