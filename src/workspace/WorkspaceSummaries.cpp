// The summaries and search rows the store keeps beside the records: written for every row a
// transaction touched just before it commits, built once for a file that has none yet, and read
// by the lists, the search and the listings that need no whole record.
#include "workspace/WorkspaceDatabase.h"

#include "base/Json.h"
#include "base/JsonCompactText.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordSummary.h"
#include "workspace/RevisionHistories.h"
#include "workspace/WorkspaceSchema.h"

#include <sqlite3.h>

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QVarLengthArray>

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

// Reads a summary's state column as the state the record's kind keeps.
template <typename Summary> void readStateWord(Summary& summary, const QString& state)
{
    if (summary.kind == RecordKind::idea)
        summary.ideaStage = fromRaw<IdeaStage>(state);
    else if (isLongFormKind(summary.kind))
        summary.longFormState = fromRaw<LongFormState>(state);
    else if (summary.kind == RecordKind::draft)
        summary.scheduleState = fromRaw<ScheduleStatus>(state);
}

// What ends every folded text in the search tables.
constexpr QByteArrayView searchMarks("\x01\x01", 2);

// The statement that reads stored records with their references: the row, kind and payload,
// whether a reference is held, and the reference.
#define QUILLMERE_STORED_RECORDS                                                                                  \
    "SELECT records.rowid, records.kind, records.payload, content_identifiers.reference IS NOT NULL,\n"          \
    "       content_identifiers.reference\n"                                                                      \
    "FROM records LEFT JOIN content_identifiers ON content_identifiers.record_id = records.id\n"

// The rows as a JSON list, for json_each.
QByteArray rowList(const std::vector<qint64>& rows)
{
    QByteArray list = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            list += ',';
        list += QByteArray::number(rows[i]);
    }
    return list += ']';
}

// Steps `read` (a QUILLMERE_STORED_RECORDS statement), handing each row and its record to
// `visit`. A read holds few kinds: each row shares its kind's text rather than decoding its own.
template <typename Visit> void visitStoredRecords(WorkspaceDatabase::Statement& read, const Visit& visit)
{
    QVarLengthArray<std::pair<QByteArray, QString>, 16> kinds;
    const auto kindOf = [&kinds](QByteArrayView bytes) -> const QString& {
        for (const auto& [stored, text] : kinds)
            if (stored == bytes)
                return text;
        kinds.emplace_back(bytes.toByteArray(), QString::fromUtf8(bytes));
        return kinds.back().second;
    };
    while (read.step())
        visit(read.integer(0), WorkspaceDatabase::decode(kindOf(read.bytes(1)), read.bytes(2).toByteArray(),
                                                         read.integer(3) != 0, read.bytes(4)));
}

// The fields with "_revisionHistory" set to the JSON text `history` (an array): put into the
// fields' compact text where the key belongs, so the revisions are not decoded and written again.
void withHistory(json::ObjectText& fields, const QByteArray& history)
{
    static constexpr QByteArrayView key("_revisionHistory");
    const QByteArray text = fields.toJson();
    json::MemberEntries members;
    const json::CompactScan scan = json::scanCompactObject(text, &members, false);
    if (scan.ok && scan.plainKeys) {
        qsizetype at = text.size() - 1;
        bool held = false;
        for (const quint32 member : members) {
            const int order = json::compareBytes(text.constData() + json::keyStartOf(member), json::keySizeOf(member),
                                                 key.data(), key.size());
            held = order == 0;
            if (order >= 0) {
                at = json::keyStartOf(member) - 1;
                break;
            }
        }
        if (!held) {
            const bool last = at == text.size() - 1;
            QByteArray spliced;
            spliced.reserve(text.size() + key.size() + history.size() + 4);
            spliced.append(text.constData(), at);
            if (last && !members.isEmpty())
                spliced.append(',');
            spliced.append('"').append(key).append("\":").append(history);
            if (!last)
                spliced.append(',');
            spliced.append(text.constData() + at, text.size() - at);
            if (std::optional<json::ObjectText> object = json::ObjectText::fromJson(spliced)) {
                fields = std::move(*object);
                return;
            }
        }
    }
    const std::optional<QJsonValue> parsed = json::parseValue(history);
    fields.insert(QString::fromLatin1(key), parsed ? *parsed : QJsonValue(QJsonArray()));
}


} // namespace

void WorkspaceDatabase::Statement::bindBlob(int index, QByteArrayView bytes)
{
    // Empty bytes are an empty value, not NULL (which a missing pointer would bind).
    if (sqlite3_bind_blob64(m_statement, index, bytes.isEmpty() ? "" : bytes.data(), sqlite3_uint64(bytes.size()),
                            SQLITE_TRANSIENT)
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

void WorkspaceDatabase::Statement::bindUtf8(int index, QByteArrayView utf8)
{
    if (sqlite3_bind_text64(m_statement, index, utf8.isEmpty() ? "" : utf8.data(), sqlite3_uint64(utf8.size()),
                            SQLITE_TRANSIENT, SQLITE_UTF8)
        != SQLITE_OK)
        throw m_database.failure();
}

void WorkspaceDatabase::Statement::bindUtf8Text(int index, QByteArrayView utf8)
{
    if (utf8.isValidUtf8())
        bindUtf8(index, utf8);
    else
        bindText(index, QString::fromUtf8(utf8));
}

void WorkspaceDatabase::Statement::bindInteger(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        throw m_database.failure();
}

bool WorkspaceDatabase::summariesReady()
{
    return pragmaUnderHeader("PRAGMA user_version", m_fileFormatRead) >= WorkspaceDatabase::fileFormat;
}

bool WorkspaceDatabase::textsKeptApart()
{
    // A file brought to this format keeps them apart; one the migration has yet to reach keeps
    // them so only where this format's open made its search tables (a file with none of its own).
    if (summariesReady())
        return true;
    Statement own(*this, "SELECT 1 FROM sqlite_schema WHERE name = 'record_search_texts_content'", {});
    return !own.step();
}

void WorkspaceDatabase::writeSummary(qint64 row, bool textsApart, const WorkspaceRecord* known, bool fresh)
{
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
    writeSummaryRow(number, summary, summariesKeepStamps());
    // Each text ends in the two marks the search's terms rely on.
    const auto marked = [](QByteArray folded) { return folded.append(searchMarks); };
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

bool WorkspaceDatabase::summariesKeepStamps()
{
    if (summariesReady())
        return true;
    Statement column(*this, "SELECT 1 FROM pragma_table_info('record_summaries') WHERE name = 'updated_at'", {});
    return column.step();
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
    const QByteArray list = rowList(rows);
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
        visitStoredRecords(read, [&](qint64 row, const WorkspaceRecord& record) {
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
    const bool textsApart = textsKeptApart();
    if (m_summariesStale.everything) {
        m_summariesStale = {};
        writeEverySummary(textsApart);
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
            writeSummary(row, textsApart);
        return;
    }
    writeManySummaries(*this, std::vector<qint64>(rows.begin(), rows.end()), textsApart, false,
                       [&](qint64 row, const WorkspaceRecord* known, bool nothingHeld) {
                           writeSummary(row, textsApart, known, nothingHeld);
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

void WorkspaceDatabase::writeEverySummary(bool textsApart)
{
    execute("DELETE FROM record_summaries");
    if (textsApart) {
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
    writeManySummaries(*this, std::move(rows), textsApart, true,
                       [&](qint64 row, const WorkspaceRecord* known, bool nothingHeld) {
                           writeSummary(row, textsApart, known, nothingHeld);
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
            writeEverySummary(true);
        } else {
            std::vector<qint64> rows;
            {
                Statement all(*this, "SELECT rowid FROM records", {});
                while (all.step())
                    rows.push_back(all.integer(0));
            }
            for (const qint64 row : rows) {
                const QString number = QString::number(row);
                if (const std::optional<WorkspaceRecord> stored = storedRow(number, true))
                    writeSummaryRow(number, summarize(*stored), true);
            }
        }
        execute(store_schema::postingIndexScript);
        execute("PRAGMA user_version = 6");
        static_assert(fileFormat == 6);
    });
}

WorkspaceDatabase::Snapshot WorkspaceDatabase::snapshot()
{
    execute("BEGIN");
    try {
        Snapshot result;
        // Every row whole, newest first, read by one statement inside this transaction: the lists
        // keep their records without the long texts, which they would read back one row at a time,
        // on a connection of their own and so outside this snapshot.
        result.records.reserve(oneInteger("SELECT count(*) FROM records"));
        QSet<QString> revised;
        {
            Statement read(*this, QUILLMERE_STORED_RECORDS "ORDER BY records.rowid DESC", {});
            visitStoredRecords(read, [&](qint64, WorkspaceRecord record) {
                if (hasRevisions(record.kind))
                    revised.insert(record.id());
                result.records.append(std::move(record));
            });
        }
        // Every history read at once, not with a statement for each record, and put into its
        // record's text as it was read.
        const QHash<QString, QByteArray> histories = revisionHistoryTexts(*this, revised);
        for (WorkspaceRecord& record : result.records) {
            if (hasRevisions(record.kind))
                withHistory(record.fields, histories.value(record.id(), QByteArrayLiteral("[]")));
        }
        result.settings = settings();
        execute("COMMIT");
        return result;
    } catch (...) {
        sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<WorkspaceRecord> WorkspaceDatabase::recordByID(const QString& id) { return storedRow(id, false); }

std::optional<WorkspaceRecord> WorkspaceDatabase::recordAtRow(qint64 row) { return storedRow(QString::number(row), true); }

std::vector<std::optional<WorkspaceRecord>> WorkspaceDatabase::recordsAtRows(const std::vector<qint64>& rows)
{
    std::vector<std::optional<WorkspaceRecord>> found(rows.size());
    if (rows.size() < 2) {
        if (!rows.empty())
            found.front() = recordAtRow(rows.front());
        return found;
    }
    QHash<qint64, size_t> place;
    place.reserve(qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        place.insert(rows[i], i);
    Statement read(*this, QUILLMERE_STORED_RECORDS "WHERE records.rowid IN (SELECT value FROM json_each(?))", {});
    read.bindUtf8(1, rowList(rows));
    visitStoredRecords(read, [&](qint64 row, WorkspaceRecord record) {
        const auto at = place.constFind(row);
        if (at != place.cend())
            found[*at] = std::move(record);
    });
    // A row named twice is read once and given to each place that names it.
    if (place.size() != qsizetype(rows.size())) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!found[i])
                found[i] = found[place.value(rows[i])];
        }
    }
    return found;
}

std::optional<WorkspaceRecord> WorkspaceDatabase::storedRow(const QString& key, bool byRow)
{
    Statement read(*this,
                   byRow ? QUILLMERE_STORED_RECORDS "WHERE records.rowid = CAST(? AS INTEGER)"
                         : QUILLMERE_STORED_RECORDS "WHERE records.id = ?",
                   {key});
    if (!read.step())
        return std::nullopt;
    return decode(read.text(1), read.bytes(2).toByteArray(), read.integer(3) != 0, read.bytes(4));
}

std::optional<std::vector<qint64>> WorkspaceDatabase::searchRows(QByteArrayView foldedNeedle, bool withSubtitle)
{
    if (!summariesReady())
        return std::nullopt;
    std::vector<qint64> rows;
    if (foldedNeedle.isEmpty())
        return rows;
    const auto collect = [&rows](Statement& statement) {
        while (statement.step())
            rows.push_back(statement.integer(0));
    };
    // The two tables of texts: the reference, title and body of every record, and the subtitles.
    struct Texts {
        const char* terms;
        const char* matching;
        const char* holding;
        const char* scanning;
    };
#define QUILLMERE_IN_TEXT(column) "instr(CAST(" column " AS BLOB), ?2)"
#define QUILLMERE_IN_UNMARKED(column) "instr(CAST(substr(" column ", 1, length(" column ") - 2) AS BLOB), ?1)"
    static constexpr Texts texts{
        "SELECT term FROM record_search_terms WHERE term >= ?1 AND term < ?2",
        "SELECT rowid FROM record_search_texts WHERE record_search_texts MATCH ?1",
        "SELECT rowid FROM record_search_texts WHERE record_search_texts MATCH ?1\n"
        "AND (" QUILLMERE_IN_TEXT("reference") " OR " QUILLMERE_IN_TEXT("title") " OR " QUILLMERE_IN_TEXT("body") ")",
        "SELECT rowid FROM record_search_texts WHERE " QUILLMERE_IN_UNMARKED("reference") " OR "
        QUILLMERE_IN_UNMARKED("title") " OR " QUILLMERE_IN_UNMARKED("body")};
    static constexpr Texts subtitles{
        "SELECT term FROM record_search_subtitle_terms WHERE term >= ?1 AND term < ?2",
        "SELECT rowid FROM record_search_subtitles WHERE record_search_subtitles MATCH ?1",
        "SELECT rowid FROM record_search_subtitles WHERE record_search_subtitles MATCH ?1\n"
        "AND " QUILLMERE_IN_TEXT("subtitle"),
        "SELECT rowid FROM record_search_subtitles WHERE " QUILLMERE_IN_UNMARKED("subtitle")};
#undef QUILLMERE_IN_TEXT
#undef QUILLMERE_IN_UNMARKED
    const auto quoted = [](QString term) -> QString { return QLatin1Char('"') + term.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); };
    const QList<uint> points = QString::fromUtf8(foldedNeedle).toUcs4();
    if (foldedNeedle.contains(searchMarks.first(1))) {
        // A needle holding the mark the texts end in is looked for in each text without its marks.
        for (const Texts* table : {&texts, &subtitles}) {
            if (table == &subtitles && !withSubtitle)
                continue;
            Statement scan(*this, table->scanning, {});
            scan.bindBlob(1, foldedNeedle);
            collect(scan);
        }
    } else if (points.size() == 1) {
        // One character: the records whose texts hold it.
        Statement letters(*this,
                          "SELECT row FROM record_search_letters\n"
                          "WHERE instr(letters, ?1) OR (?2 AND instr(subtitle_letters, ?1))",
                          {});
        letters.bindBlob(1, foldedNeedle);
        letters.bindInteger(2, withSubtitle);
        collect(letters);
    } else if (points.size() == 2) {
        // Two characters: each place a text holds them starts one of its terms, so the records
        // holding any term that starts with them are the ones found, and no text is read.
        QByteArray past(foldedNeedle.toByteArray());
        past.append("\xF4\x90");
        for (const Texts* table : {&texts, &subtitles}) {
            if (table == &subtitles && !withSubtitle)
                continue;
            QString any;
            {
                Statement terms(*this, table->terms, {});
                terms.bindUtf8(1, foldedNeedle);
                terms.bindUtf8(2, past);
                while (terms.step())
                    any += (any.isEmpty() ? QString() : QStringLiteral(" OR ")) + quoted(terms.text(0));
            }
            if (any.isEmpty())
                continue;
            Statement match(*this, table->matching, {any});
            collect(match);
        }
    } else {
        // Three characters or more: the records holding every three-character piece of the
        // needle; the needle itself is then looked for in the texts of each, unless it is one piece.
        QString pieces;
        for (qsizetype at = 0; at + 3 <= points.size(); ++at)
            pieces += (pieces.isEmpty() ? QString() : QStringLiteral(" AND "))
                + quoted(QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData() + at), 3));
        const bool onePiece = points.size() == 3;
        for (const Texts* table : {&texts, &subtitles}) {
            if (table == &subtitles && !withSubtitle)
                continue;
            Statement match(*this, onePiece ? table->matching : table->holding, {pieces});
            if (!onePiece)
                match.bindBlob(2, foldedNeedle);
            collect(match);
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void WorkspaceDatabase::visitSummaries(const QString& kind, const std::optional<QString>& projectID,
                                       const std::function<bool(const RecordSummary&)>& visit)
{
    // The records' index of kinds holds each kind's rows in order, so the summaries of one kind
    // are found by their rows without a look at any other (the summaries have no index of kinds).
    Statement statement(*this,
                        "SELECT s.row, s.id, s.kind, s.project_id, s.listed, s.trashed, s.type_key, s.state, s.format,\n"
                        "       s.platform, s.updated, s.title, s.reference, s.bookmarked, s.updated_at, s.video\n"
                        "FROM records INDEXED BY records_kind JOIN record_summaries AS s ON s.row = records.rowid\n"
                        "WHERE records.kind = ?1 AND s.kind = ?1 AND (?2 IS NULL OR s.project_id = ?2)\n"
                        "ORDER BY records.rowid DESC",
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
        readStateWord(summary, statement.text(7));
        summary.format = fromRaw<PostFormat>(statement.text(8));
        summary.platform = fromRaw<SocialPlatform>(statement.text(9));
        if (!statement.isNull(10))
            summary.updated = statement.integer(10);
        summary.title = statement.text(11);
        summary.reference = statement.text(12);
        summary.bookmarked = statement.integer(13) != 0;
        if (!statement.isNull(14))
            summary.updatedAt = statement.text(14);
        summary.video = statement.integer(15) != 0;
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

std::optional<WorkspaceDatabase::SummaryTallies> WorkspaceDatabase::summaryTallies(const QString& projectID,
                                                                                  const QList<SummaryPick>& picks)
{
    if (!summariesReady())
        return std::nullopt;
    // A few dozen groups at most: each row is matched against them by its bytes, and only a
    // group's first row is turned into texts and states.
    struct Group {
        QByteArray kind;
        std::optional<QByteArray> state;
        bool trashed;
        SummaryTally tally;
        bool picked;
    };
    const auto pickedBy = [&picks](const SummaryTally& tally) {
        return std::any_of(picks.begin(), picks.end(), [&tally](const SummaryPick& pick) {
            if (pick.kind != tally.kind)
                return false;
            if (pick.scheduleStates.isEmpty() && pick.longFormStates.isEmpty())
                return true;
            return (tally.scheduleState && pick.scheduleStates.contains(*tally.scheduleState))
                || (tally.longFormState && pick.longFormStates.contains(*tally.longFormState));
        });
    };
    std::vector<Group> groups;
    SummaryTallies result;
    {
        Statement scan(*this,
                       "SELECT kind, state, trashed, coalesce(project_id, '') = ?1, id FROM record_summaries WHERE listed",
                       {projectID});
        while (scan.step()) {
            const QByteArrayView kind = scan.bytes(0);
            const bool stateless = scan.isNull(1);
            const QByteArrayView state = scan.bytes(1);
            const bool trashed = scan.integer(2) != 0;
            const bool ofProject = scan.integer(3) != 0;
            const auto same = [&](const Group& group) {
                return group.trashed == trashed && group.tally.ofProject == ofProject && group.kind == kind
                    && group.state.has_value() != stateless && (stateless || *group.state == state);
            };
            auto found = std::find_if(groups.begin(), groups.end(), same);
            if (found == groups.end()) {
                SummaryTally tally;
                tally.kind = QString::fromUtf8(kind);
                readStateWord(tally, stateless ? QString() : QString::fromUtf8(state));
                tally.trashed = trashed;
                tally.ofProject = ofProject;
                const bool picked = !trashed && pickedBy(tally);
                groups.push_back(Group{kind.toByteArray(),
                                       stateless ? std::nullopt : std::optional<QByteArray>(state.toByteArray()),
                                       trashed, std::move(tally), picked});
                found = groups.end() - 1;
            }
            ++found->tally.count;
            if (found->picked)
                result.picked.append({QString::fromUtf8(scan.bytes(4)), found - groups.begin()});
        }
    }
    result.tallies.reserve(qsizetype(groups.size()));
    for (Group& group : groups)
        result.tallies.append(std::move(group.tally));
    return result;
}

} // namespace quillmere

#undef QUILLMERE_STORED_RECORDS
