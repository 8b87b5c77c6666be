#pragma once
// Long-form records guarded against lost updates: the editor's three-way save, the newsletter
// service's patches, and repairing sends that a closed program left open.

#include "model/LongFormState.h"
#include "workspace/WorkspaceRecord.h"

#include <QJsonObject>
#include <QList>

namespace quillmere {
class Workspace;
}

namespace quillmere::newsletters {

WorkspaceRecord saveNewsletterEditor(Workspace& workspace, WorkspaceRecord editor, WorkspaceRecord base);
WorkspaceRecord patchNewsletter(Workspace& workspace, WorkspaceRecord newsletter, const QJsonObject& patch);
// The newsletters of records() in one of the states, in its order. Before the lists are read they
// are chosen by the store's summaries and read by their rows, so that the checks at start and each
// minute leave the lists unread.
QList<WorkspaceRecord> newslettersIn(const Workspace& workspace, const QList<LongFormState>& states);
// Marks a send or schedule a killed process left waiting for the service as uncertain, when the
// publishing lock is free; returns whether none was waiting, so that there was nothing to mark.
bool recoverInterruptedNewsletters(Workspace& workspace);

} // namespace quillmere::newsletters
