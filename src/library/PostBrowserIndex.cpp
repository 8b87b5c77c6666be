#include "library/PostBrowserIndex.h"

#include "workspace/RecordKinds.h"
#include "workspace/Workspace.h"

#include <QSet>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillmere::library {

namespace {

constexpr std::array<PostBrowserFilter, 4> allFilters{
    PostBrowserFilter::all, PostBrowserFilter::draft, PostBrowserFilter::ideas, PostBrowserFilter::scheduling};

std::u16string recordKey(const WorkspaceRecord& record) { return QString(record.kind + QLatin1Char('/') + record.id()).toStdU16String(); }

// Whether a record belongs to a browser's source: the project's ideas, or the same unpublished
// drafts Workspace::workspaceDrafts gives.
bool inSource(const WorkspaceRecord& record, const QString& projectID, bool ideas)
{
    if (record.projectID() != projectID)
        return false;
    if (ideas)
        return record.kind == RecordKind::idea;
    if (record.kind == RecordKind::script)
        return true;
    if (record.kind == RecordKind::draft)
        return record.scheduleState() != ScheduleStatus::posted;
    const std::optional<LongFormState> state = record.longFormState();
    if (record.kind == RecordKind::newsletter)
        return state != LongFormState::published;
    return record.kind == RecordKind::article && state != LongFormState::published && record[RecordField::articleURL].isEmpty();
}

} // namespace

PostBrowserIndex::PostBrowserIndex()
    : m_collator(titleCollator())
{
}

PostBrowserIndex::Entry& PostBrowserIndex::entry(const WorkspaceRecord& record, const QString& key)
{
    Entry& found = m_entries[key.toStdU16String()];
    // Shared fields compare by pointer first, so an unchanged record costs nothing here.
    if (found.fields != record.fields || found.seen == 0)
        found = Entry{record.fields, std::nullopt, false, std::nullopt, std::nullopt, 0};
    found.seen = m_generation;
    return found;
}

PostBrowserIndex::Candidate& PostBrowserIndex::insert(Source& source, const WorkspaceRecord& record, const std::u16string& key)
{
    Candidate candidate;
    candidate.record = record;
    candidate.id = record.id();
    candidate.typeKey = typeKey(record);
    candidate.type = fromRaw<WorkspaceDraftType>(candidate.typeKey);
    candidate.platform = browsedPlatform(record);
    candidate.bookmarked = record.isBookmarked();
    for (size_t i = 0; i < allFilters.size(); ++i)
        candidate.status[i] = statusHolds(allFilters[i], record);
    candidate.entry = &entry(record, QString::fromStdU16String(key));
    ++source.typeCounts[candidate.typeKey];
    Candidate& placed = source.candidates[key];
    placed = std::move(candidate);
    return placed;
}

std::optional<qsizetype> PostBrowserIndex::erase(Source& source, const std::u16string& key, bool keepRow)
{
    const auto found = source.candidates.find(key);
    if (found == source.candidates.end())
        return std::nullopt;
    std::optional<qsizetype> vacated;
    // Only a record the listing keeps has a row there.
    if (m_listing.valid && &source == (m_listing.query.ideas ? &m_ideas : &m_drafts) && keeps(m_listing.query, found->second)) {
        // The row sits where its facts sort it: the facts worked out again from the same record are
        // the same, so the row is found by a binary search, not a walk over every row.
        const Candidate* gone = &found->second;
        const Row wanted{facts(m_listing.query, *gone), gone};
        const DraftSort sort = m_listing.query.sort;
        const auto before = [sort](const Row& a, const Row& b) { return comesBefore(sort, a.facts, b.facts); };
        const auto [from, to] = std::equal_range(m_listing.rows.begin(), m_listing.rows.end(), wanted, before);
        auto row = std::find_if(from, to, [gone](const Row& row) { return row.candidate == gone; });
        if (row == to)
            row = std::find_if(m_listing.rows.begin(), m_listing.rows.end(), [gone](const Row& row) { return row.candidate == gone; });
        if (row != m_listing.rows.end()) {
            vacated = row - m_listing.rows.begin();
            changed(RowChange{*vacated, gone->id, std::nullopt});
            if (!keepRow)
                m_listing.rows.erase(row);
        }
    }
    if (--source.typeCounts[found->second.typeKey] == 0)
        source.typeCounts.remove(found->second.typeKey);
    source.candidates.erase(found);
    return keepRow ? vacated : std::nullopt;
}

PostBrowserIndex::Source& PostBrowserIndex::source(const Workspace& workspace, bool ideas)
{
    Source& source = ideas ? m_ideas : m_drafts;
    const quint64 reload = workspace.lastRecordsChange().reload;
    if (source.built && source.reload == reload && source.projectID == workspace.projectID())
        return source;
    // Read again after a reload this index was not told of: the facts of unchanged records come
    // from the entries, which outlive the reload.
    ++m_generation;
    if (m_listing.valid && m_listing.query.ideas == ideas)
        m_listing.valid = false;
    source.built = true;
    source.reload = reload;
    source.projectID = workspace.projectID();
    source.candidates.clear();
    source.typeCounts.clear();
    const QList<WorkspaceRecord> records = candidates(workspace, ideas ? PostBrowserFilter::ideas : PostBrowserFilter::all);
    source.candidates.reserve(size_t(records.size()));
    for (const WorkspaceRecord& record : records)
        insert(source, record, recordKey(record));
    // Records gone from the workspace leave the cache once it holds many of them.
    if (qsizetype(m_entries.size()) > qsizetype(2 * (m_drafts.candidates.size() + m_ideas.candidates.size()) + 256)) {
        const QSet<const Entry*> kept = [&] {
            QSet<const Entry*> live;
            for (const Source* each : {&m_drafts, &m_ideas})
                for (const auto& [key, candidate] : each->candidates)
                    live.insert(candidate.entry);
            return live;
        }();
        std::erase_if(m_entries, [&](const auto& item) { return !kept.contains(&item.second); });
    }
    return source;
}

void PostBrowserIndex::follow(const Workspace& workspace)
{
    const Workspace::RecordsChange& change = workspace.lastRecordsChange();
    for (const bool ideas : {false, true}) {
        Source& source = ideas ? m_ideas : m_drafts;
        if (!source.built || source.reload == change.reload)
            continue;
        // A whole reload or another project: the next listing reads everything again.
        if (change.whole || source.projectID != workspace.projectID()) {
            source.built = false;
            if (m_listing.query.ideas == ideas)
                m_listing.valid = false;
            continue;
        }
        const bool listed = m_listing.valid && m_listing.query.ideas == ideas && m_listing.reload == source.reload;
        if (m_listing.query.ideas == ideas && !listed)
            m_listing.valid = false;
        // A changed record is in both lists: out with the old, in with the new. The old one stays
        // until the new one comes, so that its row moves only past the rows between the two places.
        std::unordered_set<std::u16string> readded;
        for (const WorkspaceRecord& added : change.added) {
            if (inSource(added, source.projectID, ideas))
                readded.insert(recordKey(added));
        }
        for (const WorkspaceRecord& removed : change.removed) {
            const std::u16string key = recordKey(removed);
            if (!readded.count(key))
                erase(source, key);
        }
        for (const WorkspaceRecord& added : change.added) {
            if (!inSource(added, source.projectID, ideas))
                continue;
            const std::u16string key = recordKey(added);
            const std::optional<qsizetype> vacated = erase(source, key, true);
            const Candidate& candidate = insert(source, added, key);
            const bool kept = listed && keeps(m_listing.query, candidate);
            if (vacated && !kept)
                m_listing.rows.erase(m_listing.rows.begin() + *vacated);
            else if (kept)
                place(Row{facts(m_listing.query, candidate), &candidate}, vacated);
        }
        source.reload = change.reload;
        if (listed)
            m_listing.reload = change.reload;
    }
}

PostBrowserIndex::Query PostBrowserIndex::query(const PostBrowserState& state)
{
    Query query;
    query.ideas = state.filter == PostBrowserFilter::ideas;
    query.type = state.type;
    query.platform = state.platform;
    query.search = foldedQuery(state.search);
    query.searchUtf8 = query.search.toUtf8();
    query.bookmarkedOnly = state.bookmarkedOnly;
    query.status = size_t(std::find(allFilters.begin(), allFilters.end(), state.filter) - allFilters.begin());
    query.sort = state.draftSort;
    return query;
}

bool PostBrowserIndex::keeps(const Query& query, const Candidate& candidate)
{
    if (query.type && candidate.type != query.type)
        return false;
    if (query.bookmarkedOnly && !candidate.bookmarked)
        return false;
    // The same rule as matchesFolded, over the facts worked out once per record.
    if (query.ideas) {
        if (candidate.record.kind != RecordKind::idea)
            return false;
    } else if (!candidate.type || (query.platform && candidate.platform != *query.platform)) {
        return false;
    }
    if (!candidate.status[query.status])
        return false;
    if (query.search.isEmpty())
        return true;
    Entry& cached = *candidate.entry;
    if (!cached.texts)
        cached.texts = searchTexts(candidate.record);
    return cached.texts->contains(query.searchUtf8, !query.ideas);
}

SortFacts PostBrowserIndex::facts(const Query& query, const Candidate& candidate)
{
    Entry& cached = *candidate.entry;
    SortFacts facts;
    facts.id = candidate.id;
    if (query.sort == DraftSort::title) {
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
    return facts;
}

void PostBrowserIndex::place(Row row, std::optional<qsizetype> vacated)
{
    const DraftSort sort = m_listing.query.sort;
    std::vector<Row>& rows = m_listing.rows;
    // The row left vacant is still in its place, and in order: past it, the new place is one
    // nearer the top once it is gone.
    auto at = std::upper_bound(rows.begin(), rows.end(), row,
        [sort](const Row& a, const Row& b) { return comesBefore(sort, a.facts, b.facts); });
    if (vacated && at - rows.begin() > *vacated)
        --at;
    changed(RowChange{at - rows.begin(), row.candidate->id, row.candidate->record});
    if (!vacated) {
        rows.insert(at, std::move(row));
        return;
    }
    // Only the rows between the two places move.
    const auto from = rows.begin() + *vacated;
    if (at < from)
        std::rotate(at, from, from + 1);
    else if (at > from)
        std::rotate(from, from + 1, at + 1);
    *at = std::move(row);
}

void PostBrowserIndex::changed(RowChange change)
{
    // Past this many, the view is better off taking the listing whole than row by row (and a view
    // that is not shown keeps no growing log).
    constexpr size_t budget = 64;
    if (m_listing.changes.size() >= budget) {
        m_listing.taken = ++m_listings;
        m_listing.changes.clear();
        return;
    }
    m_listing.changes.push_back(std::move(change));
}

const PostBrowserIndex::Listing& PostBrowserIndex::listing(const Workspace& workspace, const PostBrowserState& state)
{
    const Query asked = query(state);
    const Source& from = source(workspace, asked.ideas);
    if (m_listing.valid && m_listing.query == asked && m_listing.reload == from.reload)
        return m_listing;
    m_listing = Listing{true, asked, from.reload, {}, ++m_listings, {}};
    m_listing.rows.reserve(from.candidates.size());
    for (const auto& [key, candidate] : from.candidates) {
        if (keeps(asked, candidate))
            m_listing.rows.push_back(Row{facts(asked, candidate), &candidate});
    }
    const DraftSort sort = asked.sort;
    std::sort(m_listing.rows.begin(), m_listing.rows.end(),
        [sort](const Row& a, const Row& b) { return comesBefore(sort, a.facts, b.facts); });
    return m_listing;
}

QList<WorkspaceRecord> PostBrowserIndex::list(const Workspace& workspace, const PostBrowserState& state)
{
    const Listing& listed = listing(workspace, state);
    QList<WorkspaceRecord> records;
    records.reserve(qsizetype(listed.rows.size()));
    for (const Row& row : listed.rows)
        records.append(row.candidate->record);
    return records;
}

PostBrowserIndex::Rows PostBrowserIndex::rows(const Workspace& workspace, const PostBrowserState& state, quint64& taken)
{
    const Listing& listed = listing(workspace, state);
    Rows rows;
    if (taken == listed.taken) {
        rows.whole = false;
        rows.changes = std::exchange(m_listing.changes, {});
        return rows;
    }
    taken = listed.taken;
    m_listing.changes.clear();
    rows.records.reserve(qsizetype(listed.rows.size()));
    rows.ids.reserve(qsizetype(listed.rows.size()));
    for (const Row& row : listed.rows) {
        rows.records.append(row.candidate->record);
        rows.ids.append(row.candidate->id);
    }
    return rows;
}

QList<std::pair<QString, WorkspaceRecord>> PostBrowserIndex::unsearched() const
{
    QList<std::pair<QString, WorkspaceRecord>> records;
    for (const Source* source : {&m_drafts, &m_ideas}) {
        if (!source->built)
            continue;
        for (const auto& [key, candidate] : source->candidates) {
            if (!candidate.entry->texts)
                records.append({QString::fromStdU16String(key), candidate.record});
        }
    }
    return records;
}

QList<PreparedSearch> PostBrowserIndex::prepare(const QList<std::pair<QString, WorkspaceRecord>>& records)
{
    QList<PreparedSearch> prepared;
    prepared.reserve(records.size());
    for (const auto& [key, record] : records)
        prepared.append({key, record.fields, searchTexts(record)});
    return prepared;
}

void PostBrowserIndex::takeSearchTexts(const QList<PreparedSearch>& prepared)
{
    for (const PreparedSearch& each : prepared) {
        const auto found = m_entries.find(each.key.toStdU16String());
        // A record that changed meanwhile has its texts worked out again when a search asks.
        if (found != m_entries.end() && !found->second.texts && found->second.fields == each.fields)
            found->second.texts = each.texts;
    }
}

int PostBrowserIndex::count(const Workspace& workspace, const QString& key)
{
    const Source& from = source(workspace, false);
    if (key.isEmpty())
        return int(from.candidates.size());
    return from.typeCounts.value(key);
}

} // namespace quillmere::library
