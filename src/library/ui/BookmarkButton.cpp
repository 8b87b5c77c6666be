/*
 * Keeps a button in step with one record's bookmark. A click asks the workspace to store the
 * opposite state and does not touch the icon; the icon and labels change when recordsChanged leads
 * follow() to the stored record.
 */
#include "library/ui/BookmarkButton.h"

#include "base/Error.h"
#include "workspace/ChangedRecords.h"
#include "workspace/ListedRecord.h"
#include "workspace/Workspace.h"

namespace quillmere::library {

BookmarkButton::BookmarkButton(const WorkspaceRecord& record, Workspace& workspace, QWidget* parent)
    : StudioIconButton(QStringLiteral("bookmark"), 30, QStringLiteral("Bookmark"), parent)
    , m_record(record)
    , m_workspace(workspace)
{
    setObjectName(QStringLiteral("post.bookmark"));
    setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(this, &QPushButton::clicked, this, &BookmarkButton::toggle);
    connect(&m_workspace, &Workspace::recordsChanged, this, &BookmarkButton::follow);
    show();
}

void BookmarkButton::follow()
{
    const Workspace::RecordsChange& change = m_workspace.lastRecordsChange();
    if (!changeReaches(change, m_record.kind, m_record.id()))
        return;
    // A change of a few records brings this one with it; after a whole reload it is looked up.
    std::optional<WorkspaceRecord> stored;
    // A partial change may reach this record without containing it; `stored` then stays empty.
    if (!change.whole) {
        if (const WorkspaceRecord* changed = changedRecord(change, m_record.kind, m_record.id()))
            stored = *changed;
    } else {
        stored = listedRecordOf(m_workspace, m_record.kind, m_record.id());
    }
    // When no stored record was found, the last known one stays in place and the button keeps its
    // look.
    if (stored) {
        m_record = std::move(*stored);
        show();
    }
}

// Hides QWidget::show(): this one sets the icon, tooltip and accessible name, and does not make
// the widget visible.
void BookmarkButton::show()
{
    const bool bookmarked = m_record.isBookmarked();
    const QString title = bookmarked ? QStringLiteral("Remove bookmark") : QStringLiteral("Bookmark");
    setSymbol(bookmarked ? QStringLiteral("bookmark.fill") : QStringLiteral("bookmark"));
    setToolTip(title);
    setAccessibleName(title);
}

void BookmarkButton::toggle()
{
    // toggle() runs as a slot, and Qt does not support exceptions passing through its signal
    // delivery, so they end here.
    try {
        m_workspace.setBookmarked(m_record, !m_record.isBookmarked());
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

} // namespace quillmere::library
