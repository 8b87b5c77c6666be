// The change log every writer of this program keeps beside the records: which rows each commit
// changed, by sequence, checked against SQLite's own count of commits, so that a reader learns what
// another connection wrote without looking at every row.
#include "workspace/WorkspaceDatabase.h"

#include <algorithm>

namespace quillmere {

std::optional<std::vector<qint64>> WorkspaceDatabase::rowsChangedSince(quint64 stamp) const
{
    if (stamp < m_logFloor)
        return std::nullopt;
    std::vector<qint64> rows;
    for (auto it = m_changeLog.rbegin(); it != m_changeLog.rend() && it->first > stamp; ++it)
        rows.push_back(it->second);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void WorkspaceDatabase::logChanges()
{
    const std::optional<quint32> commits = walCommits();
    const qint64 sequence = oneInteger("SELECT coalesce(max(sequence), 0) + 1 FROM record_changes");
    const QString number = QString::number(sequence);
    const auto name = [&](qint64 row) {
        run("INSERT INTO record_changes (row, sequence) VALUES (CAST(? AS INTEGER), CAST(? AS INTEGER))\n"
            "ON CONFLICT(row) DO UPDATE SET sequence = excluded.sequence",
            {QString::number(row), number});
    };
    for (const qint64 identifier : m_unlogged.identifiers) {
        const std::optional<QString> row = optionalText(
            "SELECT records.rowid FROM content_identifiers JOIN records ON records.id = record_id\n"
            "WHERE content_identifiers.rowid = CAST(? AS INTEGER)",
            {QString::number(identifier)});
        if (row)
            m_unlogged.rows.insert(row->toLongLong());
    }
    for (const qint64 row : m_unlogged.rows)
        name(row);
    if (m_unlogged.everything)
        name(0);
    // A commit that names no row names the mark instead, so that the log's highest sequence is
    // always the last logged commit's.
    if (m_unlogged.rows.empty() && !m_unlogged.everything)
        name(-1);
    m_unlogged = {};
    // The write lock is held: when every earlier entry was read, the log holds nothing this
    // connection has not seen, and its own rows are read as touched rows. Otherwise another
    // writer's commit that logged nothing would look logged by this one's entry.
    if (m_loggedSequence && *m_loggedSequence == sequence - 1) {
        m_loggedSequence = sequence;
        // This commit is the next after the count, unless a writer without the log committed
        // since the last sync: then the count stays behind, and the next sync reads everything.
        if (commits && m_loggedCommits == commits)
            m_loggedCommits = *commits + 1;
    }
}

bool WorkspaceDatabase::takeLoggedRows(std::optional<quint32> commits)
{
    if (!m_loggedSequence || !m_loggedCommits || !commits)
        return false;
    Statement statement(*this, "SELECT row, sequence FROM record_changes WHERE sequence > CAST(? AS INTEGER)",
                        {QString::number(*m_loggedSequence)});
    bool logged = false;
    qint64 highest = *m_loggedSequence;
    std::vector<qint64> rows;
    while (statement.step()) {
        const qint64 row = statement.integer(0);
        if (row == 0)
            return false;
        logged = true;
        highest = std::max(highest, statement.integer(1));
        if (row > 0)
            rows.push_back(row);
    }
    // Each commit that keeps the log took the next sequence; one more commit than those (before,
    // between or after them) came from a writer that keeps none, whose rows the log cannot name.
    if (!logged || qint64(quint32(*commits - *m_loggedCommits)) != highest - *m_loggedSequence)
        return false;
    m_touchedRows.insert(rows.begin(), rows.end());
    m_loggedSequence = highest;
    m_loggedCommits = commits;
    return true;
}

std::optional<std::vector<qint64>> WorkspaceDatabase::loggedRowsAfter(LogPosition& position)
{
    // Counted before the log is read: a commit landing in between is one the count does not
    // explain, and everything is looked at, never too little.
    const std::optional<quint32> commits = walCommits();
    const auto startAgain = [&] {
        position.commits = commits;
        position.sequence = oneInteger("SELECT coalesce(max(sequence), 0) FROM record_changes");
        return std::nullopt;
    };
    if (!position.sequence || !position.commits || !commits)
        return startAgain();
    Statement statement(*this, "SELECT row, sequence FROM record_changes WHERE sequence > CAST(? AS INTEGER)",
                        {QString::number(*position.sequence)});
    qint64 highest = *position.sequence;
    bool everything = false;
    std::vector<qint64> rows;
    while (statement.step()) {
        const qint64 row = statement.integer(0);
        everything = everything || row == 0;
        highest = std::max(highest, statement.integer(1));
        if (row > 0)
            rows.push_back(row);
    }
    // Each commit that keeps the log took the next sequence.
    if (everything || qint64(quint32(*commits - *position.commits)) != highest - *position.sequence)
        return startAgain();
    position.sequence = highest;
    position.commits = commits;
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace quillmere
