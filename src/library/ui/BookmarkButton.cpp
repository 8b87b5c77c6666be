#include "library/ui/BookmarkButton.h"

#include "base/Error.h"
#include "library/ChangedRecords.h"
#include "workspace/ListedRecord.h"
#include "workspace/RecordLookup.h"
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
    // Before the lists are read a change is not told record by record: the record is read again.
    if (!m_workspace.recordsRead()) {
        if (const std::optional<WorkspaceRecord> stored = listedRecordOf(m_workspace, m_record.kind, m_record.id())) {
            m_record = *stored;
            show();
        }
        return;
    }
    const Workspace::RecordsChange& change = m_workspace.lastRecordsChange();
    if (!changeReaches(change, m_record.kind, m_record.id()))
        return;
    // A change of a few records brings this one with it; only a whole reload is looked through.
    const WorkspaceRecord* stored = change.whole ? lookup::find(m_workspace.records(), m_record.kind, m_record.id())
                                                 : changedRecord(change, m_record.kind, m_record.id());
    if (stored) {
        m_record = *stored;
        show();
    }
}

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
    try {
        m_workspace.setBookmarked(m_record, !m_record.isBookmarked());
    } catch (const std::exception& error) {
        m_workspace.setError(errorDescription(error));
    }
}

} // namespace quillmere::library
