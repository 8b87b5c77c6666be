#include "workspace/Workspace.h"

#include "base/Logging.h"
#include "workspace/WorkspaceLocation.h"

#include "base/Json.h"
#include "workspace/RecordLookup.h"
#include "workspace/RecordKinds.h"

#include <QJsonArray>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace quillmere {

namespace {

const QString unavailable = QStringLiteral("The workspace is unavailable.");

size_t idHash(const QString& id) { return qHash(id, 0); }

} // namespace

std::optional<WorkspaceRecord> Workspace::normalized(const WorkspaceRecord& record)
{
    if (record.kind == RecordKind::article && record.platform() == SocialPlatform::linkedin
        && !record.isLinkedInWritingArticle())
        return std::nullopt;
    if (record.kind == RecordKind::draft && !record[RecordField::linkedinArticleID].isEmpty()) {
        WorkspaceRecord copy = record;
        copy.fields.remove(RecordField::linkedinArticleID);
        if (holdsASlot(copy.scheduleState())) {
            QJsonObject schedule = copy.schedule();
            schedule.insert(RecordField::status, rawValue(ScheduleStatus::ready));
            schedule.insert(RecordField::slotAt, QString());
            copy.fields.insert(RecordField::schedule, schedule);
        }
        return copy;
    }
    return record;
}

QList<WorkspaceRecord> Workspace::listedProjects(const QList<WorkspaceRecord>& projects, const QJsonObject& settings)
{
    QList<WorkspaceRecord> listed;
    for (const WorkspaceRecord& project : projects)
        if (!isInTrash(project))
            listed.append(project);
    return projectsIn(listed, settings);
}

QString Workspace::chosenProject(const QList<WorkspaceRecord>& projects, const QJsonObject& settings)
{
    const QJsonValue selected = settings.value(QStringLiteral("selectedProjectID"));
    QString chosen = projects.isEmpty() ? QString() : projects.first().id();
    if (selected.isString())
        for (const WorkspaceRecord& candidate : projects)
            if (candidate.id() == selected.toString())
                chosen = candidate.id();
    return chosen;
}

WorkspaceDatabase& Workspace::requireDatabase() const
{
    settle();
    if (!m_database)
        throw WorkspaceError(unavailable);
    return *m_database;
}

bool Workspace::isInTrash(const WorkspaceRecord& record)
{
    if (!record[RecordField::trashedAt].isEmpty())
        return true;
    return record.kind == RecordKind::idea && record.ideaStage() == IdeaStage::skipped;
}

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
        if (const auto found = m_listedIDs->find(idHash(id)); found != m_listedIDs->end() && *found == rowid)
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

std::optional<WorkspaceRecord> Workspace::listedRecord(const QString& id) const
{
    settle();
    if (m_recordsPending) {
        // While a change is told, the records it wrote are the ones its listeners look up, often
        // each of them the same one: the change holds them as stored, read once after the commit,
        // for as long as nothing was written since, by this process or another. Inside a
        // transaction the store answers, with the transaction's own writes.
        if (m_announcing > 0 && m_changeReadAt && m_database && !m_database->inTransaction()
            && m_changeReadAt->writeMark == m_database->writeMark()
            && m_changeReadAt->dataVersion == m_database->dataVersion()) {
            const QList<WorkspaceRecord>& written = m_lastRecordsChange.added;
            const auto found = std::find_if(written.crbegin(), written.crend(),
                                            [&id](const WorkspaceRecord& record) { return record.id() == id; });
            if (found != written.crend())
                return *found;
        }
        std::optional<WorkspaceRecord> stored = storedRecord(id);
        return stored && !isInTrash(*stored) ? stored : std::nullopt;
    }
    const std::optional<qint64> row = rowOf(id);
    const std::optional<Listed> found = row ? listedAt(*row) : std::nullopt;
    return found && !found->trashed ? std::optional<WorkspaceRecord>(*found->record) : std::nullopt;
}

std::optional<Workspace::Listed> Workspace::listed(const QString& id)
{
    settleRecords();
    const std::optional<qint64> found = rowOf(id);
    if (!found)
        return std::nullopt;
    return listedAt(*found);
}

void Workspace::catchUp()
{
    WorkspaceDatabase& database = requireDatabase();
    // Opened on demand: only what answers without the lists is brought up to date, and what
    // changed is told from the change log.
    if (m_recordsPending) {
        // A write meets a row that is no record as it would with the lists read.
        if (database.inTransaction())
            database.requireReadableRows();
        refreshPending();
        return;
    }
    if (m_listedStamp && m_lastDataVersion == database.dataVersion() && m_listedMark == database.writeMark())
        return;
    reload();
}

std::optional<std::vector<qint64>> Workspace::searchRows(const QString& foldedNeedle, bool withSubtitle) const
{
    return requireDatabase().searchRows(foldedNeedle.toUtf8(), withSubtitle);
}

std::optional<qint64> Workspace::rowOf(const QString& id) const
{
    settle();
    if (m_recordsPending) {
        // The summaries are current and say which records the lists show; the record is found
        // by its id's index.
        const std::optional<QString> row = requireDatabase().optionalText(
            "SELECT record_summaries.row FROM records\n"
            "JOIN record_summaries ON record_summaries.row = records.rowid\n"
            "WHERE records.id = ? AND record_summaries.listed = 1",
            {id});
        return row ? std::optional<qint64>(row->toLongLong()) : std::nullopt;
    }
    if (!m_listedIDs) {
        QHash<size_t, qint64> ids;
        ids.reserve(m_records.size() + m_trashedRecords.size());
        m_listedIDsMeet = false;
        for (qsizetype i = 0; i < m_records.size(); ++i)
            noteListedID(ids, m_records.at(i).id(), m_recordRows.at(i));
        for (qsizetype i = 0; i < m_trashedRecords.size(); ++i)
            noteListedID(ids, m_trashedRecords.at(i).id(), m_trashedRows.at(i));
        m_listedIDs = std::move(ids);
    }
    if (!m_listedIDsMeet) {
        const auto found = m_listedIDs->constFind(idHash(id));
        if (found == m_listedIDs->cend())
            return std::nullopt;
        if (const std::optional<Listed> listed = listedAt(*found); listed && listed->record->id() == id)
            return *found;
    }
    // The last of the records with this id, the trash read after the list.
    std::optional<qint64> row;
    for (qsizetype i = 0; i < m_records.size(); ++i)
        if (m_records.at(i).id() == id)
            row = m_recordRows.at(i);
    for (qsizetype i = 0; i < m_trashedRecords.size(); ++i)
        if (m_trashedRecords.at(i).id() == id)
            row = m_trashedRows.at(i);
    return row;
}

void Workspace::noteListedID(QHash<size_t, qint64>& ids, const QString& id, qint64 rowid) const
{
    const auto found = ids.find(idHash(id));
    if (found == ids.end()) {
        ids.insert(idHash(id), rowid);
        return;
    }
    if (*found != rowid)
        m_listedIDsMeet = true;
    *found = rowid;
}

std::optional<Workspace::Listed> Workspace::listedAt(qint64 rowid) const
{
    const auto at = [rowid](const QList<qint64>& rows) -> qsizetype {
        const auto it = std::lower_bound(rows.begin(), rows.end(), rowid, std::greater<>());
        return it != rows.end() && *it == rowid ? it - rows.begin() : -1;
    };
    if (const qsizetype live = at(m_recordRows); live >= 0)
        return Listed{&m_records.at(live), false};
    if (const qsizetype trashed = at(m_trashedRows); trashed >= 0)
        return Listed{&m_trashedRecords.at(trashed), true};
    return std::nullopt;
}

bool Workspace::visitSummaries(const QString& kind, const std::optional<QString>& projectID,
                               const std::function<bool(const RecordSummary&)>& visit) const
{
    WorkspaceDatabase& database = requireDatabase();
    if (!database.summariesReady())
        return false;
    database.visitSummaries(kind, projectID, visit);
    return true;
}

std::optional<QString> Workspace::recordIDOfReference(const QString& reference) const
{
    return requireDatabase().optionalText("SELECT record_id FROM content_identifiers WHERE reference = ?", {reference});
}

std::optional<WorkspaceRecord> Workspace::storedRecord(const QString& id) const
{
    std::optional<WorkspaceRecord> stored = requireDatabase().recordByID(id);
    if (!stored)
        return std::nullopt;
    return normalized(*stored);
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

void Workspace::set(const QString& key, const QJsonValue& value)
{
    WorkspaceDatabase& database = requireDatabase();
    awaitCheck();
    const bool current = m_listedStamp && m_listedMark == database.writeMark();
    database.set(key, value);
    // The mirror takes the write itself, so the lists stay as current as they were.
    if (current)
        m_listedMark = database.writeMark();
    m_settings.insert(key, value);
    announce(false, false, true);
}

std::optional<QDateTime> Workspace::laneNotBefore(const QString& lane) const
{
    const std::optional<qint64> instant = requireDatabase().laneNotBefore(lane);
    if (!instant)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*instant, Qt::UTC);
}

void Workspace::holdLane(const QString& lane, const QDateTime& until)
{
    WorkspaceDatabase& database = requireDatabase();
    awaitCheck();
    const bool current = m_listedStamp && m_listedMark == database.writeMark();
    database.holdLane(lane, until.toMSecsSinceEpoch());
    // No record changed: the lists stay as current as they were.
    if (current)
        m_listedMark = database.writeMark();
}

bool Workspace::agentAccessEnabled() const
{
    return lookup::isOn(settings(), QStringLiteral("mcpEnabled"));
}


QString Workspace::uuidText(const QString& text)
{
    const QString head = text.left(32);
    return head.mid(0, 8) + u'-' + head.mid(8, 4) + u'-' + head.mid(12, 4) + u'-' + head.mid(16, 4) + u'-'
        + head.mid(20, 12);
}

PublicationLease Workspace::claimPublication()
{
    settle();
    if (!m_directory)
        throw WorkspaceError(unavailable);
    return PublicationLease(*m_directory);
}

// --- transactions ---------------------------------------------------------------

bool Workspace::beginChanges()
{
    WorkspaceDatabase& database = requireDatabase();
    awaitCheck();
    if (database.inTransaction())
        return false;
    try {
        database.execute("BEGIN IMMEDIATE");
    } catch (...) {
        try {
            reload();
        } catch (...) {
        }
        throw;
    }
    m_holding = true;
    return true;
}

void Workspace::endChanges(bool owner)
{
    if (!owner)
        return;
    WorkspaceDatabase& database = requireDatabase();
    database.execute("COMMIT");
    // Without the lists, what the transaction wrote is read back from the change log.
    if (m_recordsPending) {
        try {
            refreshPending();
        } catch (const std::exception& failure) {
            setError(errorDescription(failure));
        }
    }
    announceHeld();
}

void Workspace::failChanges(bool owner) noexcept
{
    if (owner && m_database && m_database->inTransaction()) {
        try {
            m_database->execute("ROLLBACK");
        } catch (...) {
        }
    }
    m_pendingWritten.clear();
    // Whatever the body or a failed COMMIT left in memory, show what is stored.
    try {
        if (m_recordsPending)
            refreshPending();
        else
            reload();
    } catch (...) {
    }
    if (owner && m_holding) {
        try {
            announceHeld();
        } catch (...) {
        }
    }
}

void Workspace::requireAgentAccess() const
{
    if (!agentAccessEnabled())
        throw WorkspaceError(QStringLiteral("Turn on agent access in Quillmere Settings."));
}

// These take their own copy first: the transaction's reload replaces the lists, and the caller's
// record may be one of their elements.
WorkspaceRecord Workspace::save(WorkspaceRecord record)
{
    return withChanges([&] { return saveCurrent(std::move(record), *m_database, false); });
}

WorkspaceRecord Workspace::put(WorkspaceRecord record)
{
    return put(QList<WorkspaceRecord>{std::move(record)}).constFirst();
}

QList<WorkspaceRecord> Workspace::put(QList<WorkspaceRecord> records)
{
    return withChanges([&] {
        QList<WorkspaceRecord> written;
        written.reserve(records.size());
        for (WorkspaceRecord& record : records) {
            if (m_recordsPending)
                notePendingWrite(record.id(), storedRecord(record.id()));
            written.append(m_database->put(std::move(record)));
        }
        // Without the lists, the commit tells what was written; but a new project must count as
        // one for the rest of the transaction, which only the lists can tell before the commit.
        if (!m_recordsPending || std::any_of(written.begin(), written.end(), [](const WorkspaceRecord& record) {
                return record.kind == RecordKind::project;
            }))
            reload();
        return written;
    });
}

WorkspaceRecord Workspace::restoreRevision(const WorkspaceRecord item, const ContentRevision& revision)
{
    return withChanges([&] {
        // Read by its id before the lists are read.
        const std::optional<WorkspaceRecord> current = listedRecord(item.id());
        const auto refused = [] {
            return WorkspaceError(QStringLiteral("This item changed. Reopen the latest version before restoring."));
        };
        if (!current || current->kind != item.kind || (*current)[RecordField::updatedAt] != item[RecordField::updatedAt])
            throw refused();
        const QString kind = current->kind;
        if (kind != RecordKind::draft && !isLongFormKind(kind))
            throw refused();
        if (mayAlreadyBeOut(current->scheduleState()))
            throw refused();
        if (kind == RecordKind::newsletter && !isEditable(current->longFormState()))
            throw refused();

        WorkspaceRecord restored = *current;
        restored.setText(RecordField::title, revision.title);
        restored.setText(kind == RecordKind::draft ? RecordField::content : RecordField::body,
                         revision.text);
        if (revision.format)
            restored.setText(RecordField::format, *revision.format);
        if (revision.subtitle)
            restored.setText(RecordField::subtitle, *revision.subtitle);
        return save(restored);
    });
}

QList<ContentRevision> Workspace::revisionHistory(const WorkspaceRecord& record)
{
    return requireDatabase().revisionHistory(record.id());
}

// --- projects -------------------------------------------------------------------

QList<WorkspaceRecord> Workspace::projects() const
{
    return glancing() ? m_glance.projects : projectsIn(m_recordsPending ? m_pendingProjects : m_records, m_settings);
}

QList<WorkspaceRecord> Workspace::projectsIn(const QList<WorkspaceRecord>& records, const QJsonObject& settings)
{
    QList<WorkspaceRecord> all;
    for (const WorkspaceRecord& record : records)
        if (record.kind == RecordKind::project)
            all.append(record);
    const auto ids = json::strings(settings.value(QStringLiteral("projectOrder")));
    if (!ids)
        return all;
    QHash<QString, int> position;
    for (int index = 0; index < ids->size(); ++index)
        if (!position.contains(ids->at(index)))
            position.insert(ids->at(index), index);
    if (position.isEmpty())
        return all;
    QList<WorkspaceRecord> unlisted;
    QList<WorkspaceRecord> listed;
    for (const WorkspaceRecord& record : all)
        (position.contains(record.id()) ? listed : unlisted).append(record);
    std::stable_sort(listed.begin(), listed.end(), [&](const WorkspaceRecord& a, const WorkspaceRecord& b) {
        return position.value(a.id()) < position.value(b.id());
    });
    return unlisted + listed;
}

std::optional<WorkspaceRecord> Workspace::project() const
{
    // Ids are unique, so the selected project needs no ordering.
    const QList<WorkspaceRecord>& projects =
        glancing() ? m_glance.projects : (m_recordsPending ? m_pendingProjects : m_records);
    if (const WorkspaceRecord* found = lookup::find(projects, RecordKind::project, projectID()))
        return *found;
    return std::nullopt;
}

void Workspace::setProjectID(const QString& id)
{
    settle();
    if (m_projectID == id)
        return;
    m_projectID = id;
    Q_EMIT projectIDChanged();
}

void Workspace::selectProject(const QString& id)
{
    setProjectID(id);
    try {
        set(QStringLiteral("selectedProjectID"), id);
    } catch (const std::exception& failure) {
        setError(errorDescription(failure));
    }
}

void Workspace::moveProject(const QString& id, const QString& targetID)
{
    settle();
    QStringList ids;
    for (const WorkspaceRecord& record : projects())
        ids.append(record.id());
    if (id == targetID)
        return;
    const qsizetype from = ids.indexOf(id);
    const qsizetype to = ids.indexOf(targetID);
    if (from < 0 || to < 0)
        return;
    ids.removeAt(from);
    ids.insert(to, id);
    try {
        set(QStringLiteral("projectOrder"), QJsonArray::fromStringList(ids));
    } catch (const std::exception& failure) {
        setError(errorDescription(failure));
    }
}

void Workspace::moveProject(const QString& id, int step)
{
    QStringList ids;
    for (const WorkspaceRecord& record : projects())
        ids.append(record.id());
    const qsizetype index = ids.indexOf(id);
    if (index < 0)
        return;
    const qsizetype target = std::clamp<qsizetype>(index + step, 0, ids.size() - 1);
    if (target != index)
        moveProject(id, ids[target]);
}

} // namespace quillmere
