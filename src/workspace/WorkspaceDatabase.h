#pragma once
// The one connection to a workspace's SQLite file and the only code that issues SQL against it.

#include "model/ContentRevision.h"
#include "workspace/RecordSummary.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <atomic>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

class RecordBodies;

// A prepared statement kept for reuse, and whether a running statement holds it now.
struct CachedStatement {
    sqlite3_stmt* statement = nullptr;
    bool inUse = false;
};

class WorkspaceDatabase final {
public:
    // Opens (creating when missing) the file and brings it up to date: schema, identifiers,
    // revisions of the current texts. Throws WorkspaceError.
    // A file whose schema holds anything the store does not create itself (a trigger, a view, an
    // index of its own) is refused before anything is written to it.
    explicit WorkspaceDatabase(const QString& path);
    // --- opening without reading every row -------------------------------------------
    // How the open looks at the rows: `everyRow` decodes every row now (a row that is not a record
    // fails the open); `onDemand` looks now only at the rows of drafts and long-form pieces that
    // no write of this store has vouched for, found by SQL, and leaves the look at every row
    // (texts changed behind the store's back, rows that are not records) to the first full read.
    enum class RowCheck { everyRow, onDemand };
    WorkspaceDatabase(const QString& path, RowCheck check);
    // How many rows this connection holds decoded: none until something reads every row.
    size_t decodedRowCount() const { return m_recordCache.size(); }
    // Throws what a full read would throw for a row that is not a record, without keeping any:
    // a workspace that leaves its rows unread checks them once before its first write. Rows
    // already decoded count as read.
    void requireReadableRows();
    // Starts that look on a thread and a connection of its own, so that the first write finds it
    // done; a write that comes first stops it and looks itself, and so does a write after another
    // connection wrote, or after a look that found a row that is no record (the write's look gives
    // the sentence). Only an open on demand looks.
    void checkRowsInBackground();
    // Whether the look started in the background has answered.
    bool rowsCheckedInBackground() const { return m_rowsCheckDone; }
    // SQLite's quick check, as failsQuickCheck, and the look at every row, each run on one thread
    // and stopped from another: once stopped, it gives up at once, answering no damage and no
    // rows found readable.
    class StoppableCheck {
    public:
        bool failsQuickCheck(const QString& path);
        // Whether every row of the file is a record, as requireReadableRows looks.
        bool everyRowReadable(const QString& path);
        void stop();

    private:
        // Runs `check` on a read-only connection of its own to the file, which stop interrupts;
        // its answer holds only when it was not stopped. False when the file cannot be opened.
        bool answer(const QString& path, const std::function<bool(sqlite3*)>& check);
        std::mutex m_mutex;
        sqlite3* m_handle = nullptr;
        bool m_stopped = false;
    };
    ~WorkspaceDatabase();
    WorkspaceDatabase(const WorkspaceDatabase&) = delete;
    WorkspaceDatabase& operator=(const WorkspaceDatabase&) = delete;

    sqlite3* handle() const { return m_handle; }
    const QString& path() const { return m_path; }
    // Whether a transaction is open on this connection (SQLite is not in autocommit mode).
    bool inTransaction() const;
    // Whether this connection reads the file as it stood at some earlier moment: inside a
    // transaction, or while a statement is part way through its rows.
    bool holdsSnapshot() const;

    // Runs one or more statements without parameters or results.
    void execute(const char* sql);
    // Runs `body` with room for `kibibytes` of pages in this connection's memory, then gives back
    // the former room. For one transaction that writes many rows: with the usual room its pages
    // spill into the log before it commits and are read back from there. Memory only: what reaches
    // the disk, and when it is flushed, stay as they are.
    void withPageCache(qint64 kibibytes, const std::function<void()>& body);

    // A prepared statement with its parameters bound; reset when it goes out of scope.
    class Statement {
    public:
        Statement(WorkspaceDatabase& database, const char* sql, std::initializer_list<std::optional<QString>> binds);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;

        // True on a row, false when the statement ended; throws on any other result.
        bool step();
        // Steps once and requires the statement to end.
        void finish();
        QString text(int column) const;
        // The column's bytes without copying; valid until the next step.
        QByteArrayView bytes(int column) const;
        qint64 integer(int column) const;
        bool isNull(int column) const;
        int changes() const;
        // Binds past the texts the statement was made with; a text that is none stays NULL.
        void bindText(int index, const std::optional<QString>& text);
        // UTF-8 bytes bound as text, as they are.
        void bindUtf8(int index, QByteArrayView utf8);
        // Text in UTF-8 bound as it stands, but for bytes that are not UTF-8, which are replaced
        // as QString::fromUtf8 replaces them.
        void bindUtf8Text(int index, QByteArrayView utf8);
        void bindBlob(int index, QByteArrayView bytes);
        void bindInteger(int index, qint64 value);

    private:
        void release();
        WorkspaceDatabase& m_database;
        sqlite3_stmt* m_statement = nullptr;
        CachedStatement* m_entry = nullptr;
    };

    // The statement forms used across the class.
    void run(const char* sql, std::initializer_list<std::optional<QString>> binds = {});
    bool runChangingOne(const char* sql, std::initializer_list<std::optional<QString>> binds = {});
    bool anyRow(const char* sql, std::initializer_list<std::optional<QString>> binds = {});
    qint64 oneInteger(const char* sql, std::initializer_list<std::optional<QString>> binds = {});
    std::optional<QString> optionalText(const char* sql, std::initializer_list<std::optional<QString>> binds = {});

    qint32 dataVersion();
    // Every stored record, newest row first, each carrying its project key or content reference.
    QList<WorkspaceRecord> records();
    // The same, each with a stamp that changes only when the record's stored row changes, so
    // callers can keep what they derive from a record while its stamp stays.
    struct StampedRecord {
        quint64 stamp = 0;
        WorkspaceRecord record;
    };
    QList<StampedRecord> stampedRecords();
    // Brings the decoded rows up to date with the file, as records() does, without copying them out.
    void syncRecords();
    // Every row decoded from now on gets a stamp above this one.
    quint64 lastStamp() const { return m_nextStamp; }
    // The rows (by rowid) decoded, added or removed after `stamp`, as of the last sync; nothing
    // when that is no longer known (too many changes, or another writer's commit that logged no
    // rows and was read in full) and everything must be looked at.
    std::optional<std::vector<qint64>> rowsChangedSince(quint64 stamp) const;
    // Where a reader of the change log stands, for one that keeps no decoded rows: the highest
    // sequence it read and the file's commit count when it read it.
    struct LogPosition {
        std::optional<qint64> sequence;
        std::optional<quint32> commits;
    };
    // The rows that commits after `position` changed (this connection's own included), as the
    // change log names them, in row order; `position` moves on. Nothing when the log cannot tell
    // (no position yet, or a commit the log does not account for, such as one by a writer that
    // keeps no log): then everything is to be looked at, and `position` starts again from now.
    std::optional<std::vector<qint64>> loggedRowsAfter(LogPosition& position);
    // The decoded row, when it exists as of the last sync.
    const WorkspaceRecord* recordAt(qint64 rowid) const;
    // Every decoded row as of the last sync, newest first.
    void visitRecords(const std::function<void(qint64 rowid, quint64 stamp, const WorkspaceRecord&)>& visit) const;
    // Grows with every record or setting this connection changes and every rollback: while it
    // and the data version stand still, nothing the lists hold has changed.
    quint64 writeMark() const;
    QJsonObject settings();
    void set(const QString& key, const QJsonValue& value);
    // A publishing lane's "not before" instant in milliseconds since the epoch (UTC), none when
    // none is kept; holding moves it later only.
    std::optional<qint64> laneNotBefore(const QString& lane);
    void holdLane(const QString& lane, qint64 instant);
    // Stores a record, assigning its project key or content reference first; returns it as written.
    WorkspaceRecord put(WorkspaceRecord record);
    void writeRecord(WorkspaceRecord record);
    void remove(const QString& id, const QString& kind);

    struct Snapshot {
        QList<WorkspaceRecord> records;
        QJsonObject settings;
    };
    // A consistent copy of all records (with their revision histories) and settings.
    Snapshot snapshot();
    // Copies a whole workspace database file with SQLite's online backup.
    static void copy(const QString& source, const QString& destination);
    // Makes a fresh connection trust nothing the file's schema holds: every connection to a
    // workspace file, and to any other SQLite file this program reads, is hardened before its
    // first statement. False when SQLite refuses a setting.
    static bool harden(sqlite3* handle);

    // Project keys and content references.
    std::optional<QString> identifier(const QString& id);
    bool reserve(const QString& reference, const QString& id);
    static QString formatReference(const QString& prefix, qint64 number);
    QString projectKey(const QString& id, const QString& name, const QString& preferred);
    QString contentReference(const WorkspaceRecord& record);
    void backfillContentIdentifiers();

    // --- summaries and search -------------------------------------------------------
    // The file's user_version once every record has its summary and search row. A file of a
    // later format is refused, in a sentence, before anything is written to it. A file of the
    // fourth format has every search row this one has, and lacks the index of drafts left posting
    // and the summaries' update time texts; one of the fifth lacks only those texts.
    static constexpr qint64 fileFormat = 6;
    static constexpr qint64 searchTablesFormat = 4;
    static constexpr qint64 postingIndexFormat = 5;
    // How many records' search rows one transaction writes before the search indexes are merged
    // into one segment as it commits.
    static constexpr size_t manyRows = 1000;
    // Whether every record of the file has its summary and search row: true once they were built
    // for it (every write of this store keeps them from then on).
    bool summariesReady();
    // Builds every summary and search row in one transaction and marks the file as having them;
    // nothing when it has them already. Stopped at any point, it leaves the file as it was.
    void buildSummaries();
    // The stored record with the id, read by its key (with its project key or content reference);
    // nothing when none is stored.
    std::optional<WorkspaceRecord> recordByID(const QString& id);
    // The stored record at the row, read by its key; nothing when the row is gone.
    std::optional<WorkspaceRecord> recordAtRow(qint64 row);
    // The stored records at the rows, in their order, read with one statement; nothing for a row
    // that is gone.
    std::vector<std::optional<WorkspaceRecord>> recordsAtRows(const std::vector<qint64>& rows);
    // The summaries of the records of a kind, of one project or of all, newest row first.
    QList<RecordSummary> summaries(const QString& kind, const std::optional<QString>& projectID);
    // The same, one at a time, until `visit` returns false.
    void visitSummaries(const QString& kind, const std::optional<QString>& projectID,
                        const std::function<bool(const RecordSummary&)>& visit);
    // The rows whose reference, title or body (and subtitle, with `withSubtitle`) hold the
    // case-folded UTF-8 needle, as searchFolded gives it, in row order; nothing until the
    // summaries are built.
    std::optional<std::vector<qint64>> searchRows(QByteArrayView foldedNeedle, bool withSubtitle);
    // Which records a selection reads, by what their summaries hold: the records of `kind` in any
    // state when no state is given, else only those in one of the states given (a draft's schedule
    // status, a long document's state).
    struct SummaryPick {
        QString kind;
        QList<ScheduleStatus> scheduleStates;
        QList<LongFormState> longFormStates;
    };
    // The rows of the stored records, listed and out of the trash as their summaries say, that a
    // pick names or whose id is one of `ids`, newest first; nothing until the summaries are built.
    // A pick made again follows the change log from where it was last made, and looks again
    // only at the rows written since.
    std::optional<std::vector<qint64>> pickedRows(const QList<SummaryPick>& picks, const QStringList& ids = {});
    // The rows of the stored records whose stored text holds `word`, newest first.
    std::vector<qint64> rowsHolding(const QString& word);
    // The ids of the listed records in the trash, newest row first, read from their summaries in
    // one pass; nothing until the summaries are built.
    std::optional<QStringList> trashedIDs();
    // How many summaries of listed records share a kind, a state, a trash mark and whether they
    // are of one project (the empty ID naming the records of none).
    struct SummaryTally {
        QString kind;
        std::optional<ScheduleStatus> scheduleState;
        std::optional<LongFormState> longFormState;
        std::optional<IdeaStage> ideaStage;
        bool trashed = false;
        bool ofProject = false;
        qint64 count = 0;
    };
    struct SummaryTallies {
        QList<SummaryTally> tallies;
        // The ids of the listed records out of the trash that a pick names (in no order), each
        // with the index of its tally.
        QList<std::pair<QString, qsizetype>> picked;
    };
    // Every such group with its count, and the records the picks name, in one pass over the
    // summaries and without reading a record; nothing until the summaries are built.
    std::optional<SummaryTallies> summaryTallies(const QString& projectID, const QList<SummaryPick>& picks = {});

    // Content revisions.
    void storeRevision(const ContentRevision& revision, const QString& recordID);
    void archiveRevision(const WorkspaceRecord& record);
    QList<ContentRevision> revisionHistory(const QString& recordID);
    // The revisions that archiving the record would store (the earlier agent text first).
    static QList<ContentRevision> archivedRevisions(const WorkspaceRecord& record);

    // Agent chats. `Conversation` provides `id` (QUuid), `updatedAt()` (QDateTime),
    // `QByteArray toJson() const` and `static Conversation fromJson(const QByteArray&)` (throws).
    template <typename Conversation>
    QList<Conversation> agentChats(const QString& projectID)
    {
        QList<Conversation> chats;
        for (const QByteArray& payload : agentChatPayloads(projectID))
            chats.append(Conversation::fromJson(payload));
        return chats;
    }
    bool hasAgentChats();
    template <typename Conversation>
    bool saveAgentChat(const Conversation& conversation, const QString& projectID, bool isNew)
    {
        return saveAgentChatPayload(conversation.toJson(), conversation.updatedAt(), conversation.id, projectID,
                                    isNew);
    }
    void deleteAgentChats(const QString& projectID, const std::optional<QUuid>& chatID);
    QList<QByteArray> agentChatPayloads(const QString& projectID);
    bool saveAgentChatPayload(const QByteArray& payload, const QDateTime& updatedAt, const QUuid& id,
                              const QString& projectID, bool isNew);

    // The store's sentence for the current failure of this connection, as an error; SQLite's own
    // message goes to the log only. A file SQLite finds damaged marks this connection damaged and
    // gives damagedSentence.
    WorkspaceError failure();
    // The sentence for a failure SQLite reports with `code` (a result code, extended or not),
    // `systemError` being the errno of the failed read, write or open, if any.
    static QString failureSentence(int code, int systemError = 0);

    // --- damage ---------------------------------------------------------------------
    static const QString damagedSentence;
    // Once damaged, the connection refuses every write (and leaves the file unchanged when it
    // closes); reads go on as far as the file allows.
    bool isDamaged() const { return m_damaged; }
    void markDamaged();
    // Called once, when the connection becomes damaged.
    void setDamagedHandler(std::function<void()> handler) { m_onDamaged = std::move(handler); }
    // SQLite's quick check of the file on a read-only connection of its own, safe on any thread:
    // true only when SQLite reports the file damaged (not when it is merely busy or missing).
    static bool failsQuickCheck(const QString& path);

    // The error for a stored payload or setting that is not valid JSON.
    static WorkspaceError malformedJson();

    // A read-only, hardened connection of its own to the file, waiting as the store's own does
    // while another writer holds it; nothing when the file cannot be opened so.
    static sqlite3* openReader(const QString& path);
    // The record a stored row holds, with its project key or content reference; throws for a row
    // that is not a record.
    static WorkspaceRecord decode(const QString& kind, const QByteArray& payload, bool hasReference,
                                  QByteArrayView reference);

    // A quick look at an existing workspace file on a read-only connection of its own, to show the
    // workspace while it opens: its settings and its projects in the order the lists hold them
    // (newest row first), trashed ones included. Nothing when the file is missing, busy, of
    // another schema or unreadable in any way; opening it then says what is wrong.
    // With `chooseProject`, it also reads that project's writing (drafts, newsletters, scripts and
    // articles) out of the trash with the latest updates, newest first, up to `latestCount`, from a
    // file that keeps summaries.
    struct Glance {
        QJsonObject settings;
        QList<WorkspaceRecord> projects;
        QList<WorkspaceRecord> latest;
    };
    static constexpr int latestCount = 80;
    static std::optional<Glance> glance(const QString& path,
                                        const std::function<QString(const Glance&)>& chooseProject = {});

private:
    friend class Statement;
    // A read-only, hardened connection to a file whose schema is exactly ours; nothing otherwise.
    static sqlite3* openToGlance(const QString& path);
    // The first look's read of a project's latest writing; nothing from a file without summaries.
    static void readLatest(sqlite3* handle, const QString& projectID, QList<WorkspaceRecord>& latest);
    // Decoded records kept by row. Another connection's commit (data_version), a rollback, or an
    // identifier changed or deleted makes the next read compare every row's text; otherwise only
    // the rows this connection touched since (seen by the update hook) are read again, with the
    // row of each record given a new identifier.
    // Fifty thousand rows keep one each: the row's kind is the record's own, and its reference is
    // kept as a digest beside the payload's.
    struct CachedRecord {
        // Enough to tell a changed payload (or reference) without keeping a copy of it.
        std::array<unsigned char, 16> digest {};
        quint64 referenceDigest = 0;
        quint64 stamp = 0;
        quint32 length = 0;
        bool hasReference = false;
        WorkspaceRecord record;
    };
    // What the archive check at open needs of one record's states: each id and whether the store
    // may keep it. Plain values, so that the threads computing them keep nothing allocated.
    struct CheckedState {
        std::array<char, 64> id {};
        int idLength = 0;
        bool valid = false;
    };
    struct CheckedStates {
        std::array<CheckedState, 2> states;
        int count = 0;
    };
    static CheckedStates checkedStates(const WorkspaceRecord& record);
    static bool hasRevisions(const QString& kind);
    // While opening, the full read works out each text's states beside decoding it; kept by row
    // with the stamp of the decoding they belong to.
    bool m_collectStates = false;
    // Rows whose texts are known to be archived (archived_texts: the row, its kind and its
    // payload's digest when that was so), read while opening; a row still holding that payload
    // is not hashed again.
    struct ArchivedText {
        QByteArray kind;
        std::array<unsigned char, 16> digest {};
    };
    std::unordered_map<qint64, ArchivedText> m_archivedTexts;
    void loadArchivedTexts();
    bool isArchived(qint64 rowid, QStringView kind, const std::array<unsigned char, 16>& digest) const;
    // Notes that the texts of the row whose payload has `digest` are archived.
    void rememberArchived(qint64 rowid, QStringView kind, const std::array<unsigned char, 16>& digest);
    static std::array<unsigned char, 16> payloadDigest(QByteArrayView payload);
    std::unordered_map<qint64, std::pair<quint64, CheckedStates>> m_collectedStates;

    void readAllRows();
    void readRow(qint64 rowid);
    // readRow for each of `rows`, sorted, several with one statement.
    void readRows(const std::vector<qint64>& rows);
    // The cache without the row, logged when it held it.
    void forgetRow(qint64 rowid);
    // Caches the row `statement` stands at, whose kind, payload and reference are the columns from
    // `kindColumn` on; the whole cache goes when that fails.
    void cacheReadRow(qint64 rowid, Statement& statement, int kindColumn);
    // Reads the touched rows and the rows of records given an identifier; false when the counts
    // show a change the update hook could not report, and everything must be read.
    // `external`: another connection committed, and the log named its rows, so the identifier
    // count may have grown by rows this connection never saw inserted.
    bool readTouchedRows(bool external = false);
    // After another connection's commit: takes the rows its change log names since the last
    // sync as touched; false when the log cannot tell (a writer that keeps none, or a change
    // to identifiers it could not pin to a row) and everything must be read. `commits` is the
    // file's commit count, read before the log: the log must name every one since the last sync.
    bool takeLoggedRows(std::optional<quint32> commits);
    // Names the rows this transaction wrote in the change log, with one new sequence number, so
    // that other connections read only those rows; called just before the commit.
    void logChanges();
    // The decoded record as the cache keeps it: without its long values, which are read back from
    // its row when asked for, unless it was read inside a transaction.
    WorkspaceRecord keptRecord(WorkspaceRecord record, qint64 rowid) const;
    // Decodes a row into the cache entry unless its text is unchanged.
    void cacheRow(qint64 rowid, CachedRecord& cached, QByteArrayView kind, QByteArrayView payload, bool hasReference,
                  QByteArrayView reference);
    static bool unchanged(const CachedRecord& cached, const std::array<unsigned char, 16>& digest, QByteArrayView kind,
                          QByteArrayView payload, bool hasReference, QByteArrayView reference);
    // Stores a decoded row in its cache entry with a new stamp.
    void keepRow(qint64 rowid, CachedRecord& cached, const std::array<unsigned char, 16>& digest, qsizetype length,
                 std::optional<quint64> referenceDigest, WorkspaceRecord record);
    static quint64 referenceDigest(QByteArrayView reference);
    // Runs `work` over [0, count) in chunks, on a few threads when there is enough of it; the
    // first failure is rethrown once every thread has finished.
    static void inParallel(size_t count, const std::function<void(size_t begin, size_t end)>& work);
    // Registers the hooks below on the connection.
    void watchRows();
    static void rowChanged(void* self, int operation, const char* database, const char* table, qint64 rowid);
    static void rowAboutToChange(void* self, sqlite3* handle, int operation, const char* database, const char* table,
                                 qint64 rowid, qint64 newRowid);
    static void rolledBack(void* self);

    // The record stored under the rowid (`byRow`) or the id, with its project key or content
    // reference; nothing when none is.
    std::optional<WorkspaceRecord> storedRow(const QString& key, bool byRow);
    // How the file holds its summaries and search rows, read once for each transaction's writes.
    struct SummaryTables {
        // Whether the search keeps the reference, title and body in a table of their own, apart
        // from their index (this format's tables), rather than in the index (an earlier format's).
        bool textsApart = true;
        // Whether the summaries keep the update time's text and the video mark.
        bool stamps = true;
    };
    // Always this format's tables in a file of this format; in a file the migration has yet to
    // reach, each as this program's open made it or as the file had it.
    SummaryTables summaryTables();
    // Rewrites the summary and search row of one row from what it holds now (removes them when
    // the row is gone), in the tables as `tables` says they are. `known` is the row's record when
    // the caller has read it already; `fresh` says the search tables hold nothing for the row, so
    // nothing held is read to compare.
    void writeSummary(qint64 row, const SummaryTables& tables, const WorkspaceRecord* known = nullptr,
                      bool fresh = false);
    void writeEverySummary(const SummaryTables& tables);
    // Writes the summary of a row alone, with the update time's text and the video mark where
    // the file's summaries keep them (`stamps`).
    void writeSummaryRow(const QString& row, const RecordSummary& summary, bool stamps);
    // Merges each search index into one segment: after a transaction that wrote the search rows
    // of at least `manyRows` records, and after every build of them all.
    void mergeSearchIndexes();
    // Brings the summaries of what this transaction wrote up to date; called just before COMMIT.
    void refreshSummaries();
    struct StaleSummaries {
        bool everything = false;
        std::unordered_set<qint64> rows;
        std::unordered_set<qint64> identifiers;
        bool any() const { return everything || !rows.empty() || !identifiers.empty(); }
    } m_summariesStale;

    void setUp();
    // Refuses a file whose schema holds objects the store never creates.
    void requireOwnSchema();
    void closeAfterFailure();
    void logChange(quint64 stamp, qint64 rowid);
    // Forgets every decoded row; whoever asks for changes from before must look at everything.
    void dropCache();
    // Stores every current text of the decoded rows whose revision is not stored yet.
    void archiveCurrentTexts();
    // The open's look at every row (the identifier backfill and the archive check over the full
    // read), and the look at only the rows no write vouched for; the first full read of an open
    // on demand runs the former.
    void checkEveryRow();
    void checkUnvouchedRows();
    bool m_rowsUnchecked = false;
    bool m_rowsReadable = false;
    // Decodes each row `next` gives as a kind and a payload, in batches on a few threads, and
    // lets them go; throws what decoding a row that is not a record throws.
    static void decodeRows(const std::function<bool(QString& kind, QByteArray& payload)>& next);
    // The look at every row started in the background, and what it found once done; its answer
    // holds while no other connection has written since it started (the data version then).
    std::thread m_rowsChecker;
    StoppableCheck m_rowsCheck;
    std::atomic<bool> m_rowsCheckDone = false;
    bool m_rowsFoundReadable = false;
    qint32 m_rowsCheckVersion = 0;
    // Throws, as a bind would, when the text holds half of a surrogate pair.
    static void requireStorable(QStringView text);
    // Runs `body` in an immediate transaction, or inside the one already open.
    void inWriteTransaction(const std::function<void()>& body);

    sqlite3* m_handle = nullptr;
    QString m_path;
    bool m_damaged = false;
    std::function<void()> m_onDamaged;
    std::unordered_map<std::string, CachedStatement> m_statements;
    // The decoded rows in one vector sorted by rowid: a map's node for each of fifty thousand rows
    // cost more than its record's own numbers. It grows by an eighth at a time, never doubling.
    struct CachedRow {
        qint64 rowid = 0;
        CachedRecord cached;
    };
    std::vector<CachedRow> m_recordCache;
    const CachedRecord* cachedRow(qint64 rowid) const;
    // The row's entry, made unstamped when it has none; the entries after it move.
    CachedRecord& cacheEntry(qint64 rowid);
    bool uncache(qint64 rowid);
    // Where the decoded records read back the long values they are kept without.
    std::shared_ptr<RecordBodies> m_bodies;
    std::unordered_set<qint64> m_touchedRows;
    // What this connection wrote since its last commit, for the change log that other processes
    // read (record_changes: a row's number and the sequence of the last commit that touched it;
    // row 0 means "read every row", row -1 marks a commit that names no row).
    struct Unlogged {
        bool written = false;
        bool everything = false;
        std::unordered_set<qint64> rows;
        std::unordered_set<qint64> identifiers;
    } m_unlogged;
    // The highest change-log sequence this connection's decoded rows account for.
    std::optional<qint64> m_loggedSequence;
    // The file's commit count (walCommits) that the decoded rows account for, read with
    // m_loggedSequence. Every commit that keeps the log takes the next sequence, so commits since
    // that the log's sequences do not add up to came from a writer that keeps none.
    std::optional<quint32> m_loggedCommits;
    // SQLite's count of commits to the file by every connection of every process, from the
    // write-ahead log's index; nothing when the file has none or it cannot be read at once.
    std::optional<quint32> walCommits() const;
    // The write-ahead log index's header as one commit left it, read whole; every commit, and
    // every restart of the log, writes it anew.
    using WalHeader = std::array<unsigned char, 48>;
    std::optional<WalHeader> walHeader() const;
    bool m_hasWalIndex = false;
    // Gives the write-ahead log, once, the length it reaches between checkpoints; called with the
    // write lock held.
    void prepareLog();
    bool m_logPrepared = false;
    // A pragma's answer and the log header it was read under: while the header is the same and
    // no transaction of this connection holds a snapshot, nothing was committed since, and the
    // answer stands.
    struct ReadUnder {
        WalHeader header {};
        qint64 value = 0;
    };
    std::optional<ReadUnder> m_dataVersionRead;
    std::optional<ReadUnder> m_fileFormatRead;
    qint64 pragmaUnderHeader(const char* sql, std::optional<ReadUnder>& read);
    // The last few picks made outside a transaction, each with the log position it stands at.
    struct KeptPick {
        QString key;
        LogPosition log;
        std::vector<qint64> rows;
    };
    std::vector<KeptPick> m_keptPicks;
    // Brings a kept pick up to the rows the log names since its position, its texts bound as
    // pickedRows binds them; false, leaving it as it was, when the log cannot tell or names too
    // many rows.
    bool followKeptPick(KeptPick& kept, const QString& any, const QString& inStates, const QString& wanted);
    // Identifier rows this connection inserted since the last sync, and how many identifier rows
    // there were at that sync: a count that does not add up means one went unseen (a REPLACE).
    std::unordered_set<qint64> m_insertedIdentifiers;
    qint64 m_identifierCount = 0;
    // Whether this connection deleted a record or identifier row, or moved one to another rowid,
    // since the last sync: only then can one be gone that the update hook never named, and only
    // then are the rows counted.
    bool m_rowsMayBeGone = true;
    bool m_readAllRows = true;
    std::optional<qint32> m_cachedVersion;
    // The settings as last read, with the data version they were read under: let go when this
    // connection writes a setting, and not kept while a transaction of its own holds a setting it
    // wrote, which a rollback to a savepoint would take back unannounced.
    std::optional<QJsonObject> m_settingsRead;
    qint32 m_settingsVersion = 0;
    bool m_settingsWrittenInTransaction = false;
    quint64 m_nextStamp = 0;
    // (stamp, rowid) of recent changes, oldest first; changes at or below the floor are forgotten.
    std::vector<std::pair<quint64, qint64>> m_changeLog;
    quint64 m_logFloor = 0;
    quint64 m_rollbacks = 0;
    // The rows a commit wrote beside the records (their summaries, search rows and change log):
    // the write mark leaves them out, since nothing the lists hold changed with them.
    quint64 m_commitBookkeeping = 0;
    // sqlite3_total_changes64 at the last sync: a whole-table delete moves it without a hook call.
    qint64 m_syncedChanges = -1;
};

} // namespace quillmere
