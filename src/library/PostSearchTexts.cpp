/*
 * Folds a record's searchable texts into one UTF-8 block and decides whether the record passes a
 * filter, a platform choice and a query. matchesFolded tests kind, platform and status first, so
 * the texts callback runs only for a record that has passed them and a query that is not empty.
 * Query and texts must be folded alike for a byte search to work, so callers pass the query
 * through foldedQuery first.
 */
#include "library/PostSearchTexts.h"

#include "model/PlatformName.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordSummary.h"

namespace quillmere::library {

SearchTexts::SearchTexts(const QStringList& common, const QStringList& extra)
{
    Q_ASSERT(common.size() == commonCount && extra.size() == count - commonCount);
    qsizetype length = 0;
    for (const QStringList* texts : {&common, &extra}) {
        for (const QString& text : *texts)
            length += text.size();
    }
    // This counts UTF-16 units, which equals the byte length only for ASCII. Other text can make
    // the block grow past it, and squeeze() gives back what stays unused.
    m_block.reserve(length);
    int at = 0;
    for (const QStringList* texts : {&common, &extra}) {
        for (const QString& text : *texts) {
            appendSearchFolded(m_block, text);
            // Ends are running totals: texts of 3, 0 and 5 bytes give 3, 3 and 8, so an empty text
            // still keeps its slot.
            m_ends[size_t(at++)] = quint32(m_block.size());
        }
    }
    m_block.squeeze();
}

bool SearchTexts::contains(QByteArrayView foldedNeedle, bool extra) const
{
    const int last = extra ? count : commonCount;
    quint32 start = 0;
    for (int at = 0; at < last; ++at) {
        const quint32 end = m_ends[size_t(at)];
        // Each text is searched as its own slice, so a needle cannot match across the seam between
        // two neighbours.
        if (QByteArrayView(m_block.constData() + start, end - start).contains(foldedNeedle))
            return true;
        start = end;
    }
    return false;
}

SearchTexts searchTexts(const WorkspaceRecord& record)
{
    const std::optional<WorkspaceDraftType> type = draftType(record);
    // Absent values go in as empty strings, because the constructor asserts three texts in each
    // list.
    return SearchTexts({record.referenceID().value_or(QString()), record.title(), record.body()},
        {record[RecordField::subtitle], type ? displayLabel(*type) : QString(), platformName(browsedPlatform(record))});
}

bool matchesFolded(PostBrowserFilter filter, const WorkspaceRecord& record, const std::optional<QString>& platform,
    const QString& foldedSearch, const std::function<const SearchTexts&()>& texts)
{
    if (filter == PostBrowserFilter::ideas) {
        if (record.kind != RecordKind::idea)
            return false;
    } else {
        if (!draftType(record))
            return false;
        if (platform && browsedPlatform(record) != *platform)
            return false;
    }
    if (!statusHolds(filter, record))
        return false;
    if (foldedSearch.isEmpty())
        return true;
    return texts().contains(foldedSearch.toUtf8(), filter != PostBrowserFilter::ideas);
}

QString foldedQuery(const QString& search) { return search.trimmed().toCaseFolded(); }

} // namespace quillmere::library
