/*
 * Writes X mentions, the drafts made from them and analytics rows to the workspace. Each function
 * does its reads and writes inside one withChanges call, after requiring a database. A new mention
 * enters as unread with no draft; from then on its status and draft link are local: fetching the
 * same mention again keeps them, while marking, ignoring and drafting change them.
 */
#include "audience/WorkspaceAudience.h"

#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

#include <algorithm>
#include <vector>

namespace quillmere::audience {

namespace {

const QString missingReply = QStringLiteral("This reply no longer exists.");

} // namespace

// Merges a fetched page with the stored mentions and returns how many were new. The page supplies
// the records, but status and draft id come from the stored copy: of 20 replies with 17 already
// known, it returns 3 and those 17 keep their status.
int saveReplyPage(Workspace& workspace, const QList<WorkspaceRecord>& replies, const QString& session, const QJsonObject& state)
{
    workspace.requireDatabase();
    return workspace.withChanges([&] {
        // Each reply of the page is looked up by its id: a poll never reads every record.
        QList<WorkspaceRecord> stored;
        stored.reserve(replies.size());
        int added = 0;
        for (WorkspaceRecord reply : replies) {
            if (const std::optional<WorkspaceRecord> known = listedRecordOf(workspace, RecordKind::replyInbox, reply.id())) {
                // Without these two lines a refresh would undo the writer's status and lose the
                // link to a draft already made.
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
        // One entry that is not an object discards the whole map, the other sessions' states
        // included, and the insert below starts it afresh. A missing setting reads as an empty
        // object, which passes.
        if (std::any_of(sync.begin(), sync.end(), [](const QJsonValue& entry) { return !entry.isObject(); }))
            sync = QJsonObject();
        sync.insert(session, state);
        workspace.set(QStringLiteral("replyInboxSync"), sync);
        return added;
    });
}

// The status is checked before the database is touched, so an unsuitable one throws with nothing
// read or written. An id without a mention throws too.
void markReply(Workspace& workspace, const QString& id, const QString& status)
{
    if (!isChosenByTheWriter(fromRaw<ReplyStatus>(status)))
        throw WorkspaceError(QStringLiteral("Choose a reply status."));
    workspace.requireDatabase();
    workspace.withChanges([&] {
        std::optional<WorkspaceRecord> reply = listedRecordOf(workspace, RecordKind::replyInbox, id);
        if (!reply)
            throw WorkspaceError(missingReply);
        reply->setText(RecordField::status, status);
        workspace.put(*reply);
    });
}

// Archives a batch. Unlike markReply, it skips ids that are gone, and also those already archived,
// so they are not written again.
void ignoreReplies(Workspace& workspace, const QSet<QString>& ids)
{
    workspace.requireDatabase();
    workspace.withChanges([&] {
        // Each by its id, in the lists' order (newest row first).
        std::vector<std::pair<qint64, WorkspaceRecord>> archived;
        for (const QString& id : ids) {
            std::optional<WorkspaceRecord> reply = listedRecordOf(workspace, RecordKind::replyInbox, id);
            if (!reply || reply->replyStatus() == ReplyStatus::archived)
                continue;
            reply->setText(RecordField::status, rawValue(ReplyStatus::archived));
            archived.emplace_back(workspace.rowOf(id).value_or(0), std::move(*reply));
        }
        // A QSet has no fixed order, so the batch is sorted by row number: rows 4, 9 and 7 are put
        // as 9, 7, 4. A mention without a row number counts as 0 and goes last.
        std::sort(archived.begin(), archived.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QList<WorkspaceRecord> replies;
        for (auto& [row, reply] : archived)
            replies.append(std::move(reply));
        workspace.put(replies);
    });
}

// Returns the draft linked to the mention, making one only when there is none. A second call gives
// back the same draft, whatever projectID says, and leaves the mention's status alone. If the
// linked draft no longer exists, a new one takes over the link.
WorkspaceRecord makeReplyDraft(Workspace& workspace, const QString& replyID, const QString& projectID)
{
    workspace.requireDatabase();
    return workspace.withChanges([&] {
        const std::optional<WorkspaceRecord> found = listedRecordOf(workspace, RecordKind::replyInbox, replyID);
        if (!found)
            throw WorkspaceError(missingReply);
        WorkspaceRecord reply = *found;
        const QString existingID = reply[RecordField::draftId];
        if (!existingID.isEmpty()) {
            if (const std::optional<WorkspaceRecord> existing = listedRecordOf(workspace, RecordKind::draft, existingID))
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
        // The draft is saved first because the link needs its id. The mention is then read again
        // so the change goes onto its current record, with the earlier copy as fallback.
        reply = listedRecordOf(workspace, RecordKind::replyInbox, replyID).value_or(reply);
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
        // All kinds are checked before the put, so one wrong row stops the batch before anything
        // is written.
        for (const WorkspaceRecord& row : rows) {
            if (!kinds.contains(row.kind))
                throw WorkspaceError(QStringLiteral("Invalid analytics record."));
        }
        workspace.put(rows);
    });
}

} // namespace quillmere::audience
