#pragma once
// The drafts browser's list made fast enough to follow each keystroke: the case-folded search texts,
// the parsed update time and the title's collation key of every record are kept between listings
// and worked out again only for a record whose fields changed. It lists exactly what
// browserRecords and sortRecords give, from the same rules.

#include "library/PostBrowsing.h"

#include <QCollator>
#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillmere::library {

// A record's case-folded texts the search looks in: reference, title and body; then subtitle,
// draft type label and platform name, which the ideas filter leaves out.
struct SearchTexts {
    QStringList common;
    QStringList extra;
};
SearchTexts searchTexts(const WorkspaceRecord& record);
QString foldedQuery(const QString& search);
// `matches` over texts worked out only when the search is not empty.
bool matchesFolded(PostBrowserFilter filter, const WorkspaceRecord& record, const std::optional<QString>& platform,
    const QString& foldedSearch, const std::function<const SearchTexts&()>& texts);
// The type and bookmark rules a record passes before the filter is asked.
bool keepsCandidate(const PostBrowserState& state, const WorkspaceRecord& record);
// Ideas of the selected project for the ideas filter, else its unpublished drafts.
QList<WorkspaceRecord> candidates(const Workspace& workspace, PostBrowserFilter filter);

// What a sort compares of one record.
struct SortFacts {
    QString id;
    std::optional<qint64> moment;
    std::optional<QCollatorSortKey> titleKey;
};
// Locale-aware, case-insensitive, digits compared by value.
QCollator titleCollator();
std::optional<qint64> updatedMoment(const WorkspaceRecord& record);
SortFacts sortFacts(const WorkspaceRecord& record, DraftSort sort, const QCollator& collator);
bool comesBefore(DraftSort sort, const SortFacts& a, const SortFacts& b);

class PostBrowserIndex {
public:
    PostBrowserIndex();
    // browserRecords sorted by the state's order.
    QList<WorkspaceRecord> list(const Workspace& workspace, const PostBrowserState& state);

private:
    struct Entry {
        QJsonObject fields;
        std::optional<SearchTexts> texts;
        bool momentKnown = false;
        std::optional<qint64> moment;
        std::optional<QCollatorSortKey> titleKey;
        quint64 seen = 0;
    };
    Entry& entry(const WorkspaceRecord& record);

    QHash<QString, Entry> m_entries;
    QCollator m_collator;
    quint64 m_generation = 0;
};

} // namespace quillmere::library
