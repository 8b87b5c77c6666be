#pragma once
// The drafts browser's list made fast enough to follow each keystroke, and small enough to keep for
// every record: per record it keeps only the facts listing, filtering and sorting ask (its row, id,
// update time, type, statuses and, once a title sort asks, its title's collation key), read from
// the store's summaries, and reads a record whole only for a row a view shows or a caller asks
// for. It lists exactly what browserRecords and sortRecords give, from the same rules; an index
// whose owner prepares the search texts on other threads may instead list a search from the texts
// ready so far, and says so.

#include "library/PostBrowsing.h"
#include "library/PostSearchTexts.h"
#include "workspace/RecordSummary.h"

#include <QCollator>
#include <QHash>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quillmere::library {

class PostBrowserIndex {
public:
    // One change to the rows of a listing: the row at `row` taken out, or `inserted` put in at
    // `row`; each counts the rows as the changes before it left them.
    struct RowChange {
        qsizetype row = 0;
        QString id;
        std::optional<WorkspaceRecord> inserted;
    };
    // What brings a view's rows to the listing: the whole listing (the ids of its records, whose
    // records record() gives; or records given with their ids), or only the changes since the view
    // last took it.
    struct Rows {
        bool whole = true;
        QList<WorkspaceRecord> records;
        QList<QString> ids;
        std::vector<RowChange> changes;
    };

    PostBrowserIndex();
    // browserRecords sorted by the state's order.
    QList<WorkspaceRecord> list(const Workspace& workspace, const PostBrowserState& state);
    // The same listing for a view that follows it: `taken` is what the view holds, and is brought
    // up to what this returns. A view that holds an earlier state of the same listing, and took it
    // last, gets only the rows that changed since; views sharing the index tell themselves apart by
    // their `taken`'s address.
    Rows rows(const Workspace& workspace, const PostBrowserState& state, quint64& taken);
    // Whether the listing of the state holds the record with the id.
    bool lists(const Workspace& workspace, const PostBrowserState& state, const QString& id);
    // The record with the id as the workspace last listed or announced it, read by its id when a
    // view first asks and kept while it stays the same, for the last few asked for only; nothing
    // for a record the lists do not show. The pointer holds until `shownRecords` other records
    // were asked for.
    const WorkspaceRecord* record(const QString& id) const;
    static constexpr qsizetype shownRecords = 256;
    // The records of the ids read all at once, one for each id (an empty one for a record the
    // lists do not show), without passing through the records kept for the rows shown.
    QList<WorkspaceRecord> records(const QList<QString>& ids) const;
    // The selected project's unpublished drafts of a type key ("" counts them all).
    int count(const Workspace& workspace, const QString& typeKey);
    // Takes in the workspace's last announced change to its records: only the records it took out
    // and put in are looked at again, in the sources and in the last listing. A browser calls it on
    // every announcement; an index that is not told reads everything again on its next listing.
    void follow(const Workspace& workspace);
    // The records of the sources read so far whose search texts are not worked out yet, each by
    // its id, for prepare(); and the texts prepare() gave, kept for each record still the same.
    // prepare() works on its own copies, on any thread, and stops early once `cancelled` is set.
    QList<std::pair<QString, WorkspaceRecord>> unsearched() const;
    static QList<PreparedSearch> prepare(const QList<std::pair<QString, WorkspaceRecord>>& records,
        const std::shared_ptr<const std::atomic<bool>>& cancelled = {});
    void takeSearchTexts(const QList<PreparedSearch>& prepared);
    // With `arriving`, the owner prepares the search texts: a search that would have to work out
    // many of them on the spot lists only the records whose texts are ready, and is incomplete
    // until the rest are taken in (taking them in lets the next listing complete it). Without, a
    // listing always works out what it needs first.
    void setSearchTextsArrive(bool arriving) { m_textsArrive = arriving; }
    // With `inStore`, a search asks the workspace's store which records hold the text, and no
    // record's search texts are worked out beforehand (only those of a record that changed after
    // the store was asked, as it changes); the texts' own search stays for a store that cannot
    // answer yet.
    void setSearchInStore(bool inStore) { m_searchInStore = inStore; }
    // Whether searches of the workspace go to its store, so nothing is to be prepared ahead.
    bool searchesInStore(const Workspace& workspace) const;
    // Whether the last listing left out records whose search texts were not ready; and making the
    // next listing afresh when it did (the texts still missing are few, or are not coming).
    bool incomplete() const { return m_listing.valid && m_listing.incomplete; }
    void listAgainIfIncomplete();
    // Counts the times a source was read afresh from the workspace's records: each may bring
    // records whose search texts are to be prepared.
    quint64 sourceReads() const { return m_sourceReads; }
    // Below this many records without search texts, a search works them out as it meets them.
    static constexpr size_t fewUnsearched = 256;

private:
    // Which source a record of the selected project belongs to.
    enum class Belongs : quint8 { neither, drafts, ideas };
    static constexpr qint64 unknownRow = -1;
    static constexpr quint32 unknownText = ~quint32(0);
    // One record as the index knows it, found by its id (ids are unique among records): only what
    // listing, filtering and sorting ask of it, read from its summary in the store (or from the
    // record itself where the summary cannot tell, and for a record a change brought), never its
    // texts. What only some listings ask (a title's collation key, the texts' own search, a
    // platform word the summary does not keep) is worked out when first asked and kept while the
    // record stays the same.
    struct Entry {
        // What only some listings ask, held apart so that an entry without either costs one
        // pointer for them.
        struct Extras {
            std::optional<QCollatorSortKey> titleKey;
            std::unique_ptr<SearchTexts> texts;
        };
        // The record's id: the entry's own key in m_entries.
        const QString* id = nullptr;
        mutable std::unique_ptr<Extras> extras;
        // The record's row in the store, or unknownRow until a search from the store needs it.
        mutable qint64 row = unknownRow;
        // The update time in milliseconds since the epoch, when it has a readable one.
        qint64 moment = 0;
        // When the entry was last brought up to its record, by the index's count of such changes.
        quint64 born = 0;
        // Where the entry sits in each source's members (drafts, ideas); -1 when not there.
        std::array<qint32, 2> at{-1, -1};
        // A hash of the title its title key was made from, so a record read again with the same
        // title keeps its key.
        quint32 titleHash = 0;
        // Its project and the platform key the platform filter compares (see browsedPlatform),
        // each as its place in m_texts; the platform is unknownText until known.
        quint32 project = 0;
        mutable quint32 platform = unknownText;
        // The draft type's value, or -1 for none.
        qint8 type = -1;
        Belongs belongs = Belongs::neither;
        std::array<bool, 4> status{};
        bool idea = false;
        bool hasMoment = false;
        bool bookmarked = false;

        std::optional<WorkspaceDraftType> draftType() const
        {
            return type < 0 ? std::nullopt : std::optional<WorkspaceDraftType>(WorkspaceDraftType(type));
        }
        Extras& more() const
        {
            if (!extras)
                extras = std::make_unique<Extras>();
            return *extras;
        }
        bool hasTitleKey() const { return extras && extras->titleKey; }
        bool hasTexts() const { return extras && extras->texts; }
    };
    // The records of one browser's source with the facts every listing asks of them.
    struct Source {
        quint64 reload = 0;
        QString projectID;
        // The project's place in m_texts.
        quint32 project = 0;
        bool built = false;
        // Slot of the entries' `at` this source uses.
        size_t slot = 0;
        std::vector<Entry*> members;
        // Members by draft type.
        std::array<int, allDraftTypes.size()> typeCounts{};
    };
    // What a listing asks, with the search already folded.
    struct Query {
        bool ideas = false;
        std::optional<WorkspaceDraftType> type;
        std::optional<QString> platform;
        QString search;
        QByteArray searchUtf8; // the same, as the search texts hold it
        bool bookmarkedOnly = false;
        size_t status = 0;
        DraftSort sort = DraftSort::lastUpdated;
        bool operator==(const Query&) const = default;
    };
    // The last listing, sorted, kept up to date by follow() while its source is.
    struct Listing {
        bool valid = false;
        Query query;
        quint64 reload = 0;
        std::vector<const Entry*> rows;
        // What a view that took the listing as `taken` needs to catch up: the changes to the rows
        // since then. A new listing, or too many changes for a view to take one by one, starts a
        // new `taken`.
        quint64 taken = 0;
        std::vector<RowChange> changes;
        // The `taken` of the view that took the listing last: only that view holds the rows the
        // changes start from.
        const quint64* holder = nullptr;
        // Records without search texts are left out rather than worked out (see
        // setSearchTextsArrive), and whether any was.
        bool partial = false;
        bool incomplete = false;
        // A search the store answered: the rows it found (sorted), for the entries made before it
        // was asked; and which draft types and platforms (by key) the search finds in their names.
        const Workspace* searched = nullptr;
        std::vector<qint64> foundRows;
        quint64 searchedAt = 0;
        std::array<std::optional<bool>, allDraftTypes.size()> typeNameFound{};
        QHash<QString, bool> platformNameFound;
    };
    // Whether `a` sorts before `b` by the sort, as comesBefore orders their records.
    static bool before(DraftSort sort, const Entry& a, const Entry& b);
    // Puts the row where it sorts, in place of the `vacated` row when the record had one.
    void place(const Entry& entry, const WorkspaceRecord& record, std::optional<qsizetype> vacated = std::nullopt);
    void changed(RowChange change);
    const Listing& listing(const Workspace& workspace, const PostBrowserState& state);
    // The search texts of the source's members that have none yet; false when they are many and
    // left to arrive instead.
    bool workOutSearchTexts(const Source& source);
    Source& source(const Workspace& workspace, bool ideas);
    // Reads the source's members from the store's summaries; false, with none read, when the
    // store cannot give them now (no summaries yet, or a transaction whose summaries wait for its
    // end).
    bool readSummaries(const Workspace& workspace, Source& source, bool ideas);
    // The entry of a record, brought up to the record or to its summary.
    Entry& entry(const WorkspaceRecord& record, bool titleKey = false);
    Entry& entry(const RecordSummary& summary);
    // A fresh entry under the id (keeping its places in the sources), or the entry kept when the
    // record is the same.
    Entry& renew(const QString& id);
    void insert(Source& source, Entry& entry);
    // Takes the record out of the source and its row out of the listing; with `keepRow` the row
    // stays where it was for place() to fill, and its index is returned.
    std::optional<qsizetype> erase(Source& source, const QString& id, bool keepRow = false);
    static Query query(const PostBrowserState& state);
    bool keeps(const Query& query, const Entry& entry);
    // The title keys of the entries (of the drafts or the ideas) without one, from the titles
    // their records have now.
    void workOutTitleKeys(const std::vector<const Entry*>& entries, bool ideas);
    QString platformOf(const Entry& entry) const;
    // The platforms of the source's members whose platform is not known yet.
    void learnPlatforms(const Source& source);
    // The records of the ids, as the workspace lists them now; a record it does not list is left
    // out.
    QHash<QString, WorkspaceRecord> recordsOf(const QList<QString>& ids) const;
    // Whether the store's summaries say now what the lists hold (none wait for a transaction's end).
    static bool summariesCurrent(const Workspace& workspace);

    // The place of a text many records hold (their project, their platform) in m_texts, where
    // each is kept once.
    quint32 textAt(const QString& text) const;
    mutable QList<QString> m_texts;
    mutable QHash<QString, quint32> m_textPlaces;
    // Node-based, so sources and listings point at entries that stay where they are.
    std::unordered_map<QString, Entry> m_entries;
    Source m_drafts;
    Source m_ideas;
    Listing m_listing;
    QCollator m_collator;
    quint64 m_listings = 0;
    quint64 m_sourceReads = 0;
    bool m_textsArrive = false;
    bool m_searchInStore = false;
    quint64 m_entryChanges = 0;
    // The workspace last listed or followed: the records of the rows come from it.
    const Workspace* m_workspace = nullptr;
    // The records of the rows last asked for, by id, each with when it was last asked for.
    struct Shown {
        WorkspaceRecord record;
        quint64 asked = 0;
    };
    // Node-based, so a record handed out stays where it is while others come and go.
    mutable std::unordered_map<QString, Shown> m_shown;
    mutable quint64 m_asks = 0;
    // The records handed out by unsearched(), with the entry's stamp then: prepared texts are taken
    // only for an entry still of the same record.
    mutable QHash<QString, std::pair<quint64, WorkspaceRecord>> m_handedOut;
    // Whether the search finds the record in the store's answer (or in the names of its type and
    // platform); nothing when the entry is newer than the answer.
    std::optional<bool> foundInStore(const Query& query, const Entry& entry);
};

} // namespace quillmere::library
