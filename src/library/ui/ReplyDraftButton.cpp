/*
 * Keeps a button's caption in step with whether its mention has a draft in the workspace. The
 * mention is held as a copy, which setMention and each change of records bring up to date.
 */
#include "library/ui/ReplyDraftButton.h"

#include "workspace/ListedRecord.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/Workspace.h"

namespace quillmere::library {

ReplyDraftButton::ReplyDraftButton(Workspace& workspace, QWidget* parent)
    : StudioButton(QStringLiteral("Draft a reply"), QStringLiteral("arrowshape.turn.up.left"), parent)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("reply.draft"));
    // The mention is read at the click, so the listener gets the latest copy.
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT draftReplyRequested(m_mention); });
    connect(&m_workspace, &Workspace::recordsChanged, this, &ReplyDraftButton::refresh);
}

void ReplyDraftButton::setMention(const WorkspaceRecord& mention)
{
    m_mention = mention;
    refresh();
}

void ReplyDraftButton::refresh()
{
    // The stored mention, so a draft made a moment ago relabels the button.
    if (const std::optional<WorkspaceRecord> stored = listedRecordOf(m_workspace, RecordKind::replyInbox, m_mention.id()))
        m_mention = *stored;
    const QString draftID = m_mention[RecordField::draftId];
    // An id alone is not enough: once its draft is gone, the button offers a new reply again.
    const bool drafted = !draftID.isEmpty() && listedRecordOf(m_workspace, RecordKind::draft, draftID);
    setText(drafted ? QStringLiteral("Open draft") : QStringLiteral("Draft a reply"));
}

} // namespace quillmere::library
