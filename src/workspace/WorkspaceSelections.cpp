// The records a listing needs, chosen by their summaries rather than by walking every record.
#include "workspace/Workspace.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace quillmere {

namespace {

QString jsonList(const QJsonArray& values)
{
    return QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

} // namespace

// The summaries a pick takes: listed, out of the trash, and of a kind in any state (?1), of a
// "kind state" pair (?2) or of an id (?3).
#define QUILLMERE_PICKED_SUMMARY                                                                                \
    "listed AND NOT trashed\n"                                                                                   \
    "  AND (kind IN (SELECT value FROM json_each(?1))\n"                                                         \
    "       OR kind || ' ' || state IN (SELECT value FROM json_each(?2))\n"                                      \
    "       OR id IN (SELECT value FROM json_each(?3)))"

bool WorkspaceDatabase::followKeptPick(KeptPick& kept, const QString& any, const QString& inStates, const QString& wanted)
{
    // The log and the rows it names are read in one read transaction, so that they tell one state
    // of the file; a commit landing before the transaction's first read makes the log disagree
    // with the count of commits, and the pick is made afresh. The kept pick takes the result only
    // once every row was looked at.
    LogPosition log = kept.log;
    std::vector<qint64> rows = kept.rows;
    execute("BEGIN");
    try {
        const std::optional<std::vector<qint64>> written = loggedRowsAfter(log);
        // Past a few hundred rows, looking at each costs more than picking again.
        if (!written || written->size() > 512) {
            execute("COMMIT");
            return false;
        }
        QJsonArray named;
        for (const qint64 row : *written)
            named.append(row);
        std::unordered_set<qint64> picked;
        Statement still(*this,
                        "SELECT row FROM record_summaries\n"
                        "WHERE row IN (SELECT value FROM json_each(?4)) AND " QUILLMERE_PICKED_SUMMARY,
                        {any, inStates, wanted, jsonList(named)});
        while (still.step())
            picked.insert(still.integer(0));
        for (const qint64 row : *written) {
            // Newest first, as the pick orders them.
            const auto at = std::lower_bound(rows.begin(), rows.end(), row, std::greater<>());
            const bool held = at != rows.end() && *at == row;
            if (picked.contains(row) && !held)
                rows.insert(at, row);
            else if (!picked.contains(row) && held)
                rows.erase(at);
        }
        execute("COMMIT");
    } catch (...) {
        if (inTransaction())
            sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    kept.log = log;
    kept.rows = std::move(rows);
    return true;
}

std::optional<std::vector<qint64>> WorkspaceDatabase::pickedRows(const QList<SummaryPick>& picks,
                                                                 const QStringList& ids)
{
    if (!summariesReady()) {
        m_keptPicks.clear();
        return std::nullopt;
    }
    // The kinds read in any state, and the kind and state pairs ("kind state") read otherwise, as
    // the summaries' state column words them.
    QJsonArray anyState;
    QJsonArray inState;
    for (const SummaryPick& pick : picks) {
        if (pick.scheduleStates.isEmpty() && pick.longFormStates.isEmpty())
            anyState.append(pick.kind);
        for (const ScheduleStatus state : pick.scheduleStates)
            inState.append(QString(pick.kind + QLatin1Char(' ') + rawValue(state)));
        for (const LongFormState state : pick.longFormStates)
            inState.append(QString(pick.kind + QLatin1Char(' ') + rawValue(state)));
    }
    QJsonArray wantedIDs;
    for (const QString& id : ids)
        wantedIDs.append(id);
    const QString any = jsonList(anyState);
    const QString inStates = jsonList(inState);
    const QString wanted = jsonList(wantedIDs);

    // Inside a transaction the log does not name the transaction's own rows until it commits,
    // and a statement part way through its rows reads an earlier state of the file: such a pick
    // is made afresh and not kept.
    const bool keeps = !holdsSnapshot();
    const QString key = any + QLatin1Char('\n') + inStates + QLatin1Char('\n') + wanted;
    const auto kept = std::find_if(m_keptPicks.begin(), m_keptPicks.end(),
                                   [&key](const KeptPick& pick) { return pick.key == key; });
    if (keeps && kept != m_keptPicks.end()) {
        bool followed = false;
        try {
            followed = followKeptPick(*kept, any, inStates, wanted);
        } catch (...) {
            m_keptPicks.erase(kept);
            throw;
        }
        if (followed) {
            std::rotate(kept, kept + 1, m_keptPicks.end());
            return m_keptPicks.back().rows;
        }
        m_keptPicks.erase(kept);
    }
    // The log's position is taken before the pick: a commit landing in between is looked at again.
    LogPosition position;
    if (keeps)
        loggedRowsAfter(position);

    std::vector<qint64> rows;
    {
        // Drafts are most of a workspace: a pick that takes them reads every summary, which costs
        // less than going through the kind index. Picks of the rarer kinds, and of ids, are found
        // through the records' indexes, and drafts picked only while posting (a publish left open)
        // through the index of those alone.
        const auto onlyPosting = [](const SummaryPick& pick) {
            return pick.longFormStates.isEmpty() && pick.scheduleStates == QList{ScheduleStatus::posting};
        };
        bool takesDrafts = false;
        bool takesPosting = false;
        QJsonArray otherKinds;
        for (const SummaryPick& pick : picks) {
            if (pick.kind != RecordKind::draft)
                otherKinds.append(pick.kind);
            else if (onlyPosting(pick))
                takesPosting = true;
            else
                takesDrafts = true;
        }
        std::optional<Statement> pick;
        if (takesDrafts) {
            pick.emplace(*this, "SELECT row FROM record_summaries\nWHERE " QUILLMERE_PICKED_SUMMARY "\nORDER BY row DESC",
                         std::initializer_list<std::optional<QString>>{any, inStates, wanted});
        } else {
#define QUILLMERE_PICKED_BY_INDEX                                                                               \
    "SELECT s.row FROM records INDEXED BY records_kind\n"                                                       \
    "JOIN record_summaries AS s ON s.row = records.rowid\n"                                                     \
    "WHERE records.kind IN (SELECT value FROM json_each(?4)) AND s.listed AND NOT s.trashed\n"                  \
    "  AND (s.kind IN (SELECT value FROM json_each(?1))\n"                                                      \
    "       OR s.kind || ' ' || s.state IN (SELECT value FROM json_each(?2)))\n"                                \
    "UNION\n"                                                                                                   \
    "SELECT s.row FROM records JOIN record_summaries AS s ON s.row = records.rowid\n"                           \
    "WHERE records.id IN (SELECT value FROM json_each(?3)) AND s.listed AND NOT s.trashed\n"
            // The state is written out as the index names it, so that the index serves the pick.
            Q_ASSERT(rawValue(ScheduleStatus::posting) == QLatin1String("posting"));
            const QString kinds = jsonList(otherKinds);
            if (takesPosting)
                pick.emplace(*this,
                             QUILLMERE_PICKED_BY_INDEX
                             "UNION\n"
                             "SELECT row FROM record_summaries\n"
                             "WHERE state = 'posting' AND kind = ?5 AND listed AND NOT trashed\n"
                             "ORDER BY 1 DESC",
                             std::initializer_list<std::optional<QString>>{any, inStates, wanted, kinds, RecordKind::draft});
            else
                pick.emplace(*this, QUILLMERE_PICKED_BY_INDEX "ORDER BY 1 DESC",
                             std::initializer_list<std::optional<QString>>{any, inStates, wanted, kinds});
#undef QUILLMERE_PICKED_BY_INDEX
        }
        while (pick->step())
            rows.push_back(pick->integer(0));
    }
    if (keeps && position.sequence && position.commits) {
        constexpr size_t keptPicks = 8;
        if (m_keptPicks.size() >= keptPicks)
            m_keptPicks.erase(m_keptPicks.begin());
        m_keptPicks.push_back(KeptPick{key, position, rows});
    }
    return rows;
}

#undef QUILLMERE_PICKED_SUMMARY

std::optional<QStringList> WorkspaceDatabase::trashedIDs()
{
    if (!summariesReady())
        return std::nullopt;
    QStringList ids;
    Statement trashed(*this, "SELECT id FROM record_summaries WHERE listed AND trashed ORDER BY row DESC", {});
    while (trashed.step())
        ids.append(trashed.text(0));
    return ids;
}

std::vector<qint64> WorkspaceDatabase::rowsHolding(const QString& word)
{
    std::vector<qint64> rows;
    Statement holding(*this, "SELECT rowid FROM records WHERE instr(payload, ?1) > 0 ORDER BY rowid DESC", {word});
    while (holding.step())
        rows.push_back(holding.integer(0));
    return rows;
}

bool Workspace::storeChooses() const
{
    // While the records are still being read, and inside a transaction whose summaries are
    // written only at its end, the lists answer.
    return isLoaded() && m_database && !m_database->inTransaction();
}

QList<WorkspaceRecord> Workspace::shownAtRows(const std::vector<qint64>& rows) const
{
    if (m_recordsPending) {
        // No lists yet: each record is read by its row, shown as the lists would show it.
        QList<WorkspaceRecord> shown = storedAtRows(rows);
        shown.removeIf([](const WorkspaceRecord& record) { return isInTrash(record); });
        return shown;
    }
    QList<WorkspaceRecord> shown;
    shown.reserve(qsizetype(rows.size()));
    // Both are newest row first; a row the lists do not hold (in the trash as they last read it,
    // or written since) is left out, as records() leaves it out.
    for (const qint64 row : rows) {
        const auto at = std::lower_bound(m_recordRows.begin(), m_recordRows.end(), row, std::greater<>());
        if (at != m_recordRows.end() && *at == row)
            shown.append(m_records.at(at - m_recordRows.begin()));
    }
    return shown;
}

std::optional<QList<WorkspaceRecord>> Workspace::pickedRecords(const QList<WorkspaceDatabase::SummaryPick>& picks,
                                                               const QStringList& ids) const
{
    if (!storeChooses())
        return std::nullopt;
    const std::optional<std::vector<qint64>> rows = m_database->pickedRows(picks, ids);
    if (!rows)
        return std::nullopt;
    return shownAtRows(*rows);
}

QList<WorkspaceRecord> Workspace::storedAtRows(const std::vector<qint64>& rows) const
{
    QList<WorkspaceRecord> shown;
    shown.reserve(qsizetype(rows.size()));
    for (const std::optional<WorkspaceRecord>& stored : m_database->recordsAtRows(rows)) {
        if (std::optional<WorkspaceRecord> normal = stored ? normalized(*stored) : std::nullopt)
            shown.append(std::move(*normal));
    }
    return shown;
}

std::optional<QList<WorkspaceRecord>> Workspace::shownRecordsHolding(const QString& word) const
{
    // A search of the stored texts needs no summaries: it answers inside a transaction too.
    if (!m_recordsPending || !isLoaded() || !m_database)
        return std::nullopt;
    return storedAtRows(m_database->rowsHolding(word));
}

std::optional<QList<WorkspaceRecord>> Workspace::recordsHolding(const QString& word) const
{
    // Read lists are walked in memory rather than every stored text in the file.
    if (!m_recordsPending || !storeChooses())
        return std::nullopt;
    return shownAtRows(m_database->rowsHolding(word));
}

} // namespace quillmere
