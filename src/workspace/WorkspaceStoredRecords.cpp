// Reading stored records by row or id, a set of rows at once, and every record as one moment of the file.
#include "workspace/WorkspaceDatabase.h"

#include "base/Json.h"
#include "base/JsonCompactText.h"
#include "workspace/RevisionHistories.h"
#include "workspace/StoredRowReads.h"

#include <sqlite3.h>

#include <QHash>
#include <QJsonArray>
#include <QSet>


namespace quillmere {

namespace {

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
            stored_rows::visitStoredRecords(read, [&](qint64, WorkspaceRecord record) {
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
    read.bindUtf8(1, stored_rows::rowList(rows));
    stored_rows::visitStoredRecords(read, [&](qint64 row, WorkspaceRecord record) {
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

} // namespace quillmere
