#include "library/PostBrowserIndex.h"

#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace quillmere::library {

namespace {

constexpr std::array<PostBrowserFilter, 4> allFilters{
    PostBrowserFilter::all, PostBrowserFilter::draft, PostBrowserFilter::ideas, PostBrowserFilter::scheduling};

} // namespace

PostBrowserIndex::PostBrowserIndex()
    : m_collator(titleCollator())
{
}

PostBrowserIndex::Entry& PostBrowserIndex::entry(const WorkspaceRecord& record, const QString& id)
{
    Entry& found = m_entries[id.toStdU16String()];
    // Shared fields compare by pointer first, so an unchanged record costs nothing here.
    if (found.fields != record.fields || found.seen == 0)
        found = Entry{record.fields, std::nullopt, false, std::nullopt, std::nullopt, 0};
    found.seen = m_generation;
    return found;
}

PostBrowserIndex::Source& PostBrowserIndex::source(const Workspace& workspace, bool ideas)
{
    Source& source = ideas ? m_ideas : m_drafts;
    const quint64 reload = workspace.lastRecordsChange().reload;
    if (source.built && source.reload == reload && source.projectID == workspace.projectID())
        return source;
    // Read again after each reload of the workspace: the facts of unchanged records come from the
    // entries, which outlive the reload.
    ++m_generation;
    source.built = true;
    source.reload = reload;
    source.projectID = workspace.projectID();
    source.candidates.clear();
    const QList<WorkspaceRecord> records = candidates(workspace, ideas ? PostBrowserFilter::ideas : PostBrowserFilter::all);
    source.candidates.reserve(records.size());
    for (const WorkspaceRecord& record : records) {
        Candidate candidate;
        candidate.record = record;
        candidate.id = record.id();
        candidate.typeKey = typeKey(record);
        candidate.type = fromRaw<WorkspaceDraftType>(candidate.typeKey);
        candidate.platform = browsedPlatform(record);
        candidate.bookmarked = record.isBookmarked();
        for (size_t i = 0; i < allFilters.size(); ++i)
            candidate.status[i] = statusHolds(allFilters[i], record);
        source.candidates.append(std::move(candidate));
    }
    // Entries stay where they are while others come and go (a node-based map).
    for (Candidate& candidate : source.candidates)
        candidate.entry = &entry(candidate.record, candidate.record.kind + QLatin1Char('/') + candidate.id);
    // Records gone from the workspace leave the cache once it holds many of them.
    if (qsizetype(m_entries.size()) > 2 * (m_drafts.candidates.size() + m_ideas.candidates.size()) + 256) {
        const QSet<const Entry*> kept = [&] {
            QSet<const Entry*> live;
            for (const Source* each : {&m_drafts, &m_ideas})
                for (const Candidate& candidate : each->candidates)
                    live.insert(candidate.entry);
            return live;
        }();
        std::erase_if(m_entries, [&](const auto& item) { return !kept.contains(&item.second); });
    }
    return source;
}

QList<WorkspaceRecord> PostBrowserIndex::list(const Workspace& workspace, const PostBrowserState& state)
{
    const bool ideas = state.filter == PostBrowserFilter::ideas;
    const Source& from = source(workspace, ideas);
    const QString query = foldedQuery(state.search);
    const size_t statusIndex = size_t(std::find(allFilters.begin(), allFilters.end(), state.filter) - allFilters.begin());
    const DraftSort sort = state.draftSort;
    std::vector<std::pair<SortFacts, const Candidate*>> kept;
    kept.reserve(size_t(from.candidates.size()));
    for (const Candidate& candidate : from.candidates) {
        if (state.type && candidate.type != state.type)
            continue;
        if (state.bookmarkedOnly && !candidate.bookmarked)
            continue;
        // The same rule as matchesFolded, over the facts worked out once per reload.
        if (ideas) {
            if (candidate.record.kind != RecordKind::idea)
                continue;
        } else if (!candidate.type || (state.platform && candidate.platform != *state.platform)) {
            continue;
        }
        if (!candidate.status[statusIndex])
            continue;
        Entry& cached = *candidate.entry;
        if (!query.isEmpty()) {
            if (!cached.texts)
                cached.texts = searchTexts(candidate.record);
            const auto contains = [&](const QString& text) { return text.contains(query); };
            const bool found = std::any_of(cached.texts->common.begin(), cached.texts->common.end(), contains)
                || (!ideas && std::any_of(cached.texts->extra.begin(), cached.texts->extra.end(), contains));
            if (!found)
                continue;
        }
        SortFacts facts;
        facts.id = candidate.id;
        if (sort == DraftSort::title) {
            if (!cached.titleKey)
                cached.titleKey = m_collator.sortKey(candidate.record.title());
            facts.titleKey = cached.titleKey;
        } else {
            if (!cached.momentKnown) {
                cached.moment = updatedMoment(candidate.record);
                cached.momentKnown = true;
            }
            facts.moment = cached.moment;
        }
        kept.emplace_back(std::move(facts), &candidate);
    }
    std::stable_sort(kept.begin(), kept.end(), [sort](const auto& a, const auto& b) { return comesBefore(sort, a.first, b.first); });
    QList<WorkspaceRecord> result;
    result.reserve(qsizetype(kept.size()));
    for (const auto& item : kept)
        result.append(item.second->record);
    return result;
}

int PostBrowserIndex::count(const Workspace& workspace, const QString& key)
{
    const Source& from = source(workspace, false);
    if (key.isEmpty())
        return int(from.candidates.size());
    return int(std::count_if(from.candidates.begin(), from.candidates.end(),
        [&](const Candidate& candidate) { return candidate.typeKey == key; }));
}

} // namespace quillmere::library
