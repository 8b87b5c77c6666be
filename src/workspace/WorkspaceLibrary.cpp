// Library item operations: Trash, restore, delete for good, bookmarks and in-place text edits.
// Each reads its one record, and Trash and delete for good the few records that may name it,
// without reading the lists of a workspace opened on demand.

#include "workspace/Workspace.h"
#include "base/Json.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordLookup.h"
#include "workspace/StoredText.h"

#include <QJsonArray>

#include <algorithm>

namespace quillmere {

namespace {

QString key(const char* text) { return QString::fromLatin1(text); }

// The item as listed, provided the caller saw its latest version.
const WorkspaceRecord* findCurrent(const QList<WorkspaceRecord>& list, const WorkspaceRecord& item)
{
    const WorkspaceRecord* found = lookup::find(list, item.kind, item.id());
    if (found && (*found)[RecordField::updatedAt] == item[RecordField::updatedAt])
        return found;
    return nullptr;
}

// The same, in Trash or out of it: before the lists are read, the item is read by its id (and
// counts as listed when its summary says so), so that one item's Trash or restore never reads
// every record. Called first in its transaction, before anything is written there.
std::optional<WorkspaceRecord> currentItem(const Workspace& workspace, const WorkspaceRecord& item, bool trashed)
{
    if (workspace.recordsRead()) {
        const WorkspaceRecord* found = findCurrent(trashed ? workspace.trashedRecords() : workspace.records(), item);
        return found ? std::optional<WorkspaceRecord>(*found) : std::nullopt;
    }
    std::optional<WorkspaceRecord> stored = workspace.storedRecord(item.id());
    if (!stored || stored->kind != item.kind || Workspace::isInTrash(*stored) != trashed
        || (*stored)[RecordField::updatedAt] != item[RecordField::updatedAt] || !workspace.rowOf(item.id()))
        return std::nullopt;
    return stored;
}

// Whether a publication or a reply inbox out of the trash names the draft or idea: before the
// lists are read, among the few records whose stored text holds its id.
bool hasPublishingHistory(Workspace& workspace, const QString& id)
{
    const auto names = [&id](const WorkspaceRecord& other) {
        return (other.kind == RecordKind::publication || other.kind == RecordKind::replyInbox)
            && other[RecordField::draftId] == id;
    };
    // An id the stored text may hold escaped is looked for in the lists.
    const std::optional<QList<WorkspaceRecord>> holding =
        storedAsWritten(id) ? workspace.shownRecordsHolding(id) : std::nullopt;
    const QList<WorkspaceRecord>& pool = holding ? *holding : workspace.records();
    return std::any_of(pool.cbegin(), pool.cend(),
                       [&names](const WorkspaceRecord& other) { return !Workspace::isInTrash(other) && names(other); });
}

} // namespace

void Workspace::trashLibraryItem(const WorkspaceRecord item)
{
    requireDatabase();
    const PublicationLease lease = claimPublication();
    withChanges([&] {
        const std::optional<WorkspaceRecord> current = currentItem(*this, item, false);
        if (!current)
            throw WorkspaceError(QStringLiteral("This item changed. Refresh it before deleting."));
        WorkspaceRecord record = *current;
        if (record.kind == RecordKind::draft || record.kind == RecordKind::idea) {
            if (mayAlreadyBeOut(record.scheduleState()) || hasPublishingHistory(*this, record.id()))
                throw WorkspaceError(QStringLiteral("This post has publishing history and cannot be deleted here."));
        }
        const QString stamp = workspaceTimestamp(now());
        record.setText(RecordField::trashedAt, stamp);
        if (record.kind == RecordKind::idea && record.ideaStage() == IdeaStage::draft) {
            record.setText(RecordField::status, rawValue(IdeaStage::skipped));
            record.setText(key("skippedAt"), stamp);
        }
        if (record.kind == RecordKind::draft)
            record.fields.insert(RecordField::schedule, QJsonObject());
        record.markUpdated(now());
        put(record);
    });
}

void Workspace::restoreLibraryItem(const WorkspaceRecord item)
{
    withChanges([&] {
        const std::optional<WorkspaceRecord> current = currentItem(*this, item, true);
        if (!current)
            throw WorkspaceError(QStringLiteral("This item changed. Refresh Trash and try again."));
        WorkspaceRecord record = *current;
        record.setText(RecordField::trashedAt, QString());
        if (record.kind == RecordKind::idea && record.ideaStage() == IdeaStage::skipped) {
            record.setText(RecordField::status, rawValue(IdeaStage::draft));
            record.setText(key("skippedAt"), QString());
        }
        record.markUpdated(now());
        put(record);
    });
}

void Workspace::deleteLibraryItem(const WorkspaceRecord item)
{
    withChanges([&] {
        // Before the lists are read, the item is read by its id and the records that may name it
        // are those whose stored text holds the id; an id stored text may hold escaped is looked
        // for in the lists.
        if (!recordsRead() && !storedAsWritten(item.id()))
            settleRecords();
        const std::optional<WorkspaceRecord> current = currentItem(*this, item, true);
        if (!current)
            throw WorkspaceError(QStringLiteral("Only items already in Trash can be permanently deleted."));
        const WorkspaceRecord deleted = *current;
        const QString id = deleted.id();
        WorkspaceDatabase& database = *m_database;

        const std::optional<QList<WorkspaceRecord>> holding = shownRecordsHolding(id);
        const QList<WorkspaceRecord> everything = holding ? *holding : m_records + m_trashedRecords;
        // A project deleted with records still in it would leave them in no project at all.
        if (deleted.kind == RecordKind::project) {
            const auto held = std::count_if(everything.begin(), everything.end(),
                [&](const WorkspaceRecord& other) { return other.projectID() == id && other.id() != id; });
            if (held == 1)
                throw WorkspaceError(QStringLiteral("This project still holds 1 item. Move it to another project or delete it first."));
            if (held > 1)
                throw WorkspaceError(QStringLiteral("This project still holds %1 items. Move them to another project or delete them first.")
                                         .arg(held));
        }
        // Each record written or removed as shown before, for the change told after the commit.
        const auto write = [&](const WorkspaceRecord& shown, const WorkspaceRecord& other) {
            notePendingWrite(shown.id(), shown);
            database.put(other);
        };
        const auto remove = [&](const WorkspaceRecord& shown) {
            notePendingWrite(shown.id(), shown);
            database.remove(shown.id(), shown.kind);
        };
        for (const WorkspaceRecord& shown : everything) {
            WorkspaceRecord other = shown;
            if (deleted.kind == RecordKind::idea && other.kind == RecordKind::draft
                && other[RecordField::ideaId] == id) {
                other.setText(RecordField::ideaId, QString());
                other.markUpdated(now());
                write(shown, other);
            } else if (deleted.kind == RecordKind::draft && other.kind == RecordKind::idea) {
                QJsonObject versions = other.fields.value(RecordField::versions).toObject();
                bool linked = false;
                for (auto it = versions.begin(); it != versions.end();) {
                    if (it.value().isString() && it.value().toString() == id) {
                        it = versions.erase(it);
                        linked = true;
                    } else {
                        ++it;
                    }
                }
                if (!linked)
                    continue;
                other.fields.insert(RecordField::versions, versions);
                if (versions.isEmpty()) {
                    other.setText(RecordField::status, rawValue(IdeaStage::draft));
                    other.setText(RecordField::pickedAt, QString());
                }
                other.markUpdated(now());
                write(shown, other);
            }
        }
        for (const WorkspaceRecord& other : everything)
            if (other.kind == RecordKind::tiktokConsent && !isInTrash(other) && other[RecordField::draftId] == id)
                remove(other);
        remove(deleted);

        QStringList ids = json::strings(m_settings.value(key("libraryDeletedIDs"))).value_or(QStringList());
        if (!ids.contains(id))
            ids.append(id);
        database.set(key("libraryDeletedIDs"), QJsonArray::fromStringList(ids));
        // Without the lists, the commit tells what was written.
        if (!m_recordsPending)
            reload();
    });
}

void Workspace::setBookmarked(const WorkspaceRecord item, bool bookmarked)
{
    withChanges([&] {
        bool trashed = false;
        const std::optional<WorkspaceRecord> current = currentRecord(item.id(), trashed);
        if (!current || trashed || current->kind != item.kind)
            throw WorkspaceError(QStringLiteral("This item is no longer available."));
        WorkspaceRecord record = *current;
        if (bookmarked)
            record.fields.insert(RecordField::bookmarked, true);
        else
            record.fields.remove(RecordField::bookmarked);
        put(record);
    });
}

WorkspaceRecord Workspace::updatePostText(const WorkspaceRecord item, const QString& title, const QString& text,
                                          const std::optional<QString>& format,
                                          const std::optional<QString>& xArticleID)
{
    return withChanges([&] {
        bool trashed = false;
        const std::optional<WorkspaceRecord> current = currentRecord(item.id(), trashed);
        if (!current || trashed || current->kind != item.kind
            || (*current)[RecordField::updatedAt] != item[RecordField::updatedAt])
            throw WorkspaceError(QStringLiteral("This item changed. Reopen the latest version before editing."));
        WorkspaceRecord record = *current;
        if (record.kind == RecordKind::idea) {
            const QString trimmed = text.trimmed();
            if (trimmed.isEmpty() || trimmed.size() > 2000 || record.ideaStage() != IdeaStage::draft)
                throw WorkspaceError(QStringLiteral("Enter up to 2,000 characters for an open idea."));
            record.setText(RecordField::topic, title.trimmed());
            record.setText(RecordField::previousText, record[RecordField::text]);
            record.setText(RecordField::text, trimmed);
            record.setText(RecordField::revisedAt, workspaceTimestamp(now()));
            record.setText(RecordField::notesReply, QString());
        } else if (record.kind == RecordKind::draft) {
            record.setText(RecordField::title, title.trimmed());
            record.setText(RecordField::content, text);
            const bool onX = record.platform() == SocialPlatform::x;
            const std::optional<PostFormat> chosen = format ? fromRaw<PostFormat>(*format) : std::nullopt;
            if (chosen && onX && (*chosen == PostFormat::post || isThreadLike(chosen)))
                record.setText(RecordField::format, *format);
            if (xArticleID && onX)
                record.setText(RecordField::xArticleID, *xArticleID);
        } else {
            throw WorkspaceError(QStringLiteral("Choose an idea or post to edit."));
        }
        return save(record);
    });
}

QList<WorkspaceRecord> Workspace::items(const QString& kind) const
{
    settle();
    if (m_recordsPending && storeChooses() && m_database->summariesReady()) {
        // The project's records of the kind are found by their summaries and read by their rows.
        std::vector<qint64> rows;
        m_database->visitSummaries(kind, m_projectID, [&rows](const RecordSummary& summary) {
            if (summary.listed && !summary.trashed)
                rows.push_back(summary.row);
            return true;
        });
        return shownAtRows(rows);
    }
    settleRecords();
    QList<WorkspaceRecord> result;
    for (const WorkspaceRecord& record : m_records)
        if (record.kind == kind && record.projectID() == m_projectID)
            result.append(record);
    return result;
}

QList<WorkspaceRecord> Workspace::workspaceDrafts() const
{
    settleRecords();
    QList<WorkspaceRecord> result;
    for (const WorkspaceRecord& record : m_records) {
        if (record.projectID() == m_projectID && isWorkspaceDraft(record))
            result.append(record);
    }
    return result;
}

bool Workspace::isWorkspaceDraft(const WorkspaceRecord& record)
{
    const std::optional<LongFormState> state = record.longFormState();
    return (record.kind == RecordKind::draft && record.scheduleState() != ScheduleStatus::posted)
        || (record.kind == RecordKind::newsletter && state != LongFormState::published) || record.kind == RecordKind::script
        || (record.kind == RecordKind::article && state != LongFormState::published
            && record[RecordField::articleURL].isEmpty());
}

} // namespace quillmere
