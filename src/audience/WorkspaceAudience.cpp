#include "audience/WorkspaceAudience.h"

#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include "workspace/RecordLookup.h"


namespace quillmere::audience {

namespace {

const QString missingReply = QStringLiteral("This reply no longer exists.");

} // namespace

int saveReplyPage(Workspace& workspace, const QList<WorkspaceRecord>& replies, const QString& session, const QJsonObject& state)
{
    workspace.requireDatabase();
    return workspace.withChanges([&] {
        const QList<WorkspaceRecord> loaded = workspace.records();
        QList<WorkspaceRecord> stored;
        stored.reserve(replies.size());
        int added = 0;
        for (WorkspaceRecord reply : replies) {
            if (const WorkspaceRecord* known = lookup::find(loaded, RecordKind::replyInbox, reply.id())) {
                reply.setText(RecordField::status, (*known)[RecordField::status]);
                reply.setText(RecordField::draftId, (*known)[RecordField::draftId]);
            } else {
                reply.setText(RecordField::status, rawValue(ReplyStatus::unread));
                reply.setText(RecordField::draftId, QString());
                ++added;
            }
            stored.append(reply);
        }
        workspace.put(stored);
        QJsonObject sync = workspace.settings().value(QStringLiteral("replyInboxSync")).toObject();
        if (std::any_of(sync.begin(), sync.end(), [](const QJsonValue& entry) { return !entry.isObject(); }))
            sync = QJsonObject();
        sync.insert(session, state);
        workspace.set(QStringLiteral("replyInboxSync"), sync);
        return added;
    });
}

void markReply(Workspace& workspace, const QString& id, const QString& status)
{
    if (!isChosenByTheWriter(fromRaw<ReplyStatus>(status)))
        throw WorkspaceError(QStringLiteral("Choose a reply status."));
    workspace.requireDatabase();
    workspace.withChanges([&] {
        const WorkspaceRecord* found = lookup::find(workspace.records(), RecordKind::replyInbox, id);
        if (!found)
            throw WorkspaceError(missingReply);
        WorkspaceRecord reply = *found;
        reply.setText(RecordField::status, status);
        workspace.put(reply);
    });
}

void ignoreReplies(Workspace& workspace, const QSet<QString>& ids)
{
    workspace.requireDatabase();
    workspace.withChanges([&] {
        QList<WorkspaceRecord> archived;
        for (const WorkspaceRecord& record : QList<WorkspaceRecord>(workspace.records())) {
            if (record.kind != RecordKind::replyInbox || !ids.contains(record.id())
                || record.replyStatus() == ReplyStatus::archived)
                continue;
            WorkspaceRecord reply = record;
            reply.setText(RecordField::status, rawValue(ReplyStatus::archived));
            archived.append(reply);
        }
        workspace.put(archived);
    });
}

WorkspaceRecord makeReplyDraft(Workspace& workspace, const QString& replyID, const QString& projectID)
{
    workspace.requireDatabase();
    return workspace.withChanges([&] {
        const WorkspaceRecord* found = lookup::find(workspace.records(), RecordKind::replyInbox, replyID);
        if (!found)
            throw WorkspaceError(missingReply);
        WorkspaceRecord reply = *found;
        const QString existingID = reply[RecordField::draftId];
        if (!existingID.isEmpty()) {
            if (const WorkspaceRecord* existing = lookup::find(workspace.records(), RecordKind::draft, existingID))
                return *existing;
        }
        WorkspaceRecord draft = WorkspaceRecord::newRecord(RecordKind::draft, projectID, workspace.now());
        draft.setText(RecordField::format, rawValue(PostFormat::reply));
        draft.setText(RecordField::title, QStringLiteral("Reply to ") + lookup::firstCharacters(reply.title(), 150));
        QJsonObject replyTo{{RecordField::text, reply[RecordField::text]},
                            {RecordField::url, reply[RecordField::url]},
                            {RecordField::author, lookup::firstCharacters(reply[RecordField::author], 100)}};
        // The post the mention answers is someone else's text: it goes with the post being replied
        // to, which the writing models read as quoted material, never into the brief, which they
        // follow as the writer's own direction.
        const QJsonValue parentText = reply.fields.value(QStringLiteral("parent")).toObject().value(RecordField::text);
        if (reply.fields.value(QStringLiteral("parent")).isObject() && parentText.isString())
            replyTo.insert(QStringLiteral("context"), lookup::firstCharacters(parentText.toString(), 4500));
        draft.fields.insert(RecordField::replyTo, replyTo);
        const WorkspaceRecord stored = workspace.save(draft);
        reply = *lookup::find(workspace.records(), RecordKind::replyInbox, replyID);
        reply.setText(RecordField::draftId, stored.id());
        reply.setText(RecordField::status, rawValue(ReplyStatus::drafted));
        workspace.put(reply);
        return stored;
    });
}

void saveAnalyticsRows(Workspace& workspace, const QList<WorkspaceRecord>& rows)
{
    workspace.requireDatabase();
    workspace.withChanges([&] {
        static const QStringList kinds{RecordKind::analyticsDay, RecordKind::analyticsPost, RecordKind::analyticsState};
        for (const WorkspaceRecord& row : rows) {
            if (!kinds.contains(row.kind))
                throw WorkspaceError(QStringLiteral("Invalid analytics record."));
        }
        workspace.put(rows);
    });
}

} // namespace quillmere::audience
