#pragma once
// What the store's summary writing and its reads of stored rows share: the statement that reads
// records with their references, the walk over its rows, and the mark that ends a folded search text.
#include "workspace/WorkspaceDatabase.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVarLengthArray>

#include <utility>
#include <vector>

namespace quillmere::stored_rows {

// What ends every folded text in the search tables.
inline constexpr QByteArrayView searchMarks("\x01\x01", 2);

// The statement that reads stored records with their references: the row, kind and payload,
// whether a reference is held, and the reference.
#define QUILLMERE_STORED_RECORDS                                                                                  \
    "SELECT records.rowid, records.kind, records.payload, content_identifiers.reference IS NOT NULL,\n"          \
    "       content_identifiers.reference\n"                                                                      \
    "FROM records LEFT JOIN content_identifiers ON content_identifiers.record_id = records.id\n"

// The rows as a JSON list, for json_each.
inline QByteArray rowList(const std::vector<qint64>& rows)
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

} // namespace quillmere::stored_rows
