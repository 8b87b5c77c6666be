#pragma once
// How an agent sees a workspace record, and how an agent's `project_id` becomes a project. Every
// tool that hands a record to an agent passes it through recordView; the short form cuts long
// texts for lists, the full form keeps them whole.

#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QString>

namespace quillmere {
class Workspace;
}

namespace quillmere::agents {

// The record's stored fields plus `posts` for X threads, `schedule.at`/`when` for drafts and
// `image.file` for drafts and ideas; never fails and never changes the record.
QJsonObject recordView(const Workspace& workspace, const WorkspaceRecord& record, bool full);

// The project an agent names: the only project when the text is empty and there is one, else the
// project whose id is exactly the text. Throws "Choose a project_id from list_projects.".
QString projectID(const Workspace& workspace, const QString& text);

} // namespace quillmere::agents
