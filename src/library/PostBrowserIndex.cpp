#include "library/PostBrowserIndex.h"

#include "model/PlatformName.h"
#include "workspace/RecordKinds.h"
#include "workspace/RecordSummary.h"
#include "workspace/Workspace.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <utility>
#include <vector>

namespace quillmere::library {

namespace {

// The kinds a source holds: ideas, or the kinds of the workspace's drafts.
bool holdsKind(const QString& kind, bool ideas)
{
    if (ideas)
        return kind == RecordKind::idea;
    return kind == RecordKind::draft || kind == RecordKind::newsletter || kind == RecordKind::script
        || kind == RecordKind::article;
}

} // namespace

PostBrowserIndex::PostBrowserIndex()
    : m_collator(titleCollator())
{
    m_ideas.slot = 1;
}

QString PostBrowserIndex::shared(const QString& text)
{
    // Records hold a handful of projects and platforms, each compared in a few steps; past that
    // the texts stay their own.
    constexpr qsizetype most = 32;
    for (const QString& known : std::as_const(m_texts)) {
        if (known == text)
            return known;
    }
    if (m_texts.size() < most)
        m_texts.append(text);
    return text;
}

PostBrowserIndex::Entry& PostBrowserIndex::entry(const WorkspaceRecord& record, const QString& id, bool ideas)
{
    const auto [node, made] = m_entries.try_emplace(id);
    Entry& found = node->second;
    // Shared fields compare by pointer first, so an unchanged record costs nothing here.
    if (!made && found.record == record)
        return found;
    const std::array<qint32, 2> at = found.at;
    found = Entry{};
    found.at = at;
    found.record = record;
    found.id = &node->first;
    found.born = ++m_entryChanges;
    found.projectID = shared(record.projectID());
    const RecordFacts facts = recordFacts(record);
    found.type = facts.type;
    found.status = facts.status;
    found.belongs = ideas ? Belongs::ideas : facts.unpublished ? Belongs::drafts : Belongs::neither;
    return found;
}

void PostBrowserIndex::insert(Source& source, Entry& entry)
{
    // Only a record of the source's project and of its kind of records (an idea, or one of the
    // same unpublished drafts Workspace::workspaceDrafts gives) is a member.
    if (entry.projectID != source.projectID || entry.belongs != (source.slot == 1 ? Belongs::ideas : Belongs::drafts))
        return;
    entry.at[source.slot] = qint32(source.members.size());
    source.members.push_back(&entry);
    if (entry.type)
        ++source.typeCounts[size_t(*entry.type)];
}

std::optional<qsizetype> PostBrowserIndex::erase(Source& source, const QString& id, bool keepRow)
{
    const auto found = m_entries.find(id);
    if (found == m_entries.end() || found->second.at[source.slot] < 0)
        return std::nullopt;
    Entry& gone = found->second;
    std::optional<qsizetype> vacated;
    // Only a record the listing keeps has a row there.
    if (m_listing.valid && &source == (m_listing.query.ideas ? &m_ideas : &m_drafts) && keeps(m_listing.query, gone)) {
        // The row sits where its facts sort it: the facts worked out again from the same record are
        // the same, so the row is found by a binary search, not a walk over every row.
        const Row wanted{facts(m_listing.query, gone), &gone};
        const DraftSort sort = m_listing.query.sort;
        const auto before = [sort](const Row& a, const Row& b) { return comesBefore(sort, a.facts, b.facts); };
        const auto [from, to] = std::equal_range(m_listing.rows.begin(), m_listing.rows.end(), wanted, before);
        auto row = std::find_if(from, to, [&gone](const Row& row) { return row.entry == &gone; });
        if (row == to)
            row = std::find_if(m_listing.rows.begin(), m_listing.rows.end(), [&gone](const Row& row) { return row.entry == &gone; });
        if (row != m_listing.rows.end()) {
            vacated = row - m_listing.rows.begin();
            changed(RowChange{*vacated, *gone.id, std::nullopt});
            if (!keepRow)
                m_listing.rows.erase(row);
        }
    }
    if (gone.type)
        --source.typeCounts[size_t(*gone.type)];
    // The last member takes the place of the one that leaves.
    const qint32 at = std::exchange(gone.at[source.slot], -1);
    Entry* last = source.members.back();
    source.members.pop_back();
    if (last != &gone) {
        source.members[size_t(at)] = last;
        last->at[source.slot] = at;
    }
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
    if (m_listing.valid && m_listing.query.ideas == ideas)
        m_listing.valid = false;
    source.built = true;
    ++m_sourceReads;
    source.reload = reload;
    source.projectID = workspace.projectID();
    for (Entry* member : source.members)
        member->at[source.slot] = -1;
    source.members.clear();
    source.typeCounts = {};
    const QList<WorkspaceRecord>& records = workspace.records();
    const QList<qint64>& rows = workspace.recordRows();
    m_entries.reserve(std::max(m_entries.size(), size_t(records.size())));
    for (qsizetype at = 0; at < records.size(); ++at) {
        // Records of other kinds are passed over before any field is read.
        const WorkspaceRecord& record = records.at(at);
        if (!holdsKind(record.kind, ideas))
            continue;
        Entry& member = entry(record, record.id(), ideas);
        member.row = rows.at(at);
        insert(source, member);
    }
    // Records gone from the workspace leave the cache once it holds many of them.
    if (m_entries.size() > 2 * (m_drafts.members.size() + m_ideas.members.size()) + 256)
        std::erase_if(m_entries, [](const auto& item) { return item.second.at[0] < 0 && item.second.at[1] < 0; });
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
        // A changed record is in both lists: out with the old, in with the new. The old row stays
        // until the new one comes, so that it moves only past the rows between the two places.
        QSet<QString> readded;
        for (const WorkspaceRecord& added : change.added) {
            if (holdsKind(added.kind, ideas))
                readded.insert(added.id());
        }
        for (const WorkspaceRecord& removed : change.removed) {
            if (holdsKind(removed.kind, ideas) && !readded.contains(removed.id()))
                erase(source, removed.id());
        }
        for (const WorkspaceRecord& added : change.added) {
            if (!holdsKind(added.kind, ideas))
                continue;
            const QString id = added.id();
            const std::optional<qsizetype> vacated = erase(source, id, true);
            Entry& found = entry(added, id, ideas);
            // A record written again may have a new row, even with the same fields.
            found.row.reset();
            insert(source, found);
            const bool kept = listed && found.at[source.slot] >= 0 && keeps(m_listing.query, found);
            if (vacated && !kept)
                m_listing.rows.erase(m_listing.rows.begin() + *vacated);
            else if (kept)
                place(Row{facts(m_listing.query, found), &found}, vacated);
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
    query.status = size_t(state.filter);
    query.sort = state.draftSort;
    return query;
}

bool PostBrowserIndex::keeps(const Query& query, const Entry& entry)
{
    if (query.type && entry.type != query.type)
        return false;
    if (query.bookmarkedOnly) {
        if (!entry.bookmarked)
            entry.bookmarked = entry.record.isBookmarked();
        if (!*entry.bookmarked)
            return false;
    }
    // The same rule as matchesFolded, over the facts worked out once per record.
    if (query.ideas) {
        if (entry.record.kind != RecordKind::idea)
            return false;
    } else if (!entry.type) {
        return false;
    } else if (query.platform) {
        if (!entry.platformKnown) {
            entry.platform = shared(browsedPlatform(entry.record));
            entry.platformKnown = true;
        }
        if (entry.platform != *query.platform)
            return false;
    }
    if (!entry.status[query.status])
        return false;
    if (query.search.isEmpty())
        return true;
    if (const std::optional<bool> found = foundInStore(query, entry))
        return *found;
    if (!entry.texts) {
        // A partial listing leaves the record out until its texts arrive; any other works them
        // out here for a record whose texts were not prepared ahead.
        if (m_listing.partial) {
            m_listing.incomplete = true;
            return false;
        }
        entry.texts = std::make_unique<SearchTexts>(searchTexts(entry.record));
    }
    return entry.texts->contains(query.searchUtf8, !query.ideas);
}

std::optional<bool> PostBrowserIndex::foundInStore(const Query& query, const Entry& entry)
{
    if (!m_listing.searched || entry.born > m_listing.searchedAt)
        return std::nullopt;
    if (!entry.row)
        entry.row = m_listing.searched->rowOf(*entry.id).value_or(-1);
    if (std::binary_search(m_listing.foundRows.begin(), m_listing.foundRows.end(), *entry.row))
        return true;
    if (query.ideas)
        return false;
    // The names of the draft type and the platform are searched as the texts' own search does.
    if (entry.type) {
        std::optional<bool>& typeFound = m_listing.typeNameFound[size_t(*entry.type)];
        if (!typeFound)
            typeFound = searchFolded(displayLabel(*entry.type)).contains(query.searchUtf8);
        if (*typeFound)
            return true;
    }
    const QString platform = browsedPlatform(entry.record);
    auto known = m_listing.platformNameFound.constFind(platform);
    if (known == m_listing.platformNameFound.cend())
        known = m_listing.platformNameFound.insert(platform, searchFolded(platformName(platform)).contains(query.searchUtf8));
    return *known;
}

bool PostBrowserIndex::searchesInStore(const Workspace& workspace) const
{
    if (!m_searchInStore || !workspace.isLoaded() || !workspace.database())
        return false;
    try {
        return workspace.database()->summariesReady();
    } catch (const std::exception&) {
        return false;
    }
}

SortFacts PostBrowserIndex::facts(const Query& query, const Entry& entry)
{
    SortFacts facts;
    facts.id = *entry.id;
    if (query.sort == DraftSort::title) {
        if (!entry.titleKey)
            entry.titleKey = m_collator.sortKey(entry.record.title());
        facts.titleKey = entry.titleKey;
    } else {
        if (!entry.momentKnown) {
            const std::optional<qint64> moment = updatedMoment(entry.record);
            entry.moment = moment.value_or(0);
            entry.hasMoment = moment.has_value();
            entry.momentKnown = true;
        }
        if (entry.hasMoment)
            facts.moment = entry.moment;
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
    changed(RowChange{at - rows.begin(), *row.entry->id, row.entry->record});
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

bool PostBrowserIndex::workOutSearchTexts(const Source& source)
{
    std::vector<const Entry*> missing;
    for (const Entry* member : source.members) {
        if (!member->texts)
            missing.push_back(member);
    }
    // A few are worked out as the search meets them; many (a search before they were prepared
    // ahead) are left to arrive when the owner prepares them, or else share the cores, each entry
    // on one thread, while this one waits and helps.
    if (missing.size() < fewUnsearched)
        return true;
    if (m_textsArrive)
        return false;
    QtConcurrent::blockingMap(missing, [](const Entry* entry) {
        entry->texts = std::make_unique<SearchTexts>(searchTexts(entry->record));
    });
    return true;
}

const PostBrowserIndex::Listing& PostBrowserIndex::listing(const Workspace& workspace, const PostBrowserState& state)
{
    const Query asked = query(state);
    const Source& from = source(workspace, asked.ideas);
    if (m_listing.valid && m_listing.query == asked && m_listing.reload == from.reload)
        return m_listing;
    // The store answers a search at once; without it, the records' own texts are searched.
    std::optional<std::vector<qint64>> found;
    if (m_searchInStore && !asked.search.isEmpty()) {
        try {
            found = workspace.searchRows(asked.search, !asked.ideas);
        } catch (const std::exception&) {
        }
    }
    const bool partial = !asked.search.isEmpty() && !found && !workOutSearchTexts(from);
    m_listing = Listing{};
    m_listing.valid = true;
    m_listing.query = asked;
    m_listing.reload = from.reload;
    m_listing.taken = ++m_listings;
    m_listing.partial = partial;
    if (found) {
        std::sort(found->begin(), found->end());
        m_listing.searched = &workspace;
        m_listing.foundRows = std::move(*found);
        m_listing.searchedAt = m_entryChanges;
    }
    m_listing.rows.reserve(from.members.size());
    for (const Entry* member : from.members) {
        if (keeps(asked, *member))
            m_listing.rows.push_back(Row{facts(asked, *member), member});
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
        records.append(row.entry->record);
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
    rows.ids.reserve(qsizetype(listed.rows.size()));
    for (const Row& row : listed.rows)
        rows.ids.append(*row.entry->id);
    return rows;
}

const WorkspaceRecord* PostBrowserIndex::record(const QString& id) const
{
    const auto found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : &found->second.record;
}

QList<std::pair<QString, WorkspaceRecord>> PostBrowserIndex::unsearched() const
{
    QList<std::pair<QString, WorkspaceRecord>> records;
    for (const Source* source : {&m_drafts, &m_ideas}) {
        if (!source->built)
            continue;
        for (const Entry* member : source->members) {
            if (!member->texts)
                records.append({*member->id, member->record});
        }
    }
    return records;
}

QList<PreparedSearch> PostBrowserIndex::prepare(const QList<std::pair<QString, WorkspaceRecord>>& records,
    const std::shared_ptr<const std::atomic<bool>>& cancelled)
{
    QList<PreparedSearch> prepared;
    prepared.reserve(records.size());
    for (const auto& [key, record] : records) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            break;
        prepared.append({key, record, searchTexts(record)});
    }
    return prepared;
}

void PostBrowserIndex::takeSearchTexts(const QList<PreparedSearch>& prepared)
{
    bool taken = false;
    for (const PreparedSearch& each : prepared) {
        const auto found = m_entries.find(each.key);
        // A record that changed meanwhile has its texts worked out again when a search asks.
        if (found != m_entries.end() && !found->second.texts && found->second.record == each.record) {
            found->second.texts = std::make_unique<SearchTexts>(each.texts);
            taken = true;
        }
    }
    // A listing that left records out is made again, with the texts now ready.
    if (taken && m_listing.incomplete)
        m_listing.valid = false;
}

void PostBrowserIndex::listAgainIfIncomplete()
{
    if (m_listing.incomplete)
        m_listing.valid = false;
}

int PostBrowserIndex::count(const Workspace& workspace, const QString& key)
{
    const Source& from = source(workspace, false);
    if (key.isEmpty())
        return int(from.members.size());
    const std::optional<WorkspaceDraftType> type = fromRaw<WorkspaceDraftType>(key);
    return type ? from.typeCounts[size_t(*type)] : 0;
}

} // namespace quillmere::library
