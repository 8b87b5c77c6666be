#pragma once
// The one model object: the workspace folder, its open database, in-memory copies of every
// record and setting, the selected project and the shared error and notice. It knows no feature:
// the features' operations take it as their first argument, and their transient state lives in
// their own status objects.

#include "base/WallClock.h"
#include "workspace/PublicationLease.h"
#include "workspace/WorkspaceDatabase.h"
#include "workspace/WorkspaceError.h"
#include "workspace/WorkspaceRecord.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace quillmere {

class Workspace final : public QObject {
    Q_OBJECT

public:
    // Opens the folder (the default workspace folder when absent). Never throws: what went wrong
    // is left in startupError(). Every "now" of the workspace and of the operations on it is read
    // from `clock`; without one, from the computer's clock.
    explicit Workspace(const std::optional<QString>& directory = std::nullopt, QObject* parent = nullptr);
    Workspace(const std::optional<QString>& directory, std::shared_ptr<const WallClock> clock,
              QObject* parent = nullptr);
    // How the constructor opens the folder: `now`, returning with every record read; or
    // `inBackground`, returning after a quick look at an existing workspace file and reading it on
    // another thread (a new, missing or unreadable one still opens now). Until it is read,
    // settings(), projectID(), projects() and project() answer from that look, startupError() and
    // databaseDamaged() from what is known, and everything else waits for the read. Once it is in,
    // loaded() is emitted from the event loop, after every list and state signal that it changed.
    // Or `onDemand`, returning once the file is open, every row is found to be a record (one that
    // is not fails the open, as it does `now`) and its settings and projects are read (a
    // workspace whose summaries are not built yet opens now): every record is read when something
    // first needs the lists (records(), trashedRecords(), recordRows(), workspaceDrafts(), and
    // items() where the store cannot choose: inside a transaction or in an older file), while
    // settings(), projects(), project(), the summaries, reads by id, rowOf(), pickedRecords() and
    // the search answer from the store without it, and transactions and the change last told
    // (lastRecordsChange()) need none of it. Or `inBackgroundOnDemand`: the open of
    // `inBackground`, leaving the records as `onDemand` does.
    enum class Opening { now, inBackground, onDemand, inBackgroundOnDemand };
    Workspace(const std::optional<QString>& directory, std::shared_ptr<const WallClock> clock, Opening opening,
              QObject* parent = nullptr);
    ~Workspace() override;
    Q_DISABLE_COPY_MOVE(Workspace)

    // --- time ---------------------------------------------------------------------
    const std::shared_ptr<const WallClock>& clock() const { return m_clock; }
    // The present moment by the workspace's clock, in UTC.
    QDateTime now() const { return m_clock->now(); }

    // --- loading ------------------------------------------------------------------
    // Whether the records are read (always, unless an open in the background is still running).
    bool isLoaded() const;
    // While held, an open that finished in the background waits to be announced; letting go
    // announces it on the next turn of the event loop if it finished meanwhile.
    void holdOpenAnnouncement(bool held);
    // While an open in the background is not yet announced: runs `work` on the opening thread once
    // the file is open, where this workspace answers from the store as if it were in, and
    // announces the open only after it; the window's first listing is read there, off the
    // event loop. `work` reads and keeps its own results; what it throws is dropped. False, with
    // nothing run, for a workspace already in.
    bool whileOpening(std::function<void()> work);
    // Reads the whole database into records, trashedRecords and settings.
    void reload();
    // Brings the lists up to what is stored now, by this connection or another; reads nothing when
    // nothing was stored since the last reload. Throws "The workspace is unavailable." without a
    // database.
    void catchUp();
    // Reloads when another connection committed since the last reload; failures go to error.
    void refreshAfterExternalWrite();
    // Writes one setting and its in-memory mirror.
    void set(const QString& key, const QJsonValue& value);

    // --- transactions -------------------------------------------------------------
    // Runs `body` in an immediate transaction (or inside the open one) after a reload. On any
    // failure the transaction rolls back and the lists are reloaded from the database.
    // recordsChanged, trashedRecordsChanged and settingsChanged wait for the end of the
    // transaction this call opened: each is emitted once after the COMMIT, or after the rollback
    // and its reload, so whoever they reach reads what is stored and may begin a transaction.
    template <typename Body>
    auto withChanges(Body&& body) -> std::invoke_result_t<Body&>
    {
        using Result = std::invoke_result_t<Body&>;
        const bool owner = beginChanges();
        try {
            catchUp();
            if constexpr (std::is_void_v<Result>) {
                body();
                endChanges(owner);
            } else {
                Result result = body();
                endChanges(owner);
                return result;
            }
        } catch (...) {
            failChanges(owner);
            throw;
        }
    }
    // withChanges for a change an agent asked for: refused unless agent access is on, as stored.
    template <typename Body>
    auto updateFromAgent(Body&& body) -> std::invoke_result_t<Body&>
    {
        return withChanges([&]() -> std::invoke_result_t<Body&> {
            requireAgentAccess();
            return body();
        });
    }
    // The common save of an edited record; returns it as stored.
    // Operations that write take their record by value: a transaction reloads the lists, which
    // would free a record the caller handed in straight from records().
    WorkspaceRecord save(WorkspaceRecord record);
    WorkspaceRecord restoreRevision(WorkspaceRecord item, const ContentRevision& revision);
    QList<ContentRevision> revisionHistory(const WorkspaceRecord& record);

    // The save rules (the steps every kind shares here, each kind's own in RecordRules); runs
    // inside a transaction that has just reloaded.
    WorkspaceRecord saveCurrent(WorkspaceRecord record, WorkspaceDatabase& database, bool scheduling);
    // The one write that passes by the save rules, for records an operation keeps itself
    // (publication receipts and the drafts they move on, replies, analytics rows, links between
    // records): stores each record as given, in the open transaction or one of its own, and puts
    // just the written rows into the lists. Returns each as written (with any project key or
    // content reference the database gave it).
    WorkspaceRecord put(WorkspaceRecord record);
    QList<WorkspaceRecord> put(QList<WorkspaceRecord> records);

    // --- projects -----------------------------------------------------------------
    QList<WorkspaceRecord> projects() const;
    std::optional<WorkspaceRecord> project() const;
    void selectProject(const QString& id);
    void moveProject(const QString& id, const QString& targetID);
    void moveProject(const QString& id, int step);

    // --- library items ------------------------------------------------------------
    void trashLibraryItem(WorkspaceRecord item);
    void restoreLibraryItem(WorkspaceRecord item);
    void deleteLibraryItem(WorkspaceRecord item);
    void setBookmarked(WorkspaceRecord item, bool bookmarked);
    WorkspaceRecord updatePostText(WorkspaceRecord item, const QString& title, const QString& text,
                                   const std::optional<QString>& format, const std::optional<QString>& xArticleID);
    QList<WorkspaceRecord> workspaceDrafts() const;
    // Whether workspaceDrafts() lists the record (of the selected project): its unpublished writing.
    static bool isWorkspaceDraft(const WorkspaceRecord& record);
    // While the workspace opens in the background: the selected project's drafts (as
    // workspaceDrafts() lists them) with the latest updates, newest first, read by the first look
    // at the file, so that a list's first screen shows before every record is read. Empty once the
    // records are in, and when the first look could not read them.
    const QList<WorkspaceRecord>& firstLook() const
    {
        static const QList<WorkspaceRecord> none;
        return glancing() ? m_glance.latest : none;
    }
    QList<WorkspaceRecord> items(const QString& kind) const;
    // The record with the id as stored now, read by its key and shown as the lists show it;
    // nothing when none is stored or the lists never show it.
    std::optional<WorkspaceRecord> storedRecord(const QString& id) const;
    // The records stored at the rows as the lists would show them, in the trash or out of it,
    // read with one statement; a row gone, or one the lists never show, gives none.
    QList<WorkspaceRecord> storedAtRows(const std::vector<qint64>& rows) const;
    // Whether the store chooses records now rather than the lists: not while the records are still
    // being read, nor inside a transaction, whose summaries are written only at its end.
    bool storeChooses() const;
    // The record with the id as records() holds it now (out of the trash): before the lists are
    // read, read by its id alone, so that a look at one record never reads them. Throws what the
    // store's read throws.
    std::optional<WorkspaceRecord> listedRecord(const QString& id) const;
    // Visits the summaries of the stored records of a kind, of one project or of every project,
    // newest row first (trashed ones too, as marked), until `visit` returns false; false, visiting
    // none, until an older workspace's summaries are built.
    bool visitSummaries(const QString& kind, const std::optional<QString>& projectID,
                        const std::function<bool(const RecordSummary&)>& visit) const;
    // The id of the record a content reference names; nothing when none does.
    std::optional<QString> recordIDOfReference(const QString& reference) const;
    // The records of records() (out of the trash, newest row first) that a pick names (by their
    // summaries) or whose id is one of `ids`, chosen by the store without walking the lists (and,
    // before the lists are read, each read by its row); nothing while the workspace opens in the
    // background, inside a transaction (whose summaries are written at its end) and until an older
    // workspace's summaries are built: records() answers then.
    std::optional<QList<WorkspaceRecord>> pickedRecords(const QList<WorkspaceDatabase::SummaryPick>& picks,
                                                        const QStringList& ids = {}) const;
    // Before the lists are read, the records of records() whose stored text holds `word` (a
    // field's key, say), and perhaps a few more: the caller looks at each. Nothing once the lists
    // are read, while the workspace opens and inside a transaction: records() answers then.
    std::optional<QList<WorkspaceRecord>> recordsHolding(const QString& word) const;
    // The same from records() and trashedRecords() together (Workspace::isInTrash tells which),
    // newest row first, read inside this workspace's transaction too, with its own writes. Nothing
    // once the lists are read and while the workspace opens.
    std::optional<QList<WorkspaceRecord>> shownRecordsHolding(const QString& word) const;
    // The store's row of a listed record (live or trashed); nothing when neither list has it.
    std::optional<qint64> rowOf(const QString& id) const;
    // The rows whose reference, title or body (and subtitle, with `withSubtitle`) hold the needle,
    // already case-folded as the library's search folds it; nothing until the summaries of an
    // older workspace are built. Throws "The workspace is unavailable." without a database.
    std::optional<std::vector<qint64>> searchRows(const QString& foldedNeedle, bool withSubtitle) const;

    // The publishing lock of this workspace.
    PublicationLease claimPublication();
    // The instant before which a publishing lane (a platform account) starts no publish, kept in
    // the workspace so that every process opening it honours it; none when none is kept. Holding
    // a lane moves its instant later, never earlier.
    std::optional<QDateTime> laneNotBefore(const QString& lane) const;
    void holdLane(const QString& lane, const QDateTime& until);
    // Agent access: the setting "mcpEnabled" is the Boolean true.
    bool agentAccessEnabled() const;

    // Trash rule: a non-empty trashedAt text, or a skipped idea.
    static bool isInTrash(const WorkspaceRecord& record);
    // 8-4-4-4-12 groups of the first 32 characters.
    static QString uuidText(const QString& text);

    // --- observed state -----------------------------------------------------------
    const QList<WorkspaceRecord>& records() const
    {
        settleRecords();
        return m_records;
    }
    // The store's row of each record of records(), at the same place.
    const QList<qint64>& recordRows() const
    {
        settleRecords();
        return m_recordRows;
    }
    const QList<WorkspaceRecord>& trashedRecords() const
    {
        settleRecords();
        return m_trashedRecords;
    }
    // Whether the lists are read: false only while a workspace opened on demand has not needed them.
    bool recordsRead() const { return !m_recordsPending; }
    const QJsonObject& settings() const { return glancing() ? m_glance.settings : m_settings; }
    const std::optional<QString>& directory() const { return glancing() ? m_glance.directory : m_directory; }
    // Nothing while the first look answers: a file it could read is being opened.
    const std::optional<QString>& startupError() const
    {
        static const std::optional<QString> none;
        return glancing() ? none : m_startupError;
    }
    const std::shared_ptr<WorkspaceDatabase>& database() const
    {
        settle();
        return m_database;
    }
    // The open database; throws "The workspace is unavailable." when the folder could not be opened.
    WorkspaceDatabase& requireDatabase() const;
    std::optional<qint32> lastDataVersion() const
    {
        settle();
        return m_lastDataVersion;
    }
    // Whether SQLite found the database damaged; from then on every write is refused with
    // "The workspace database is damaged.".
    bool databaseDamaged() const { return !glancing() && m_database && m_database->isDamaged(); }
    // SQLite's quick check of the file on a connection of its own, now or on another thread;
    // a file that fails it is treated as damaged.
    void checkDatabase();
    void checkDatabaseInBackground();
    // The same check for a process that must find damage for itself before it writes: the first
    // write of this workspace (a transaction, a setting, a lane) runs it before going ahead, and a
    // workspace that only reads never does.
    void checkDatabaseBeforeWriting();
    const QString& projectID() const { return glancing() ? m_glance.projectID : m_projectID; }

    // What the last reload did to records(), for views that keep figures over the records without
    // reading them all again: the records it took out and the ones it put in (a changed record is
    // in both, old and new), or `whole` when it read every record afresh. Inside a transaction of
    // this workspace the reloads add up, from the records last announced to the records now, so
    // the change is complete when recordsChanged is emitted after the transaction; `reload`
    // counts reloads, so a view that follows several tells them apart.
    // Before the lists are read (a workspace opened on demand), a change is told from the store's
    // change log without them: `added` holds the touched records now out of the trash, as the lists
    // would show them; `removed` holds what this workspace's own writes took out, exactly, and
    // each record another process touched as it is stored now (`removedAsStored`): its kind and id
    // are those of what left, its other fields may not be. `trashedDelta` is how many more records
    // the trash holds, when no record is told by a stand-in. A record deleted outright, or a
    // change the log cannot name, makes the change `whole`.
    struct RecordsChange {
        quint64 reload = 0;
        bool whole = true;
        bool removedAsStored = false;
        int trashedDelta = 0;
        QList<WorkspaceRecord> removed;
        QList<WorkspaceRecord> added;
    };
    // Answered without reading the lists while they wait to be read.
    const RecordsChange& lastRecordsChange() const
    {
        settle();
        return m_lastRecordsChange;
    }

#define QUILLMERE_WORKSPACE_FIELD(Type, name, Setter)                                                             \
    const Type& name() const { return m_##name; }                                                                 \
    void Setter(Type value) { assign(m_##name, std::move(value), &Workspace::name##Changed); }

    QUILLMERE_WORKSPACE_FIELD(std::optional<QString>, error, setError)
    QUILLMERE_WORKSPACE_FIELD(std::optional<QString>, notice, setNotice)
#undef QUILLMERE_WORKSPACE_FIELD

Q_SIGNALS:
    // Assigning the lists or the settings always notifies; every other field only on a change.
    void recordsChanged();
    void trashedRecordsChanged();
    void settingsChanged();
    void directoryChanged();
    void startupErrorChanged();
    void databaseChanged();
    // Once, when the database is found damaged.
    void databaseDamagedChanged();
    void lastDataVersionChanged();
    void projectIDChanged();
    void errorChanged();
    void noticeChanged();
    // Once, when an open in the background has read the records.
    void loaded();

private:
    // The constructor's open of the folder; what fails is left in m_startupError.
    void open(const std::optional<QString>& directory, bool onDemand = false);
    // Waits for an open running in the background and takes its lists in, without a signal.
    void settle() const
    {
        if (glancing())
            const_cast<Workspace*>(this)->joinOpen();
    }
    // Whether answers come from the first look: an open in the background runs, on another thread.
    bool glancing() const { return !m_settled && !onOpeningThread(); }
    bool onOpeningThread() const;
    void joinOpen();
    // settle(), and for a workspace opened on demand the first read of every record.
    void settleRecords() const
    {
        settle();
        if (m_recordsPending)
            const_cast<Workspace*>(this)->readPendingRecords();
    }
    // Until then: the projects out of the trash (newest row first), read by their summaries, and
    // the settings, read again when the store changed.
    bool m_recordsPending = false;
    QList<WorkspaceRecord> m_pendingProjects;
    // Set when a change followed may hold a project, until the projects were read again.
    bool m_pendingProjectsStale = false;
    // Where the change log stood when these lists-to-be last looked.
    WorkspaceDatabase::LogPosition m_pendingLog;
    // The records this workspace's transaction wrote before the lists were read, by id, each as
    // the lists showed it before (nothing for a new or hidden one): the change after the commit
    // tells exactly what left.
    QHash<QString, std::optional<WorkspaceRecord>> m_pendingWritten;
    void notePendingWrite(const QString& id, std::optional<WorkspaceRecord> shownBefore)
    {
        if (m_recordsPending && !m_pendingWritten.contains(id))
            m_pendingWritten.insert(id, std::move(shownBefore));
    }
    // Tells what the commits since the last look did to the records, from the change log;
    // returns whether any record was touched.
    bool followPendingRows(WorkspaceDatabase& database);
    // The record with the id, as the lists show it, and whether it is in the trash: from the lists,
    // or read by its id while they wait to be read.
    std::optional<WorkspaceRecord> currentRecord(const QString& id, bool& trashed);
    void readPendingRecords();
    // False when the projects cannot be read without the lists (no summaries yet).
    bool readPendingProjects(WorkspaceDatabase& database);
    void refreshPending();
    // Announces what the open in the background read, against what the first look showed.
    void announceOpen();
    // The projects among `records` (listed ones, newest row first), in the writer's order.
    static QList<WorkspaceRecord> projectsIn(const QList<WorkspaceRecord>& records, const QJsonObject& settings);
    static QString chosenProject(const QList<WorkspaceRecord>& projects, const QJsonObject& settings);
    // The projects out of the trash, in the writer's order.
    static QList<WorkspaceRecord> listedProjects(const QList<WorkspaceRecord>& projects, const QJsonObject& settings);
    // Set on this thread only: false from a background open's start until its thread is joined.
    bool m_settled = true;
    // True while the open runs on its own thread, whose changes are announced by announceOpen.
    bool m_quiet = false;
    // How deep the telling of changes to listeners is now, and where the store stood when the
    // last change's records were read.
    int m_announcing = 0;
    struct ChangeReadAt {
        qint32 dataVersion = 0;
        quint64 writeMark = 0;
    };
    std::optional<ChangeReadAt> m_changeReadAt;
    bool m_damagedWhileQuiet = false;
    bool m_announcedOpen = true;
    bool m_announcementHeld = false;
    bool m_announcementDue = false;
    std::thread m_opener;
    // The work given to the opening thread, and whether that thread still runs (it ends once the
    // open and every piece of work are done).
    std::mutex m_openingWorkLock;
    std::deque<std::function<void()>> m_openingWork;
    bool m_openingRuns = false;
    void runOpeningWork();
    // Whether the first write is to run the quick check before it goes ahead.
    bool m_checkBeforeWriting = false;
    void awaitCheck();
    // What the quick look at the file showed, answered until the open is in.
    struct Glance {
        QJsonObject settings;
        QList<WorkspaceRecord> projects;
        QString projectID;
        std::optional<QString> directory;
        QList<WorkspaceRecord> latest;
    } m_glance;

    template <typename T>
    void assign(T& field, T value, void (Workspace::*changed)())
    {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }

    // Opens the transaction unless one is open; returns whether this call owns it.
    bool beginChanges();
    // Commits (when owning) and then announces what the transaction changed.
    void endChanges(bool owner);
    // Rolls back (when owning), reloads and then announces; never throws.
    void failChanges(bool owner) noexcept;
    // Emits the list signals now, or keeps them for the end of this workspace's open transaction.
    void announce(bool records, bool trashed, bool settings);
    // Emits what the transaction kept back, once each.
    void announceHeld();
    // Whether an owned transaction is open and the signals it would emit wait for its end.
    bool m_holding = false;
    struct Held {
        bool records = false;
        bool trashed = false;
        bool settings = false;
    } m_held;
    void requireAgentAccess() const;
    // The in-memory form of a stored record; nothing when the record is hidden from every list.
    static std::optional<WorkspaceRecord> normalized(const WorkspaceRecord& record);
    void validate(const WorkspaceRecord& record) const;
    void seed(WorkspaceDatabase& database);
    void setProjectID(const QString& id);

    // How a stored record shows, kept per database stamp so unchanged records are not
    // normalised again on every full reload. Most records show as stored, out of the trash: those
    // keep no entry. A full reload looks at every record, so a record whose stamp is at or below
    // m_shownThrough and has no entry was looked at and shows as stored.
    struct ShownRecord {
        // The record as the lists show it, kept only where that differs from the stored one.
        std::shared_ptr<const WorkspaceRecord> changed;
        bool hidden = false;
        bool trashed = false;
    };
    QHash<quint64, ShownRecord> m_shown;
    quint64 m_shownThrough = 0;
    void reloadEverything(WorkspaceDatabase& database, QJsonObject settings);
    // Replaces only the given rows in the lists, each where a full reload would put it.
    void reloadRows(WorkspaceDatabase& database, const std::vector<qint64>& rows, QJsonObject settings);
    // Where the lists stand against the database: the last row stamp and write mark they took in,
    // and the rowid of each listed record (newest first, beside m_records and m_trashedRecords).
    std::optional<quint64> m_listedStamp;
    quint64 m_listedMark = 0;
    QList<qint64> m_recordRows;
    QList<qint64> m_trashedRows;
    // The row of every listed record by a hash of its id, built when first asked for and kept up
    // to date by row-by-row reloads; a full reload drops it. Keeping the hash rather than the id
    // makes it a sixth of the size. Once two rows meet under one hash (two ids sharing it, or one
    // id listed twice) the lists themselves are searched, until the table is built again.
    mutable std::optional<QHash<size_t, qint64>> m_listedIDs;
    mutable bool m_listedIDsMeet = false;
    void noteListedID(QHash<size_t, qint64>& ids, const QString& id, qint64 rowid) const;
    // The listed record with the id, and whether it is in the trash; nothing when neither list has it.
    struct Listed {
        const WorkspaceRecord* record = nullptr;
        bool trashed = false;
    };
    std::optional<Listed> listed(const QString& id);
    // The listed record at the row, in either list; nothing when neither lists it.
    std::optional<Listed> listedAt(qint64 rowid) const;
    // The records of records() at the rows (newest first), without walking the lists; before
    // they are read, each read by its row.
    QList<WorkspaceRecord> shownAtRows(const std::vector<qint64>& rows) const;
    RecordsChange m_lastRecordsChange;
    // Makes `later` the one change from the lists before `earlier` to the lists after `later`.
    static void addUp(RecordsChange earlier, RecordsChange& later);

    QList<WorkspaceRecord> m_records;
    QList<WorkspaceRecord> m_trashedRecords;
    QJsonObject m_settings;
    std::optional<QString> m_directory;
    std::optional<QString> m_startupError;
    QString m_projectID;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    std::shared_ptr<WorkspaceDatabase> m_database;
    std::optional<qint32> m_lastDataVersion;
    std::shared_ptr<const WallClock> m_clock;
};

} // namespace quillmere
