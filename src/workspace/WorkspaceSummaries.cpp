// The summaries and search rows the store keeps beside the records: written for every row a
// transaction touched just before it commits, built once for a file that has none yet, and read
// by the lists, the search and the listings that need no whole record.
#include "workspace/WorkspaceDatabase.h"

#include "workspace/RecordKinds.h"
#include "workspace/RecordSummary.h"

#include <sqlite3.h>

namespace quillmere {

namespace {

std::optional<QString> wordOrNull(const QString& word)
{
    return word.isEmpty() ? std::nullopt : std::optional<QString>(word);
}

template <typename E> std::optional<QString> rawOrNull(const std::optional<E>& value)
{
    return value ? std::optional<QString>(rawValue(*value)) : std::nullopt;
}

// A summary's one state column holds the state of its kind.
std::optional<QString> stateWord(const RecordSummary& summary)
{
    if (summary.ideaStage)
        return rawValue(*summary.ideaStage);
    if (summary.longFormState)
        return rawValue(*summary.longFormState);
    return rawOrNull(summary.scheduleState);
}

} // namespace

void WorkspaceDatabase::Statement::bindBlob(int index, QByteArrayView bytes)
{
    if (sqlite3_bind_blob64(m_statement, index, bytes.data(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        throw m_database.failure();
}

void WorkspaceDatabase::Statement::bindText(int index, const std::optional<QString>& text)
{
    if (!text)
        return;
    const QByteArray utf8 = text->toUtf8();
    if (sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8)
        != SQLITE_OK)
        throw m_database.failure();
}

void WorkspaceDatabase::Statement::bindFolded(int index, QByteArrayView utf8)
{
    if (sqlite3_bind_text64(m_statement, index, utf8.data(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8)
        != SQLITE_OK)
        throw m_database.failure();
}

void WorkspaceDatabase::Statement::bindInteger(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        throw m_database.failure();
}

bool WorkspaceDatabase::summariesReady()
{
    return oneInteger("PRAGMA user_version") >= WorkspaceDatabase::fileFormat;
}

void WorkspaceDatabase::writeSummary(qint64 row)
{
    const QString number = QString::number(row);
    run("DELETE FROM record_search WHERE rowid = CAST(? AS INTEGER)", {number});
    const std::optional<WorkspaceRecord> stored = storedRow(number, true);
    if (!stored) {
        run("DELETE FROM record_summaries WHERE row = CAST(? AS INTEGER)", {number});
        return;
    }
    const WorkspaceRecord& record = *stored;
    RecordSummary summary = summarize(record);
    {
        Statement write(*this,
                        "INSERT OR REPLACE INTO record_summaries\n"
                        "(row, id, kind, project_id, listed, trashed, type_key, state, format, platform, updated,\n"
                        " title, reference, bookmarked)\n"
                        "VALUES (CAST(? AS INTEGER), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        {number, summary.id, summary.kind, wordOrNull(summary.projectID)});
        write.bindInteger(5, summary.listed);
        write.bindInteger(6, summary.trashed);
        write.bindText(7, summary.typeKey);
        write.bindText(8, stateWord(summary));
        write.bindText(9, rawOrNull(summary.format));
        write.bindText(10, rawOrNull(summary.platform));
        if (summary.updated)
            write.bindInteger(11, *summary.updated);
        write.bindText(12, summary.title);
        write.bindText(13, wordOrNull(summary.reference));
        write.bindInteger(14, summary.bookmarked);
        write.finish();
    }
    Statement search(*this, "INSERT INTO record_search (rowid, reference, title, body, subtitle) VALUES (?, ?, ?, ?, ?)",
                     {});
    search.bindInteger(1, row);
    search.bindFolded(2, searchFolded(summary.reference));
    search.bindFolded(3, searchFolded(summary.title));
    search.bindFolded(4, searchFolded(record.body()));
    search.bindFolded(5, searchFolded(record[RecordField::subtitle]));
    search.finish();
}

void WorkspaceDatabase::refreshSummaries()
{
    if (m_summariesStale.everything) {
        m_summariesStale = {};
        writeEverySummary();
        return;
    }
    for (const qint64 identifier : m_summariesStale.identifiers) {
        if (const std::optional<QString> row = optionalText(
                "SELECT records.rowid FROM content_identifiers JOIN records ON records.id = record_id\n"
                "WHERE content_identifiers.rowid = CAST(? AS INTEGER)",
                {QString::number(identifier)}))
            m_summariesStale.rows.insert(row->toLongLong());
    }
    // Writing summaries touches no record, so nothing is marked stale again meanwhile.
    const std::unordered_set<qint64> rows = std::move(m_summariesStale.rows);
    m_summariesStale = {};
    for (const qint64 row : rows)
        writeSummary(row);
}

void WorkspaceDatabase::writeEverySummary()
{
    execute("DELETE FROM record_summaries");
    execute("DELETE FROM record_search");
    std::vector<qint64> rows;
    {
        Statement all(*this, "SELECT rowid FROM records", {});
        while (all.step())
            rows.push_back(all.integer(0));
    }
    for (const qint64 row : rows)
        writeSummary(row);
    m_summariesStale = {};
}

void WorkspaceDatabase::buildSummaries()
{
    inWriteTransaction([&] {
        if (summariesReady())
            return;
        writeEverySummary();
        execute("PRAGMA user_version = 1");
        static_assert(fileFormat == 1);
    });
}

std::optional<WorkspaceRecord> WorkspaceDatabase::recordByID(const QString& id) { return storedRow(id, false); }

std::optional<WorkspaceRecord> WorkspaceDatabase::storedRow(const QString& key, bool byRow)
{
#define QUILLMERE_STORED_ROW                                                                                      \
    "SELECT records.kind, records.payload, content_identifiers.reference IS NOT NULL,\n"                          \
    "       content_identifiers.reference\n"                                                                      \
    "FROM records LEFT JOIN content_identifiers ON content_identifiers.record_id = records.id\n"
    Statement read(*this,
                   byRow ? QUILLMERE_STORED_ROW "WHERE records.rowid = CAST(? AS INTEGER)"
                         : QUILLMERE_STORED_ROW "WHERE records.id = ?",
                   {key});
#undef QUILLMERE_STORED_ROW
    if (!read.step())
        return std::nullopt;
    return decode(read.text(0), read.bytes(1).toByteArray(), read.integer(2) != 0, read.bytes(3));
}

std::optional<std::vector<qint64>> WorkspaceDatabase::searchRows(QByteArrayView foldedNeedle, bool withSubtitle)
{
    if (!summariesReady())
        return std::nullopt;
    std::vector<qint64> rows;
    if (foldedNeedle.isEmpty())
        return rows;
    // Three characters or more: the rows holding every three-character piece of the needle are
    // the candidates, and the needle itself is then looked for in each. Shorter needles are
    // looked for in every row.
    const QString needle = QString::fromUtf8(foldedNeedle);
    QString pieces;
    const QList<uint> points = needle.toUcs4();
    for (qsizetype at = 0; at + 3 <= points.size(); ++at) {
        QString piece = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + at), 3);
        piece.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        if (!pieces.isEmpty())
            pieces += QStringLiteral(" AND ");
        pieces += QLatin1Char('"') + piece + QLatin1Char('"');
    }
#define QUILLMERE_HOLDS_NEEDLE                                                                                    \
    "(instr(CAST(reference AS BLOB), ?2) OR instr(CAST(title AS BLOB), ?2) OR instr(CAST(body AS BLOB), ?2)\n"       \
    " OR (?3 AND instr(CAST(subtitle AS BLOB), ?2)))"
    const char* const sql = pieces.isEmpty()
        ? "SELECT rowid FROM record_search WHERE ?1 IS NULL AND " QUILLMERE_HOLDS_NEEDLE
        : "SELECT rowid FROM record_search WHERE record_search MATCH ?1 AND " QUILLMERE_HOLDS_NEEDLE;
#undef QUILLMERE_HOLDS_NEEDLE
    Statement statement(*this, sql, {pieces.isEmpty() ? std::nullopt : std::optional<QString>(pieces)});
    statement.bindBlob(2, foldedNeedle);
    statement.bindInteger(3, withSubtitle);
    while (statement.step())
        rows.push_back(statement.integer(0));
    return rows;
}

void WorkspaceDatabase::visitSummaries(const QString& kind, const std::optional<QString>& projectID,
                                       const std::function<bool(const RecordSummary&)>& visit)
{
    Statement statement(*this,
                        "SELECT row, id, kind, project_id, listed, trashed, type_key, state, format, platform,\n"
                        "       updated, title, reference, bookmarked\n"
                        "FROM record_summaries WHERE kind = ?1 AND (?2 IS NULL OR project_id = ?2)\n"
                        "ORDER BY row DESC",
                        {kind, projectID});
    while (statement.step()) {
        RecordSummary summary;
        summary.row = statement.integer(0);
        summary.id = statement.text(1);
        summary.kind = statement.text(2);
        summary.projectID = statement.text(3);
        summary.listed = statement.integer(4) != 0;
        summary.trashed = statement.integer(5) != 0;
        summary.typeKey = statement.text(6);
        const QString state = statement.text(7);
        if (summary.kind == RecordKind::idea)
            summary.ideaStage = fromRaw<IdeaStage>(state);
        else if (isLongFormKind(summary.kind))
            summary.longFormState = fromRaw<LongFormState>(state);
        else if (summary.kind == RecordKind::draft)
            summary.scheduleState = fromRaw<ScheduleStatus>(state);
        summary.format = fromRaw<PostFormat>(statement.text(8));
        summary.platform = fromRaw<SocialPlatform>(statement.text(9));
        if (!statement.isNull(10))
            summary.updated = statement.integer(10);
        summary.title = statement.text(11);
        summary.reference = statement.text(12);
        summary.bookmarked = statement.integer(13) != 0;
        if (!visit(summary))
            return;
    }
}

QList<RecordSummary> WorkspaceDatabase::summaries(const QString& kind, const std::optional<QString>& projectID)
{
    QList<RecordSummary> result;
    visitSummaries(kind, projectID, [&result](const RecordSummary& summary) {
        result.append(summary);
        return true;
    });
    return result;
}

} // namespace quillmere
