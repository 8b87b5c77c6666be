// The search over the folded texts the store keeps beside the records.
#include "workspace/WorkspaceDatabase.h"

#include "workspace/StoredRowReads.h"

#include <algorithm>


namespace quillmere {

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
    if (foldedNeedle.contains(stored_rows::searchMarks.first(1))) {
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

} // namespace quillmere
