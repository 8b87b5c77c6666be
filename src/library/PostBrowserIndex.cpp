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

// The kinds of the records a source holds.
QList<QString> heldKinds(bool ideas)
{
    if (ideas)
        return {RecordKind::idea};
    return {RecordKind::draft, RecordKind::newsletter, RecordKind::script, RecordKind::article};
}

// browsedPlatform of a record with the summary's kind and platform.
QString browsedPlatform(const RecordSummary& summary)
{
    if (summary.kind == RecordKind::newsletter)
        return QStringLiteral("substack");
    return summary.platform ? rawValue(*summary.platform) : QString();
}

} // namespace

PostBrowserIndex::PostBrowserIndex()
    : m_collator(titleCollator())
{
    m_ideas.slot = 1;
}

quint32 PostBrowserIndex::textAt(const QString& text) const
{
    if (const auto known = m_textPlaces.constFind(text); known != m_textPlaces.cend())
        return *known;
    const quint32 place = quint32(m_texts.size());
    m_texts.append(text);
    m_textPlaces.insert(text, place);
    return place;
}

bool PostBrowserIndex::summariesCurrent(const Workspace& workspace)
{
    const std::shared_ptr<WorkspaceDatabase>& database = workspace.database();
    return database && !database->inTransaction();
}

PostBrowserIndex::Entry& PostBrowserIndex::renew(const QString& id)
{
    const auto node = m_entries.try_emplace(id).first;
    Entry& found = node->second;
    Entry fresh;
    fresh.at = found.at;
    fresh.id = &node->first;
    fresh.born = ++m_entryChanges;
    // A title key stays with its title: renew's caller compares the hash.
    if (found.hasTitleKey())
        fresh.more().titleKey = std::move(found.extras->titleKey);
    fresh.titleHash = found.titleHash;
    found = std::move(fresh);
    return found;
}

PostBrowserIndex::Entry& PostBrowserIndex::entry(const WorkspaceRecord& record, bool titleKey)
{
    Entry& found = renew(record.id());
    const QString title = record.title();
    const quint32 hash = quint32(qHash(title));
    if (found.titleHash != hash || (titleKey && !found.hasTitleKey())) {
        found.extras.reset();
        if (titleKey)
            found.more().titleKey = m_collator.sortKey(title);
    }
    found.titleHash = hash;
    found.project = textAt(record.projectID());
    const RecordFacts facts = recordFacts(record);
    found.type = facts.type ? qint8(*facts.type) : qint8(-1);
    found.status = facts.status;
    found.idea = record.kind == RecordKind::idea;
    found.belongs = found.idea ? Belongs::ideas : facts.unpublished ? Belongs::drafts : Belongs::neither;
    found.platform = textAt(browsedPlatform(record));
    const std::optional<qint64> moment = updatedMoment(record);
    found.moment = moment.value_or(0);
    found.hasMoment = moment.has_value();
    found.bookmarked = record.isBookmarked();
    return found;
}

PostBrowserIndex::Entry& PostBrowserIndex::entry(const RecordSummary& summary)
{
    Entry& found = renew(summary.id);
    const quint32 hash = quint32(qHash(summary.title));
    if (found.titleHash != hash)
        found.extras.reset();
    found.titleHash = hash;
    found.row = summary.row;
    found.project = textAt(summary.projectID);
    const RecordFacts facts = recordFacts(summary);
    found.type = facts.type ? qint8(*facts.type) : qint8(-1);
    found.status = facts.status;
    found.idea = summary.kind == RecordKind::idea;
    found.belongs = found.idea ? Belongs::ideas : facts.unpublished ? Belongs::drafts : Belongs::neither;
    // The summary keeps the platforms posts go to; any other word (a script's channel, none) is
    // read from the record when a filter or a search first asks.
    if (summary.kind == RecordKind::newsletter || summary.platform)
        found.platform = textAt(browsedPlatform(summary));
    found.moment = summary.updated.value_or(0);
    found.hasMoment = summary.updated.has_value();
    found.bookmarked = summary.bookmarked;
    return found;
}

void PostBrowserIndex::insert(Source& source, Entry& entry)
{
    // Only a record of the source's project and of its kind of records (an idea, or one of the
    // same unpublished drafts Workspace::workspaceDrafts gives) is a member.
    if (entry.project != source.project || entry.belongs != (source.slot == 1 ? Belongs::ideas : Belongs::drafts))
        return;
    entry.at[source.slot] = qint32(source.members.size());
    source.members.push_back(&entry);
    if (entry.type >= 0)
        ++source.typeCounts[size_t(entry.type)];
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
        // The row sits where its facts sort it, so it is found by a binary search, not a walk over
        // every row.
        const DraftSort sort = m_listing.query.sort;
        const auto sorted = [sort](const Entry* a, const Entry* b) { return before(sort, *a, *b); };
        const auto [from, to] = std::equal_range(m_listing.rows.begin(), m_listing.rows.end(), &gone, sorted);
        auto row = std::find(from, to, &gone);
        if (row == to)
            row = std::find(m_listing.rows.begin(), m_listing.rows.end(), &gone);
        if (row != m_listing.rows.end()) {
            vacated = row - m_listing.rows.begin();
            changed(RowChange{*vacated, *gone.id, std::nullopt});
            if (!keepRow)
                m_listing.rows.erase(row);
        }
    }
    if (gone.type >= 0)
        --source.typeCounts[size_t(gone.type)];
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

bool PostBrowserIndex::readSummaries(const Workspace& workspace, Source& source, bool ideas)
{
    if (!summariesCurrent(workspace))
        return false;
    // The records whose summary leaves a fact open, read whole once the summaries are in.
    QStringList undecided;
    for (const QString& kind : heldKinds(ideas)) {
        bool read = false;
        try {
            read = workspace.visitSummaries(kind, source.projectID, [&](const RecordSummary& summary) {
                if (summary.trashed || !summary.listed)
                    return true;
                if (!summaryDecidesFacts(summary)) {
                    undecided.append(summary.id);
                    return true;
                }
                insert(source, entry(summary));
                return true;
            });
        } catch (const std::exception&) {
        }
        if (!read) {
            for (Entry* member : source.members)
                member->at[source.slot] = -1;
            source.members.clear();
            source.typeCounts = {};
            return false;
        }
    }
    for (const QString& id : std::as_const(undecided)) {
        std::optional<WorkspaceRecord> record;
        try {
            record = workspace.storedRecord(id);
        } catch (const std::exception&) {
        }
        if (record && !Workspace::isInTrash(*record) && holdsKind(record->kind, ideas))
            insert(source, entry(*record));
    }
    return true;
}

PostBrowserIndex::Source& PostBrowserIndex::source(const Workspace& workspace, bool ideas)
{
    m_workspace = &workspace;
    Source& source = ideas ? m_ideas : m_drafts;
    const quint64 reload = workspace.lastRecordsChange().reload;
    if (source.built && source.reload == reload && source.projectID == workspace.projectID())
        return source;
    // Read again after a reload this index was not told of: a record's title key stays while its
    // title does.
    if (m_listing.valid && m_listing.query.ideas == ideas)
        m_listing.valid = false;
    m_shown.clear();
    source.built = true;
    ++m_sourceReads;
    source.reload = reload;
    source.projectID = workspace.projectID();
    source.project = textAt(source.projectID);
    for (Entry* member : source.members)
        member->at[source.slot] = -1;
    source.members.clear();
    source.typeCounts = {};
    if (!readSummaries(workspace, source, ideas)) {
        const QList<WorkspaceRecord>& records = workspace.records();
        const QList<qint64>& rows = workspace.recordRows();
        m_entries.reserve(std::max(m_entries.size(), size_t(records.size())));
        for (qsizetype at = 0; at < records.size(); ++at) {
            // Records of other kinds are passed over before any field is read.
            const WorkspaceRecord& record = records.at(at);
            if (!holdsKind(record.kind, ideas))
                continue;
            Entry& member = entry(record);
            member.row = rows.at(at);
            insert(source, member);
        }
    }
    // Records gone from the workspace leave the cache once it holds many of them.
    if (m_entries.size() > 2 * (m_drafts.members.size() + m_ideas.members.size()) + 256)
        std::erase_if(m_entries, [](const auto& item) { return item.second.at[0] < 0 && item.second.at[1] < 0; });
    return source;
}

void PostBrowserIndex::follow(const Workspace& workspace)
{
    m_workspace = &workspace;
    const Workspace::RecordsChange& change = workspace.lastRecordsChange();
    // The records a view shows are read again when next asked for; a changed one comes with the
    // change.
    if (change.whole) {
        m_shown.clear();
    } else {
        for (const WorkspaceRecord& removed : change.removed)
            m_shown.erase(removed.id());
        for (const WorkspaceRecord& added : change.added) {
            const QString id = added.id();
            m_handedOut.remove(id);
            if (const auto shown = m_shown.find(id); shown != m_shown.end())
                shown->second.record = added;
        }
    }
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
        const bool titled = listed && m_listing.query.sort == DraftSort::title;
        for (const WorkspaceRecord& added : change.added) {
            if (!holdsKind(added.kind, ideas))
                continue;
            const std::optional<qsizetype> vacated = erase(source, added.id(), true);
            // A record written again may have a new row, even with the same fields.
            Entry& found = entry(added, titled);
            insert(source, found);
            const bool kept = listed && found.at[source.slot] >= 0 && keeps(m_listing.query, found);
            if (vacated && !kept)
                m_listing.rows.erase(m_listing.rows.begin() + *vacated);
            else if (kept)
                place(found, added, vacated);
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

QString PostBrowserIndex::platformOf(const Entry& entry) const
{
    if (entry.platform == unknownText) {
        std::optional<WorkspaceRecord> record;
        try {
            if (m_workspace)
                record = m_workspace->storedRecord(*entry.id);
        } catch (const std::exception&) {
        }
        entry.platform = textAt(record ? browsedPlatform(*record) : QString());
    }
    return m_texts.at(entry.platform);
}

void PostBrowserIndex::learnPlatforms(const Source& source)
{
    qsizetype unknown = 0;
    for (const Entry* member : source.members)
        unknown += member->platform == unknownText;
    // The platform words the summaries do not keep, read all at once: one walk over the lists
    // when they are read, rather than one record at a time as a search meets them.
    if (unknown < 2 || !m_workspace || !m_workspace->recordsRead())
        return;
    for (const WorkspaceRecord& record : m_workspace->records()) {
        if (!holdsKind(record.kind, false))
            continue;
        const auto found = m_entries.find(record.id());
        if (found != m_entries.end() && found->second.platform == unknownText) {
            found->second.platform = textAt(browsedPlatform(record));
            if (--unknown == 0)
                return;
        }
    }
}

bool PostBrowserIndex::keeps(const Query& query, const Entry& entry)
{
    if (query.type && entry.draftType() != query.type)
        return false;
    if (query.bookmarkedOnly && !entry.bookmarked)
        return false;
    // The same rule as matchesFolded, over the facts kept for each record.
    if (query.ideas) {
        if (!entry.idea)
            return false;
    } else if (entry.type < 0) {
        return false;
    } else if (query.platform && platformOf(entry) != *query.platform) {
        return false;
    }
    if (!entry.status[query.status])
        return false;
    if (query.search.isEmpty())
        return true;
    if (const std::optional<bool> found = foundInStore(query, entry))
        return *found;
    if (!entry.hasTexts()) {
        // A partial listing leaves the record out until its texts arrive; any other works them
        // out here for a record whose texts were not prepared ahead.
        if (m_listing.partial) {
            m_listing.incomplete = true;
            return false;
        }
        const QHash<QString, WorkspaceRecord> record = recordsOf({*entry.id});
        entry.more().texts = std::make_unique<SearchTexts>(searchTexts(record.value(*entry.id)));
    }
    return entry.extras->texts->contains(query.searchUtf8, !query.ideas);
}

std::optional<bool> PostBrowserIndex::foundInStore(const Query& query, const Entry& entry)
{
    if (!m_listing.searched || entry.born > m_listing.searchedAt)
        return std::nullopt;
    if (entry.row == unknownRow)
        entry.row = m_listing.searched->rowOf(*entry.id).value_or(unknownRow);
    if (std::binary_search(m_listing.foundRows.begin(), m_listing.foundRows.end(), entry.row))
        return true;
    if (query.ideas)
        return false;
    // The names of the draft type and the platform are searched as the texts' own search does.
    if (const std::optional<WorkspaceDraftType> type = entry.draftType()) {
        std::optional<bool>& typeFound = m_listing.typeNameFound[size_t(*type)];
        if (!typeFound)
            typeFound = searchFolded(displayLabel(*type)).contains(query.searchUtf8);
        if (*typeFound)
            return true;
    }
    const QString platform = platformOf(entry);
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

bool PostBrowserIndex::before(DraftSort sort, const Entry& a, const Entry& b)
{
    if (sort == DraftSort::title) {
        const int order = a.extras->titleKey->compare(*b.extras->titleKey);
        if (order != 0)
            return order < 0;
        return *a.id > *b.id;
    }
    if (a.hasMoment != b.hasMoment)
        return a.hasMoment;
    if (!a.hasMoment || a.moment == b.moment)
        return *a.id > *b.id;
    return sort == DraftSort::lastUpdated ? a.moment > b.moment : a.moment < b.moment;
}

void PostBrowserIndex::place(const Entry& entry, const WorkspaceRecord& record, std::optional<qsizetype> vacated)
{
    const DraftSort sort = m_listing.query.sort;
    std::vector<const Entry*>& rows = m_listing.rows;
    const auto order = [sort](const Entry* a, const Entry* b) { return before(sort, *a, *b); };
    // The row left vacant still points at the entry, which holds the new facts already: out of
    // order among the rest, so the search for the new place passes over it, and past it the new
    // place is one nearer the top once it is gone.
    auto at = std::upper_bound(rows.begin(), vacated ? rows.begin() + *vacated : rows.end(), &entry, order);
    if (vacated && at == rows.begin() + *vacated)
        at = std::upper_bound(at + 1, rows.end(), &entry, order) - 1;
    changed(RowChange{at - rows.begin(), *entry.id, record});
    if (!vacated) {
        rows.insert(at, &entry);
        return;
    }
    // Only the rows between the two places move.
    const auto from = rows.begin() + *vacated;
    if (at < from)
        std::rotate(at, from, from + 1);
    else if (at > from)
        std::rotate(from, from + 1, at + 1);
    *at = &entry;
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

QHash<QString, WorkspaceRecord> PostBrowserIndex::recordsOf(const QList<QString>& ids) const
{
    QHash<QString, WorkspaceRecord> found;
    if (!m_workspace || ids.isEmpty())
        return found;
    found.reserve(ids.size());
    // Lists already read are walked once; else each record is looked up by its id (from the
    // change being told, when it holds the record).
    if (m_workspace->recordsRead() && ids.size() > 1) {
        const QSet<QString> wanted(ids.begin(), ids.end());
        for (const WorkspaceRecord& record : m_workspace->records()) {
            QString id = record.id();
            if (wanted.contains(id))
                found.insert(std::move(id), record);
        }
        return found;
    }
    for (const QString& id : ids) {
        try {
            if (std::optional<WorkspaceRecord> record = m_workspace->listedRecord(id))
                found.insert(id, std::move(*record));
        } catch (const std::exception&) {
        }
    }
    return found;
}

bool PostBrowserIndex::workOutSearchTexts(const Source& source)
{
    std::vector<const Entry*> missing;
    for (const Entry* member : source.members) {
        if (!member->hasTexts())
            missing.push_back(member);
    }
    // A few are worked out as the search meets them; many (a search before they were prepared
    // ahead) are left to arrive when the owner prepares them, or else share the cores, each entry
    // on one thread, while this one waits and helps.
    if (missing.size() < fewUnsearched)
        return true;
    if (m_textsArrive)
        return false;
    QList<QString> ids;
    ids.reserve(qsizetype(missing.size()));
    for (const Entry* entry : missing)
        ids.append(*entry->id);
    const QHash<QString, WorkspaceRecord> records = recordsOf(ids);
    QtConcurrent::blockingMap(missing, [&records](const Entry* entry) {
        entry->more().texts = std::make_unique<SearchTexts>(searchTexts(records.value(*entry->id)));
    });
    return true;
}

void PostBrowserIndex::workOutTitleKeys(const std::vector<const Entry*>& entries, bool ideas)
{
    QList<QString> ids;
    for (const Entry* entry : entries) {
        if (!entry->hasTitleKey())
            ids.append(*entry->id);
    }
    if (ids.isEmpty())
        return;
    // The titles come from the summaries when they are current, else from the records.
    const auto take = [this](const QString& id, const QString& title) {
        const auto found = m_entries.find(id);
        if (found != m_entries.end() && !found->second.hasTitleKey()) {
            found->second.more().titleKey = m_collator.sortKey(title);
            found->second.titleHash = quint32(qHash(title));
        }
    };
    bool read = m_workspace && ids.size() > 1 && summariesCurrent(*m_workspace);
    for (const QString& kind : heldKinds(ideas)) {
        if (!read)
            break;
        try {
            read = m_workspace->visitSummaries(kind, m_workspace->projectID(), [&](const RecordSummary& summary) {
                take(summary.id, summary.title);
                return true;
            });
        } catch (const std::exception&) {
            read = false;
        }
    }
    if (!read) {
        const QHash<QString, WorkspaceRecord> records = recordsOf(ids);
        for (auto at = records.cbegin(); at != records.cend(); ++at)
            take(at.key(), at.value().title());
    }
    // A record the store no longer has sorts as an empty title until the change that took it out
    // reaches the index.
    for (const Entry* entry : entries) {
        if (!entry->hasTitleKey())
            entry->more().titleKey = m_collator.sortKey(QString());
    }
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
    if (!asked.ideas && (asked.platform || !asked.search.isEmpty()))
        learnPlatforms(from);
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
            m_listing.rows.push_back(member);
    }
    const DraftSort sort = asked.sort;
    if (sort == DraftSort::title)
        workOutTitleKeys(m_listing.rows, asked.ideas);
    std::sort(m_listing.rows.begin(), m_listing.rows.end(),
        [sort](const Entry* a, const Entry* b) { return before(sort, *a, *b); });
    return m_listing;
}

QList<WorkspaceRecord> PostBrowserIndex::list(const Workspace& workspace, const PostBrowserState& state)
{
    const Listing& listed = listing(workspace, state);
    QList<QString> ids;
    ids.reserve(qsizetype(listed.rows.size()));
    for (const Entry* row : listed.rows)
        ids.append(*row->id);
    const QHash<QString, WorkspaceRecord> found = recordsOf(ids);
    QList<WorkspaceRecord> records;
    records.reserve(ids.size());
    for (const QString& id : std::as_const(ids)) {
        if (const auto record = found.constFind(id); record != found.cend())
            records.append(*record);
    }
    return records;
}

QList<WorkspaceRecord> PostBrowserIndex::records(const QList<QString>& ids) const
{
    const QHash<QString, WorkspaceRecord> found = recordsOf(ids);
    QList<WorkspaceRecord> records;
    records.reserve(ids.size());
    for (const QString& id : ids)
        records.append(found.value(id));
    return records;
}

bool PostBrowserIndex::lists(const Workspace& workspace, const PostBrowserState& state, const QString& id)
{
    const Listing& listed = listing(workspace, state);
    return std::any_of(listed.rows.begin(), listed.rows.end(), [&id](const Entry* row) { return *row->id == id; });
}

PostBrowserIndex::Rows PostBrowserIndex::rows(const Workspace& workspace, const PostBrowserState& state, quint64& taken)
{
    const Listing& listed = listing(workspace, state);
    Rows rows;
    if (taken == listed.taken && listed.holder == &taken) {
        rows.whole = false;
        rows.changes = std::exchange(m_listing.changes, {});
        return rows;
    }
    taken = listed.taken;
    m_listing.holder = &taken;
    m_listing.changes.clear();
    rows.ids.reserve(qsizetype(listed.rows.size()));
    for (const Entry* row : listed.rows)
        rows.ids.append(*row->id);
    return rows;
}

const WorkspaceRecord* PostBrowserIndex::record(const QString& id) const
{
    auto found = m_shown.find(id);
    if (found == m_shown.end()) {
        const QHash<QString, WorkspaceRecord> read = recordsOf({id});
        if (read.isEmpty())
            return nullptr;
        // Past twice the records kept, those asked for longest ago go, down to the number kept.
        if (m_shown.size() >= size_t(2 * shownRecords)) {
            std::vector<quint64> asked;
            asked.reserve(m_shown.size());
            for (const auto& [key, shown] : m_shown)
                asked.push_back(shown.asked);
            const auto cut = asked.end() - shownRecords;
            std::nth_element(asked.begin(), cut, asked.end());
            const quint64 oldest = *cut;
            std::erase_if(m_shown, [oldest](const auto& item) { return item.second.asked < oldest; });
        }
        found = m_shown.try_emplace(id, Shown{read.value(id), 0}).first;
    }
    found->second.asked = ++m_asks;
    return &found->second.record;
}

QList<std::pair<QString, WorkspaceRecord>> PostBrowserIndex::unsearched() const
{
    QList<QString> ids;
    for (const Source* source : {&m_drafts, &m_ideas}) {
        if (!source->built)
            continue;
        for (const Entry* member : source->members) {
            if (!member->hasTexts())
                ids.append(*member->id);
        }
    }
    const QHash<QString, WorkspaceRecord> found = recordsOf(ids);
    QList<std::pair<QString, WorkspaceRecord>> records;
    records.reserve(found.size());
    for (const QString& id : std::as_const(ids)) {
        const auto record = found.constFind(id);
        if (record == found.cend())
            continue;
        records.append({id, *record});
        m_handedOut.insert(id, {m_entries.at(id).born, *record});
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
        const auto handed = m_handedOut.constFind(each.key);
        // A record that changed meanwhile has its texts worked out again when a search asks.
        if (found != m_entries.end() && handed != m_handedOut.cend() && !found->second.hasTexts()
            && found->second.born == handed->first && handed->second == each.record) {
            found->second.more().texts = std::make_unique<SearchTexts>(each.texts);
            taken = true;
        }
        m_handedOut.remove(each.key);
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
