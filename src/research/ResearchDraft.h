#pragma once
// Drafts made from research: a post inspired by a saved reference, or a reply to an X post that
// research found. Both only build the record; the window opens it unsaved in the draft editor.

#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QString>

namespace quillmere::research {

// A post draft for `platform` (stored as given) in the reference's project, whose brief carries
// the hook and the angle, or else asks for a post inspired by the reference.
WorkspaceRecord postDraft(const WorkspaceRecord& reference, const QString& platform, const QString& hook,
                          const QString& angle, const QDateTime& now);
// An X reply draft to the post a source item describes. Throws "Choose an X post with source text
// to start a reply." when its link is not an X post or it has no text.
WorkspaceRecord replyDraft(const QJsonObject& item, const QString& projectID, const QDateTime& now);

} // namespace quillmere::research
