/*
 * Fills a workspace with fixed writing by passing a kind and its fields to one helper, which makes
 * the record in the workspace's project, stamped by its clock, and saves it at once.
 */
#pragma once
// What the accessibility walks find in the workspace: the first launch's seed plus an X post, a
// scheduled post and three newsletters ready to send.

#include "workspace/Workspace.h"

#include <QDateTime>
#include <QJsonObject>

namespace quillmere::test {

inline WorkspaceRecord addRecord(Workspace& workspace, const QString& kind, const QJsonObject& fields)
{
    WorkspaceRecord record = WorkspaceRecord::newRecord(kind, workspace.projectID(), workspace.now());
    // Inserting replaces a key that is already there, so a caller's field wins over whatever
    // newRecord set.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        record.fields.insert(it.key(), it.value());
    return workspace.save(record);
}

inline void seedAccessibilityWorld(Workspace& workspace)
{
    addRecord(workspace, QStringLiteral("draft"),
              {{"platform", "x"}, {"title", "Harbour lights"}, {"content", "The pier reopened this morning, lit end to end."}});
    // The slot is counted from the current time, three days on, so the post is still waiting
    // whenever a walk runs.
    addRecord(workspace, QStringLiteral("draft"),
              {{"platform", "x"},
               {"title", "Tide tables"},
               {"content", "Spring tides this week: mind the slipway."},
               {"schedule", QJsonObject{{"status", "queued"},
                                        {"slotAt", workspaceTimestamp(QDateTime::currentDateTimeUtc().addDays(3))}}}});
    for (const char* title : {"Harbour letter", "Winter letter", "Spring letter"})
        addRecord(workspace, QStringLiteral("newsletter"),
                  {{"title", QString::fromUtf8(title)}, {"body", "Hello, readers. The harbour froze this week."}});
}

} // namespace quillmere::test
