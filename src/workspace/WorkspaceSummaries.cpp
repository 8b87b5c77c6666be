// The summaries and search rows the store keeps beside the records: written for every row a
// transaction touched just before it commits, and built once for a file that has none yet.
#include "workspace/WorkspaceDatabase.h"

#include "workspace/RecordKinds.h"
#include "workspace/RecordSummary.h"
#include "workspace/StoredRowReads.h"
#include "workspace/WorkspaceSchema.h"

#include <algorithm>
#include <array>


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

bool WorkspaceDatabase::summariesReady()
{
    return pragmaUnderHeader("PRAGMA user_version", m_fileFormatRead) >= WorkspaceDatabase::fileFormat;
}

WorkspaceDatabase::SummaryTables WorkspaceDatabase::summaryTables()
{
    if (summariesReady())
        return {};
    // A file the migration has yet to reach keeps the texts apart only where this format's open
    // made its search tables (a file with none of its own), and the stamps only where it made the
    // summaries.
    Statement own(*this, "SELECT 1 FROM sqlite_schema WHERE name = 'record_search_texts_content'", {});
    Statement column(*this, "SELECT 1 FROM pragma_table_info('record_summaries') WHERE name = 'updated_at'", {});
    return {.textsApart = !own.step(), .stamps = column.step()};
}

void WorkspaceDatabase::writeSummary(qint64 row, const SummaryTables& tables, const WorkspaceRecord* known, bool fresh)
{
    const bool textsApart = tables.textsApart;
    const QString number = QString::number(row);
    fresh = known && fresh;
    const std::optional<WorkspaceRecord> stored = known ? std::optional(*known) : storedRow(number, true);
    // The texts' index takes a row's terms out only when given the texts it took them from.
    const auto takeOutTexts = [&](const std::array<QByteArray, 3>& former) {
        Statement remove(*this,
                         "INSERT INTO record_search_texts (record_search_texts, rowid, reference, title, body)\n"
                         "VALUES ('delete', ?, ?, ?, ?)",
                         {});
        remove.bindInteger(1, row);
        for (int column = 0; column < 3; ++column)
            remove.bindUtf8(column + 2, former[size_t(column)]);
        remove.finish();
    };
    // The texts the search holds for the row, each with its marks; nothing when it holds none.
    const auto heldTexts = [&]() -> std::optional<std::array<QByteArray, 3>> {
        if (fresh)
            return std::nullopt;
        Statement held(*this,
                       textsApart ? "SELECT reference, title, body FROM record_search_folded WHERE row = ?"
                                  : "SELECT reference, title, body FROM record_search_texts WHERE rowid = ?",
                       {});
        held.bindInteger(1, row);
        if (!held.step())
            return std::nullopt;
        std::array<QByteArray, 3> texts;
        for (int column = 0; column < 3; ++column)
            texts[size_t(column)] = held.bytes(column).toByteArray();
        return texts;
    };
    if (!stored) {
        if (!textsApart) {
            run("DELETE FROM record_search_texts WHERE rowid = CAST(? AS INTEGER)", {number});
        } else if (const auto former = heldTexts()) {
            takeOutTexts(*former);
            run("DELETE FROM record_search_folded WHERE row = CAST(? AS INTEGER)", {number});
        }
        run("DELETE FROM record_search_subtitles WHERE rowid = CAST(? AS INTEGER)", {number});
        run("DELETE FROM record_summaries WHERE row = CAST(? AS INTEGER)", {number});
        run("DELETE FROM record_search_letters WHERE row = CAST(? AS INTEGER)", {number});
        return;
    }
    const WorkspaceRecord& record = *stored;
    RecordSummary summary = summarize(record);
    // Every write here is an upsert rather than INSERT OR REPLACE: a replacing statement opens a
    // statement journal, and each one the search tables see flushes what they hold so far into a
    // segment of its own, which later merges must rewrite.
    writeSummaryRow(number, summary, tables.stamps);
    // Each text ends in the two marks the search's terms rely on.
    const auto marked = [](QByteArray folded) { return folded.append(stored_rows::searchMarks); };
    const QByteArray texts[] = {searchFolded(summary.reference), searchFolded(summary.title), searchFolded(record.body())};
    const QByteArray subtitle = searchFolded(record[RecordField::subtitle]);
    const QByteArray markedTexts[] = {marked(texts[0]), marked(texts[1]), marked(texts[2])};
    const QByteArray markedSubtitle = subtitle.isEmpty() ? QByteArray() : marked(subtitle);
    // A search row that holds these texts already stays: taking it out and putting it back would
    // split every text into its terms twice (a save that changes a state or a bookmark changes no text).
    const std::optional<std::array<QByteArray, 3>> former = heldTexts();
    const bool textsHeld = former && (*former)[0] == markedTexts[0] && (*former)[1] == markedTexts[1]
        && (*former)[2] == markedTexts[2];
    bool subtitleHeld = fresh && subtitle.isEmpty();
    if (!fresh) {
        Statement held(*this, "SELECT subtitle FROM record_search_subtitles WHERE rowid = ?", {});
        held.bindInteger(1, row);
        subtitleHeld = held.step() ? !subtitle.isEmpty() && !held.isNull(0) && held.bytes(0) == markedSubtitle
                                   : subtitle.isEmpty();
    }
    if (!textsHeld && textsApart) {
        if (former)
            takeOutTexts(*former);
        Statement folded(*this,
                         "INSERT INTO record_search_folded (row, reference, title, body) VALUES (?, ?, ?, ?)\n"
                         "ON CONFLICT(row) DO UPDATE SET reference = excluded.reference, title = excluded.title,\n"
                         " body = excluded.body",
                         {});
        folded.bindInteger(1, row);
        for (int column = 0; column < 3; ++column)
            folded.bindUtf8(column + 2, markedTexts[column]);
        folded.finish();
    } else if (!textsHeld) {
        run("DELETE FROM record_search_texts WHERE rowid = CAST(? AS INTEGER)", {number});
    }
    if (!textsHeld) {
        Statement search(*this, "INSERT INTO record_search_texts (rowid, reference, title, body) VALUES (?, ?, ?, ?)", {});
        search.bindInteger(1, row);
        for (int column = 0; column < 3; ++column)
            search.bindUtf8(column + 2, markedTexts[column]);
        search.finish();
    }
    if (!subtitleHeld) {
        run("DELETE FROM record_search_subtitles WHERE rowid = CAST(? AS INTEGER)", {number});
        if (!subtitle.isEmpty()) {
            Statement subtitles(*this, "INSERT INTO record_search_subtitles (rowid, subtitle) VALUES (?, ?)", {});
            subtitles.bindInteger(1, row);
            subtitles.bindUtf8(2, markedSubtitle);
            subtitles.finish();
        }
    }
    const QByteArray letters = searchLetters(QByteArray(texts[0] + texts[1] + texts[2]));
    const QByteArray subtitleLetters = searchLetters(subtitle);
    if (!fresh) {
        Statement held(*this, "SELECT letters, subtitle_letters FROM record_search_letters WHERE row = ?", {});
        held.bindInteger(1, row);
        if (held.step() && held.bytes(0) == letters && held.bytes(1) == subtitleLetters)
            return;
    }
    Statement write(*this,
                    "INSERT INTO record_search_letters (row, letters, subtitle_letters) VALUES (?, ?, ?)\n"
                    "ON CONFLICT(row) DO UPDATE SET letters = excluded.letters,\n"
                    " subtitle_letters = excluded.subtitle_letters",
                    {});
    write.bindInteger(1, row);
    write.bindBlob(2, letters);
    write.bindBlob(3, subtitleLetters);
    write.finish();
}

void WorkspaceDatabase::writeSummaryRow(const QString& row, const RecordSummary& summary, bool stamps)
{
#define QUILLMERE_SUMMARY_COLUMNS                                                                                 \
    "(row, id, kind, project_id, listed, trashed, type_key, state, format, platform, updated,\n"                  \
    " title, reference, bookmarked"
#define QUILLMERE_SUMMARY_VALUES "VALUES (CAST(? AS INTEGER), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?"
#define QUILLMERE_SUMMARY_UPDATE                                                                                  \
    "ON CONFLICT(row) DO UPDATE SET id = excluded.id, kind = excluded.kind,\n"                                    \
    " project_id = excluded.project_id, listed = excluded.listed, trashed = excluded.trashed,\n"                  \
    " type_key = excluded.type_key, state = excluded.state, format = excluded.format,\n"                          \
    " platform = excluded.platform, updated = excluded.updated, title = excluded.title,\n"                        \
    " reference = excluded.reference, bookmarked = excluded.bookmarked"
    // Every write here is an upsert rather than INSERT OR REPLACE: a replacing statement opens a
    // statement journal, and each one the search tables see flushes what they hold so far into a
    // segment of its own, which later merges must rewrite.
    Statement write(*this,
                    stamps ? "INSERT INTO record_summaries\n" QUILLMERE_SUMMARY_COLUMNS ", updated_at, video)\n"
                             QUILLMERE_SUMMARY_VALUES ", ?, ?)\n" QUILLMERE_SUMMARY_UPDATE
                             ",\n updated_at = excluded.updated_at, video = excluded.video"
                           : "INSERT INTO record_summaries\n" QUILLMERE_SUMMARY_COLUMNS ")\n"
                             QUILLMERE_SUMMARY_VALUES ")\n" QUILLMERE_SUMMARY_UPDATE,
                    {row, summary.id, summary.kind, wordOrNull(summary.projectID)});
#undef QUILLMERE_SUMMARY_COLUMNS
#undef QUILLMERE_SUMMARY_VALUES
#undef QUILLMERE_SUMMARY_UPDATE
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
    if (stamps) {
        write.bindText(15, summary.updatedAt.value_or(QString()));
        write.bindInteger(16, summary.video);
    }
    write.finish();
}

namespace {

// writeSummary (`write`: a row, its record when read, whether nothing is held for it) for many
// rows, their records read together by one statement; `fresh` says the search tables hold nothing
// for any of them.
template <typename Write>
void writeManySummaries(WorkspaceDatabase& database, std::vector<qint64> rows, bool textsApart, bool fresh,
                        const Write& write)
{
    using Statement = WorkspaceDatabase::Statement;
    std::sort(rows.begin(), rows.end());
    const QByteArray list = stored_rows::rowList(rows);
    // The rows any search table holds something for: only those compare what is held with what
    // is written, each with statements of its own; the rest are written at once.
    std::unordered_set<qint64> held;
    if (!fresh) {
        for (const char* sql :
             {textsApart ? "SELECT row FROM record_search_folded WHERE row IN (SELECT value FROM json_each(?))"
                         : "SELECT rowid FROM record_search_texts WHERE rowid IN (SELECT value FROM json_each(?))",
              "SELECT rowid FROM record_search_subtitles WHERE rowid IN (SELECT value FROM json_each(?))",
              "SELECT row FROM record_search_letters WHERE row IN (SELECT value FROM json_each(?))"}) {
            Statement holding(database, sql, {});
            holding.bindUtf8(1, list);
            while (holding.step())
                held.insert(holding.integer(0));
        }
    }
    // The records themselves, read with one statement rather than one each.
    std::unordered_set<qint64> found;
    found.reserve(rows.size());
    {
        Statement read(database, QUILLMERE_STORED_RECORDS
                       "WHERE records.rowid IN (SELECT value FROM json_each(?)) ORDER BY records.rowid",
                       {});
        read.bindUtf8(1, list);
        stored_rows::visitStoredRecords(read, [&](qint64 row, const WorkspaceRecord& record) {
            write(row, &record, fresh || !held.contains(row));
            found.insert(row);
        });
    }
    // A row gone meanwhile takes its summary and search rows with it.
    for (const qint64 row : rows) {
        if (!found.contains(row))
            write(row, nullptr, false);
    }
}

} // namespace

void WorkspaceDatabase::refreshSummaries()
{
    const SummaryTables tables = summaryTables();
    if (m_summariesStale.everything) {
        m_summariesStale = {};
        writeEverySummary(tables);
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
    if (rows.size() < manyRows) {
        for (const qint64 row : rows)
            writeSummary(row, tables);
        return;
    }
    writeManySummaries(*this, std::vector<qint64>(rows.begin(), rows.end()), tables.textsApart, false,
                       [&](qint64 row, const WorkspaceRecord* known, bool nothingHeld) {
                           writeSummary(row, tables, known, nothingHeld);
                       });
    mergeSearchIndexes();
}

void WorkspaceDatabase::mergeSearchIndexes()
{
    // The terms of many rows written at once land in large segments beside the few each later
    // save adds, and the indexes' own merging would then rewrite those large segments again and
    // again, a few saves apart; merged into one now, they stay out of the way of the small ones.
    execute("INSERT INTO record_search_texts (record_search_texts) VALUES ('optimize')");
    execute("INSERT INTO record_search_subtitles (record_search_subtitles) VALUES ('optimize')");
}

void WorkspaceDatabase::writeEverySummary(const SummaryTables& tables)
{
    execute("DELETE FROM record_summaries");
    if (tables.textsApart) {
        execute("INSERT INTO record_search_texts (record_search_texts) VALUES ('delete-all')");
        execute("DELETE FROM record_search_folded");
    } else {
        execute("DELETE FROM record_search_texts");
    }
    execute("DELETE FROM record_search_subtitles");
    execute("DELETE FROM record_search_letters");
    std::vector<qint64> rows;
    {
        Statement all(*this, "SELECT rowid FROM records", {});
        while (all.step())
            rows.push_back(all.integer(0));
    }
    writeManySummaries(*this, std::move(rows), tables.textsApart, true,
                       [&](qint64 row, const WorkspaceRecord* known, bool nothingHeld) {
                           writeSummary(row, tables, known, nothingHeld);
                       });
    mergeSearchIndexes();
    m_summariesStale = {};
}

void WorkspaceDatabase::buildSummaries()
{
    // A file of this format already is told so by a read: the write lock is taken, and the log
    // made ready for writing, only by an open that has the migration to do.
    if (summariesReady())
        return;
    inWriteTransaction([&] {
        if (summariesReady())
            return;
        const qint64 version = oneInteger("PRAGMA user_version");
        // The summaries of every earlier file lack the update time's text: they are made again.
        execute("DROP TABLE IF EXISTS record_summaries");
        execute(store_schema::summariesScript);
        // A file of the fourth or fifth format holds every search row already.
        if (version != searchTablesFormat && version != postingIndexFormat) {
            // The earlier files have search tables of their own, which these replace, and an
            // index of revisions that the revisions' key makes needless.
            execute("DROP INDEX IF EXISTS content_revisions_item");
            execute("DROP TABLE IF EXISTS record_search");
            execute("DROP TABLE IF EXISTS record_search_terms");
            execute("DROP TABLE IF EXISTS record_search_subtitle_terms");
            execute("DROP TABLE IF EXISTS record_search_texts");
            execute("DROP TABLE IF EXISTS record_search_subtitles");
            execute("DROP TABLE IF EXISTS record_search_folded");
            execute(store_schema::searchScript);
            writeEverySummary({});
        } else {
            // Every record read with one statement, each summary written as it comes.
            Statement read(*this, QUILLMERE_STORED_RECORDS "ORDER BY records.rowid", {});
            stored_rows::visitStoredRecords(read, [&](qint64 row, const WorkspaceRecord& record) {
                writeSummaryRow(QString::number(row), summarize(record), true);
            });
        }
        execute(store_schema::postingIndexScript);
        execute("PRAGMA user_version = 6");
        static_assert(fileFormat == 6);
    });
}

} // namespace quillmere
