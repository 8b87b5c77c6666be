// Stored agent chats: one row per conversation, outside the records and the backups.

#include "workspace/WorkspaceDatabase.h"

#include <QLocale>

namespace quillmere {

// Keeps agent chats as opaque payloads in the agent_chats table, each row tied to a project and
// stamped with its update time. Saving writes that time as a number, and listing sorts on it to
// return a project's latest chats first.
bool WorkspaceDatabase::hasAgentChats()
{
    // EXISTS yields 1 or 0 and can stop at the first row, whichever project it belongs to.
    return oneInteger("SELECT EXISTS(SELECT 1 FROM agent_chats)") == 1;
}

QList<QByteArray> WorkspaceDatabase::agentChatPayloads(const QString& projectID)
{
    QList<QByteArray> payloads;
    // Chats with equal times fall back to the higher rowid first, so the order stays definite.
    Statement statement(*this, "SELECT payload FROM agent_chats WHERE project_id = ? ORDER BY updated DESC, rowid DESC",
                        {projectID});
    while (statement.step())
        payloads.append(statement.bytes(0).toByteArray());
    return payloads;
}

bool WorkspaceDatabase::saveAgentChatPayload(const QByteArray& payload, const QDateTime& updatedAt, const QUuid& id,
                                             const QString& projectID, bool isNew)
{
    // Seconds since 1970 as the shortest decimal text; the column's REAL affinity stores a number.
    const double seconds = double(updatedAt.toMSecsSinceEpoch()) / 1000.0;
    // 1500 ms becomes "1.5"; keeping the fraction lets chats saved within one second still sort by
    // time.
    const QString updated = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    // deleteAgentChats builds the same uppercase, brace-free spelling to match ids, so change both
    // together.
    const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
    if (isNew)
        return runChangingOne("INSERT INTO agent_chats (payload, updated, id, project_id) VALUES (?, ?, ?, ?)",
                              {QString::fromUtf8(payload), updated, idText, projectID});
    // An id stored under another project matches no row here, and nothing is inserted instead.
    return runChangingOne("UPDATE agent_chats SET payload = ?, updated = ? WHERE id = ? AND project_id = ?",
                          {QString::fromUtf8(payload), updated, idText, projectID});
}

void WorkspaceDatabase::deleteAgentChats(const QString& projectID, const std::optional<QUuid>& chatID)
{
    if (chatID)
        run("DELETE FROM agent_chats WHERE project_id = ? AND id = ?",
            {projectID, chatID->toString(QUuid::WithoutBraces).toUpper()});
    else
        run("DELETE FROM agent_chats");
}

} // namespace quillmere
