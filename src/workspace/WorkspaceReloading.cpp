// Following the file: reading again what this or another connection wrote, row by row where the change
// log allows, and announcing once what changed.
#include "workspace/Workspace.h"

#include "workspace/ListedIDs.h"

#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <utility>

namespace quillmere {

void Workspace::reload()
{
    WorkspaceDatabase& database = requireDatabase();
    const qint32 version = database.dataVersion();
    database.syncRecords();
    QJsonObject settings = database.settings();
    const quint64 mark = database.writeMark();

    // The rows written since the last reload, by this connection or by another that logged its
    // rows; when the database could not tell which (an unlogged writer), every record is read.
    std::optional<std::vector<qint64>> changed;
    if (m_listedStamp)
        changed = database.rowsChangedSince(*m_listedStamp);
    // Inside this workspace's transaction, a change to records() not announced yet grows by this
    // reload's, so that the one announced after the commit covers every reload.
    std::optional<RecordsChange> unannounced;
    if (m_holding && m_held.records)
        unannounced = m_lastRecordsChange;
    ++m_lastRecordsChange.reload;
    m_lastRecordsChange.whole = !changed;
    m_lastRecordsChange.removedAsStored = false;
    m_lastRecordsChange.trashedDelta = 0;
    m_lastRecordsChange.removed.clear();
    m_lastRecordsChange.added.clear();
    if (changed)
        reloadRows(database, *changed, std::move(settings));
    else
        reloadEverything(database, std::move(settings));
    if (unannounced)
        addUp(std::move(*unannounced), m_lastRecordsChange);
    m_listedStamp = database.lastStamp();
    m_listedMark = mark;
    m_recordsPending = false;
    m_pendingProjects = {};

    if (m_lastDataVersion != version) {
        m_lastDataVersion = version;
        if (!m_quiet)
            Q_EMIT lastDataVersionChanged();
    }
}

void Workspace::reloadEverything(WorkspaceDatabase& database, QJsonObject settings)
{
    QList<WorkspaceRecord> live;
    QList<WorkspaceRecord> trashed;
    QList<qint64> liveRows;
    QList<qint64> trashedRows;
    std::size_t count = 0;
    database.visitRecords([&](qint64, quint64, const WorkspaceRecord&) { ++count; });
    live.reserve(qsizetype(count));
    liveRows.reserve(qsizetype(count));
    // Only the entries of records still stored are carried over.
    QHash<quint64, ShownRecord> shownNow;
    quint64 shownThrough = m_shownThrough;
    database.visitRecords([&](qint64 rowid, quint64 stamp, const WorkspaceRecord& record) {
        ShownRecord shown;
        if (const auto found = m_shown.constFind(stamp); found != m_shown.cend()) {
            shown = *found;
        } else if (stamp > m_shownThrough) {
            std::optional<WorkspaceRecord> normal = normalized(record);
            shown.hidden = !normal;
            if (normal) {
                shown.trashed = isInTrash(*normal);
                if (!(normal->fields == record.fields))
                    shown.changed = std::make_shared<const WorkspaceRecord>(std::move(*normal));
            }
            shownThrough = std::max(shownThrough, stamp);
        }
        if (shown.hidden || shown.trashed || shown.changed)
            shownNow.insert(stamp, shown);
        if (shown.hidden)
            return;
        (shown.trashed ? trashed : live).append(shown.changed ? *shown.changed : record);
        (shown.trashed ? trashedRows : liveRows).append(rowid);
    });
    m_shown = std::move(shownNow);
    m_shownThrough = shownThrough;
    m_recordRows = std::move(liveRows);
    m_trashedRows = std::move(trashedRows);
    m_listedIDs.reset();
    m_records = std::move(live);
    m_trashedRecords = std::move(trashed);
    m_settings = std::move(settings);
    announce(true, true, true);
}

void Workspace::reloadRows(WorkspaceDatabase& database, const std::vector<qint64>& rows, QJsonObject settings)
{
    // Both lists are ordered by rowid, newest first, as the full reload reads them.
    // An entry goes only when it still names this row (another id of the same hash may have taken it).
    const auto forget = [&](const QString& id, qint64 rowid) {
        if (!m_listedIDs)
            return;
        if (const auto found = m_listedIDs->find(listed_ids::idHash(id)); found != m_listedIDs->end() && *found == rowid)
            m_listedIDs->erase(found);
    };
    const auto position = [](const QList<qint64>& listed, qint64 rowid) {
        return std::lower_bound(listed.begin(), listed.end(), rowid, std::greater<>()) - listed.begin();
    };
    const auto take = [&](QList<qint64>& listed, QList<WorkspaceRecord>& list, qint64 rowid,
                          QList<WorkspaceRecord>* taken) {
        const qsizetype at = position(listed, rowid);
        if (at == listed.size() || listed[at] != rowid)
            return false;
        forget(list.at(at).id(), rowid);
        listed.removeAt(at);
        if (taken)
            taken->append(list.takeAt(at));
        else
            list.removeAt(at);
        return true;
    };
    bool liveChanged = false;
    bool trashedChanged = false;
    for (const qint64 rowid : rows) {
        const WorkspaceRecord* stored = database.recordAt(rowid);
        std::optional<WorkspaceRecord> shown = stored ? normalized(*stored) : std::nullopt;
        const bool trashed = shown && isInTrash(*shown);
        QList<qint64>& listed = trashed ? m_trashedRows : m_recordRows;
        QList<WorkspaceRecord>& list = trashed ? m_trashedRecords : m_records;
        const qsizetype at = position(listed, rowid);
        // A record that stays in its list keeps its place: it is replaced where it stands rather
        // than taken out and put back, which would move every record after it twice.
        const bool staying = shown && at < listed.size() && listed[at] == rowid;
        if (!staying || trashed)
            liveChanged = take(m_recordRows, m_records, rowid, &m_lastRecordsChange.removed) || liveChanged;
        if (!staying || !trashed)
            trashedChanged = take(m_trashedRows, m_trashedRecords, rowid, nullptr) || trashedChanged;
        if (!shown)
            continue;
        if (m_listedIDs) {
            if (staying)
                forget(list.at(at).id(), rowid);
            noteListedID(*m_listedIDs, shown->id(), rowid);
        }
        if (!trashed) {
            if (staying)
                m_lastRecordsChange.removed.append(std::move(list[at]));
            m_lastRecordsChange.added.append(*shown);
        }
        if (staying) {
            list[at] = std::move(*shown);
        } else {
            listed.insert(at, rowid);
            list.insert(at, std::move(*shown));
        }
        (trashed ? trashedChanged : liveChanged) = true;
    }
    const bool settingsDiffer = settings != m_settings;
    if (settingsDiffer)
        m_settings = std::move(settings);
    announce(liveChanged, trashedChanged, settingsDiffer);
}

void Workspace::addUp(RecordsChange earlier, RecordsChange& later)
{
    if (earlier.whole || later.whole) {
        later.whole = true;
        later.removedAsStored = false;
        later.trashedDelta = 0;
        later.removed.clear();
        later.added.clear();
        return;
    }
    later.removedAsStored = later.removedAsStored || earlier.removedAsStored;
    later.trashedDelta = later.removedAsStored ? 0 : later.trashedDelta + earlier.trashedDelta;
    // A record the earlier reload put in and the later one took out again was never announced.
    for (WorkspaceRecord& removed : later.removed) {
        const auto announced = std::find_if(earlier.added.begin(), earlier.added.end(),
            [&](const WorkspaceRecord& added) { return added.kind == removed.kind && added.id() == removed.id(); });
        if (announced != earlier.added.end())
            earlier.added.erase(announced);
        else
            earlier.removed.append(std::move(removed));
    }
    earlier.added.append(std::move(later.added));
    later.removed = std::move(earlier.removed);
    later.added = std::move(earlier.added);
}

void Workspace::announce(bool records, bool trashed, bool settings)
{
    // An open in the background announces its lists once it is in.
    if (m_quiet)
        return;
    if (m_holding) {
        m_held.records = m_held.records || records;
        m_held.trashed = m_held.trashed || trashed;
        m_held.settings = m_held.settings || settings;
        return;
    }
    if (records) {
        // While the change is told, its listeners may look its records up (listedRecord).
        ++m_announcing;
        const auto told = qScopeGuard([this] { --m_announcing; });
        Q_EMIT recordsChanged();
    }
    if (trashed)
        Q_EMIT trashedRecordsChanged();
    if (settings)
        Q_EMIT settingsChanged();
}

void Workspace::announceHeld()
{
    const Held held = std::exchange(m_held, Held{});
    m_holding = false;
    announce(held.records, held.trashed, held.settings);
}

std::optional<WorkspaceRecord> Workspace::currentRecord(const QString& id, bool& trashed)
{
    trashed = false;
    if (m_recordsPending) {
        std::optional<WorkspaceRecord> stored = storedRecord(id);
        trashed = stored && isInTrash(*stored);
        return stored;
    }
    const std::optional<Listed> found = listed(id);
    if (!found)
        return std::nullopt;
    trashed = found->trashed;
    return *found->record;
}

bool Workspace::followPendingRows(WorkspaceDatabase& database)
{
    std::optional<std::vector<qint64>> rows = database.loggedRowsAfter(m_pendingLog);
    if (rows && rows->empty())
        return false;
    RecordsChange change;
    change.reload = m_lastRecordsChange.reload + 1;
    // Past a few hundred rows, reading each costs more than a listing's own read of everything.
    change.whole = !rows || rows->size() > 512;
    const QHash<QString, std::optional<WorkspaceRecord>> written = std::exchange(m_pendingWritten, {});
    if (!change.whole) {
        for (const qint64 row : *rows) {
            const std::optional<WorkspaceRecord> stored = database.recordAtRow(row);
            // A row gone names no record any more: what left is not known.
            if (!stored) {
                change.whole = true;
                break;
            }
            std::optional<WorkspaceRecord> shown = normalized(*stored);
            if (const auto own = written.constFind(stored->id()); own != written.cend()) {
                if (*own && isInTrash(**own))
                    --change.trashedDelta;
                else if (*own)
                    change.removed.append(**own);
            } else {
                change.removedAsStored = true;
                change.removed.append(shown ? *shown : *stored);
            }
            if (shown && isInTrash(*shown))
                ++change.trashedDelta;
            else if (shown)
                change.added.append(std::move(*shown));
        }
    }
    if (change.whole || change.removedAsStored)
        change.trashedDelta = 0;
    if (change.whole) {
        change.removedAsStored = false;
        change.removed.clear();
        change.added.clear();
    }
    if (m_holding && m_held.records)
        addUp(std::move(m_lastRecordsChange), change);
    m_lastRecordsChange = std::move(change);
    return true;
}

void Workspace::refreshAfterExternalWrite()
{
    settle();
    if (!m_database)
        return;
    qint32 version;
    try {
        version = m_database->dataVersion();
    } catch (...) {
        return;
    }
    if (m_lastDataVersion && *m_lastDataVersion == version)
        return;
    try {
        if (m_recordsPending)
            refreshPending();
        else
            reload();
    } catch (const std::exception& failure) {
        setError(errorDescription(failure));
    }
}

} // namespace quillmere
