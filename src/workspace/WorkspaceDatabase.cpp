#include "workspace/WorkspaceDatabase.h"

#include "base/Logging.h"
#include "workspace/RecordBodies.h"
#include "workspace/RecordIdentifierKinds.h"
#include "workspace/WorkspaceSchema.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

using namespace store_schema;

namespace {

const QString diskFull = QStringLiteral("The disk holding the workspace is full, so nothing was saved.");
const QString generalFailure =
    QStringLiteral("Something went wrong in the workspace database, so nothing was changed.");
const QString cannotOpen = QStringLiteral("Could not open the Quillmere workspace.");
const QString diskTrouble =
    QStringLiteral("The workspace file could not be read or written on the disk, so nothing was saved.");

// Refuses every change to the file once it is known to be damaged; reads go on.
int refuseWrites(void*, int action, const char* first, const char* second, const char* database, const char*)
{
    const bool inFile = !database || std::strcmp(database, "temp") != 0;
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        return inFile ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
    case SQLITE_ATTACH:
        return SQLITE_DENY;
    case SQLITE_PRAGMA:
        // A pragma given a value sets something; a checkpoint or an optimisation writes the file.
        if (second || !first)
            return SQLITE_DENY;
        for (const char* writing : {"wal_checkpoint", "optimize", "incremental_vacuum"})
            if (sqlite3_stricmp(first, writing) == 0)
                return SQLITE_DENY;
        return SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

// The errno of the read, write or open that failed. SQLite keeps it for a failed statement but not
// for a failed commit, whose write went to the write-ahead log: that file's own record holds it.
int failedSystemCall(sqlite3* handle)
{
    if (const int error = sqlite3_system_errno(handle))
        return error;
    sqlite3_file* journal = nullptr;
    int error = 0;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) != SQLITE_OK || !journal
        || !journal->pMethods || journal->pMethods->xFileControl(journal, SQLITE_FCNTL_LAST_ERRNO, &error) != SQLITE_OK)
        return 0;
    return error;
}

// Why an existing file could not be opened as the workspace, in one sentence.
WorkspaceError openingFailure(int code, int systemError)
{
    const QString sentence = WorkspaceDatabase::failureSentence(code, systemError);
    return WorkspaceError(sentence == generalFailure ? cannotOpen : sentence);
}

} // namespace

// Defensive mode: no writable schema, no pragma that can corrupt the file. An untrusted schema:
// no function or virtual table reached from a stored trigger, view or index runs. The store makes
// no triggers or views, so none in the file ever runs or is read, even one planted while the
// workspace is open. (SQLite still runs a connection's own TEMP triggers and views.)
bool WorkspaceDatabase::harden(sqlite3* handle)
{
    const auto set = [handle](int option, int wanted) {
        int now = -1;
        return sqlite3_db_config(handle, option, wanted, &now) == SQLITE_OK && now == wanted;
    };
    return set(SQLITE_DBCONFIG_DEFENSIVE, 1) && set(SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0)
        && set(SQLITE_DBCONFIG_ENABLE_TRIGGER, 0) && set(SQLITE_DBCONFIG_ENABLE_VIEW, 0);
}

const QString WorkspaceDatabase::damagedSentence = QStringLiteral("The workspace database is damaged.");

QString WorkspaceDatabase::failureSentence(int code, int systemError)
{
    // A write refused for room (a full disk, a quota, a file size limit) comes back as an I/O error.
    if (systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG)
        return diskFull;
    switch (code & 0xff) {
    case SQLITE_FULL:
        return diskFull;
    case SQLITE_IOERR:
        return diskTrouble;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The workspace is busy in another program; try again in a moment.");
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return damagedSentence;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return QStringLiteral("The workspace database is read-only.");
    default:
        return generalFailure;
    }
}

WorkspaceError WorkspaceDatabase::failure()
{
    const int extended = sqlite3_extended_errcode(m_handle);
    const int code = extended & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        markDamaged();
    // SQLITE_AUTH: a write refused since the file was found damaged.
    if (m_damaged && (code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_AUTH))
        return WorkspaceError(damagedSentence);
    // SQLite's own words are for the debug log (a command mode's standard error holds the
    // sentence alone); the writer and agents get the store's sentence. The system's error is
    // left over from the last failed call, so it speaks only for a failed read, write or open.
    qCDebug(logStore, "The workspace database failed (%d): %s", extended, sqlite3_errmsg(m_handle));
    const bool fromSystem = code == SQLITE_IOERR || code == SQLITE_CANTOPEN || code == SQLITE_FULL;
    return WorkspaceError(failureSentence(extended, fromSystem ? failedSystemCall(m_handle) : 0));
}

void WorkspaceDatabase::markDamaged()
{
    if (m_damaged)
        return;
    m_damaged = true;
    // What the log holds stays there for whoever mends the file, rather than being copied into it.
    sqlite3_db_config(m_handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Installing the authorizer expires every prepared statement, so the kept ones are checked
    // again at their next use.
    sqlite3_set_authorizer(m_handle, &refuseWrites, nullptr);
    if (m_onDamaged)
        m_onDamaged();
}

// --- opening --------------------------------------------------------------------

namespace {

// The database file and the files SQLite keeps beside it.
constexpr std::array<const char*, 4> fileSuffixes = {"", "-wal", "-shm", "-journal"};

bool exists(const QByteArray& path)
{
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

// Drops every group and other permission of an existing file, keeping the owner's own (a file
// the owner made read-only stays read-only). SQLite gives the -wal and -shm it creates later the
// main file's mode, so they follow.
// By name, never through a descriptor of its own: closing any descriptor of a file drops every
// lock this process holds on it, those of the SQLite connections this process already has to the
// workspace included (the window's, while the daily backup opens one more). Another process would
// then take itself for the file's only user and checkpoint and remove the log under them.
void keepToOwner(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0)
        (void)::fchmodat(AT_FDCWD, path.constData(), info.st_mode & 0700, AT_SYMLINK_NOFOLLOW);
}

// Whether another connection has the shared-memory file mapped: each holds a read lock on it.
// Opening and closing the file drops this process's own locks on it (see keepToOwner): asked only
// when this open made files, which no other connection of this process can be using then.
bool sharedMemoryInUse(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool inUse = ::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
    ::close(fd);
    return inUse;
}

} // namespace

WorkspaceDatabase::WorkspaceDatabase(const QString& path)
    : WorkspaceDatabase(path, RowCheck::everyRow)
{
}

WorkspaceDatabase::WorkspaceDatabase(const QString& path, RowCheck check)
    : m_rowsUnchecked(check == RowCheck::onDemand)
    , m_path(path)
    , m_bodies(std::make_shared<RecordBodies>(path))
{
    const QByteArray native = QFile::encodeName(path);
    std::array<bool, fileSuffixes.size()> existed {};
    for (size_t i = 0; i < fileSuffixes.size(); ++i) {
        const QByteArray file = native + fileSuffixes[i];
        existed[i] = exists(file);
        if (existed[i])
            keepToOwner(file);
    }
    // A new file is made owner-only here rather than under a changed process umask, which other
    // threads share.
    if (!existed[0]) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }

    // Whatever an open that failed for room created is removed again: a half-written file would
    // pass for a workspace at the next start. Nothing is removed while another connection has the
    // file open, nor after any other failure, when another process may be creating it right now.
    const auto removeWhatWasMade = [&](const WorkspaceError& error) {
        std::vector<QByteArray> made;
        for (size_t i = fileSuffixes.size(); i-- > 0;)
            if (!existed[i] && exists(native + fileSuffixes[i]))
                made.push_back(native + fileSuffixes[i]);
        if (made.empty() || error.errorDescription() != diskFull || sharedMemoryInUse(native + QByteArray("-shm")))
            return;
        for (const QByteArray& file : made)
            ::unlink(file.constData());
    };

    int opened = sqlite3_open_v2(native.constData(), &m_handle, openReadWriteCreate, nullptr);
    if (opened != SQLITE_OK) {
        const int systemError = m_handle ? sqlite3_system_errno(m_handle) : 0;
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
        const WorkspaceError mapped = openingFailure(opened, systemError);
        removeWhatWasMade(mapped);
        if (mapped.errorDescription() == diskFull)
            throw mapped;
        throw WorkspaceError(cannotOpen);
    }
    try {
        // SQLite opens a file it may not write read-only without a word; every later save would
        // then fail with its raw message.
        if (sqlite3_db_readonly(m_handle, "main") == 1)
            throw WorkspaceError(QStringLiteral("The workspace database is read-only."));
        try {
            setUp();
        } catch (const WorkspaceError& error) {
            // A failure the store has no closer sentence for, or a failed read or write of the
            // disk (there was nothing yet to save), is a failure to open.
            if (error.errorDescription() != generalFailure && error.errorDescription() != diskTrouble)
                throw;
            throw WorkspaceError(cannotOpen);
        }
    } catch (const WorkspaceError& error) {
        closeAfterFailure();
        removeWhatWasMade(error);
        throw;
    } catch (...) {
        closeAfterFailure();
        throw;
    }
}

void WorkspaceDatabase::closeAfterFailure()
{
    for (auto& [sql, cached] : m_statements)
        sqlite3_finalize(cached.statement);
    m_statements.clear();
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
}

namespace {

// Whether the file is of an earlier format with search tables of its own: it keeps them, and gets
// no table of this format, until the migration replaces them, so that the program that made it
// still opens it as it was. (A file of the format before this one has this format's tables, and
// gets its one index only from the migration.) A read that fails here answers no; the script
// then fails too, and is tried again.
bool keepsEarlierSearchTables(sqlite3* handle)
{
    sqlite3_stmt* statement = nullptr;
    bool earlier = false;
    if (sqlite3_prepare_v2(handle,
                           "SELECT (SELECT user_version FROM pragma_user_version) < ?1\n"
                           "   AND EXISTS (SELECT 1 FROM sqlite_schema WHERE name = 'record_search_texts')",
                           -1, &statement, nullptr)
            == SQLITE_OK
        && sqlite3_bind_int64(statement, 1, WorkspaceDatabase::searchTablesFormat) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        earlier = sqlite3_column_int(statement, 0) != 0;
    sqlite3_finalize(statement);
    return earlier;
}

} // namespace

void WorkspaceDatabase::setUp()
{
    if (sqlite3_busy_timeout(m_handle, 5000) != SQLITE_OK)
        throw failure();
    if (!harden(m_handle) || !installSearchTokenizer(m_handle))
        throw failure();
    if (oneInteger("PRAGMA user_version") > fileFormat)
        throw WorkspaceError(
            QStringLiteral("This workspace was saved by a newer version of Quillmere. Update Quillmere to open it."));
    requireOwnSchema();
    watchRows();
    // Two processes opening a new file at once can meet while one turns on the write-ahead log;
    // SQLite answers that meeting at once with "locked" instead of waiting, so wait here.
    for (int attempt = 0;; ++attempt) {
        const char* const search = keepsEarlierSearchTables(m_handle) ? thirdSearchScript : searchScript;
        if (sqlite3_exec(m_handle, baseScript, nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_exec(m_handle, search, nullptr, nullptr, nullptr) == SQLITE_OK)
            break;
        const int code = sqlite3_errcode(m_handle);
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) || attempt == 100)
            throw failure();
        QThread::msleep(50);
    }
    // Read once: a file stays in write-ahead mode while any connection has it open so.
    m_hasWalIndex = optionalText("PRAGMA journal_mode") == QLatin1String("wal");
    if (m_rowsUnchecked)
        checkUnvouchedRows();
    else
        checkEveryRow();
}

void WorkspaceDatabase::checkEveryRow()
{
    m_rowsUnchecked = false;
    // This look makes the one under way in the background needless.
    m_rowsCheck.stop();
    // One read gives every row with its identifier: the backfill is needed only when an item
    // that should have one has none, and the texts to archive come from the same rows.
    // Both read the decoded rows in place rather than a copy of the list, and the first read
    // hashes the texts for the archive check on the threads that decode them.
    m_collectStates = true;
    try {
        loadArchivedTexts();
        syncRecords();
    } catch (...) {
        m_collectStates = false;
        m_archivedTexts = {};
        throw;
    }
    m_collectStates = false;
    if (std::any_of(m_recordCache.begin(), m_recordCache.end(), [](const auto& entry) {
            return !entry.cached.hasReference && getsIdentifier(entry.cached.record.kind);
        })) {
        backfillContentIdentifiers();
        syncRecords();
    }
    archiveCurrentTexts();
    m_archivedTexts = {};
}

void WorkspaceDatabase::requireOwnSchema()
{
    const auto objects = schemaOf(m_handle);
    if (!objects)
        throw failure();
    const auto known = [](const std::vector<SchemaObject>& schema, const SchemaObject& object) {
        return std::find(schema.begin(), schema.end(), object) != schema.end();
    };
    for (const SchemaObject& object : *objects)
        if (!known(ownSchema(), object) && !known(formerIndexes(), object)
            && std::none_of(formerSchemas().begin(), formerSchemas().end(),
                            [&](const std::vector<SchemaObject>& former) { return known(former, object); }))
            throw WorkspaceError(QStringLiteral(
                "The workspace database contains triggers, views or other objects that Quillmere does not create."));
}

WorkspaceDatabase::~WorkspaceDatabase()
{
    m_rowsCheck.stop();
    if (m_rowsChecker.joinable())
        m_rowsChecker.join();
    m_bodies->close();
    for (auto& [sql, cached] : m_statements)
        sqlite3_finalize(cached.statement);
    sqlite3_close_v2(m_handle);
}

bool WorkspaceDatabase::inTransaction() const { return sqlite3_get_autocommit(m_handle) == 0; }

bool WorkspaceDatabase::holdsSnapshot() const
{
    return inTransaction() || sqlite3_txn_state(m_handle, "main") != SQLITE_TXN_NONE;
}

void WorkspaceDatabase::execute(const char* sql)
{
    // A rollback to a savepoint reverts rows without calling the rollback hook.
    if (std::strstr(sql, "ROLLBACK") || std::strstr(sql, "rollback")) {
        m_readAllRows = true;
        ++m_rollbacks;
    }
    // Whatever this transaction wrote gets its summary, and is named in the change log, before it
    // commits. A transaction that only read leaves both to the next one that writes: writing here
    // would turn its read into a write, which SQLite refuses at once, without waiting, while
    // another connection writes.
    const bool committingWrites =
        std::strcmp(sql, "COMMIT") == 0 && sqlite3_txn_state(m_handle, "main") == SQLITE_TXN_WRITE;
    const qint64 before = committingWrites ? sqlite3_total_changes64(m_handle) : 0;
    if (committingWrites && m_summariesStale.any())
        refreshSummaries();
    if (committingWrites && m_unlogged.written)
        logChanges();
    const int result = sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr);
    // The commit itself writes only the search tables' pending rows.
    if (committingWrites)
        m_commitBookkeeping += quint64(sqlite3_total_changes64(m_handle) - before);
    if (result != SQLITE_OK)
        throw failure();
    if (!m_logPrepared && std::strcmp(sql, "BEGIN IMMEDIATE") == 0)
        prepareLog();
}

void WorkspaceDatabase::withPageCache(qint64 kibibytes, const std::function<void()>& body)
{
    const QByteArray former = "PRAGMA cache_size = " + QByteArray::number(oneInteger("PRAGMA cache_size"));
    execute(QByteArray("PRAGMA cache_size = " + QByteArray::number(-kibibytes)).constData());
    try {
        body();
    } catch (...) {
        sqlite3_exec(m_handle, former.constData(), nullptr, nullptr, nullptr);
        throw;
    }
    execute(former.constData());
}

void WorkspaceDatabase::inWriteTransaction(const std::function<void()>& body)
{
    if (inTransaction()) {
        body();
        return;
    }
    execute("BEGIN IMMEDIATE");
    try {
        body();
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace quillmere
