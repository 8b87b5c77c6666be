#include "library/PostBrowserIndex.h"

#include "workspace/Workspace.h"

#include <algorithm>
#include <vector>

namespace quillmere::library {

PostBrowserIndex::PostBrowserIndex()
    : m_collator(titleCollator())
{
}

PostBrowserIndex::Entry& PostBrowserIndex::entry(const WorkspaceRecord& record)
{
    Entry& found = m_entries[record.kind + QLatin1Char('/') + record.id()];
    // Shared fields compare by pointer first, so an unchanged record costs nothing here.
    if (found.fields != record.fields || found.seen == 0)
        found = Entry{record.fields, std::nullopt, false, std::nullopt, std::nullopt, 0};
    found.seen = m_generation;
    return found;
}

QList<WorkspaceRecord> PostBrowserIndex::list(const Workspace& workspace, const PostBrowserState& state)
{
    ++m_generation;
    const QString query = foldedQuery(state.search);
    std::vector<std::pair<SortFacts, WorkspaceRecord>> kept;
    const QList<WorkspaceRecord> source = candidates(workspace, state.filter);
    for (const WorkspaceRecord& record : source) {
        if (!keepsCandidate(state, record))
            continue;
        Entry& cached = entry(record);
        const bool match = matchesFolded(state.filter, record, state.platform, query, [&]() -> const SearchTexts& {
            if (!cached.texts)
                cached.texts = searchTexts(record);
            return *cached.texts;
        });
        if (!match)
            continue;
        SortFacts facts;
        facts.id = record.id();
        if (state.draftSort == DraftSort::title) {
            if (!cached.titleKey)
                cached.titleKey = m_collator.sortKey(record.title());
            facts.titleKey = cached.titleKey;
        } else {
            if (!cached.momentKnown) {
                cached.moment = updatedMoment(record);
                cached.momentKnown = true;
            }
            facts.moment = cached.moment;
        }
        kept.emplace_back(std::move(facts), record);
    }
    const DraftSort sort = state.draftSort;
    std::stable_sort(kept.begin(), kept.end(), [sort](const auto& a, const auto& b) { return comesBefore(sort, a.first, b.first); });
    QList<WorkspaceRecord> result;
    result.reserve(qsizetype(kept.size()));
    for (auto& item : kept)
        result.append(std::move(item.second));

    // Records gone from the workspace leave the cache once it holds many of them.
    if (m_entries.size() > 2 * source.size() + 256) {
        const quint64 generation = m_generation;
        m_entries.removeIf([generation](const auto& item) { return item.value().seen != generation; });
    }
    return result;
}

} // namespace quillmere::library
