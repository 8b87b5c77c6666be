#include "workspace/WorkspaceDatabase.h"

#include "base/Json.h"
#include "base/Logging.h"
#include "workspace/RecordBodies.h"
#include "workspace/RecordKinds.h"
#include "workspace/WorkspaceSchema.h"

#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <initializer_list>
#include <optional>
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

bool isRevisionKind(const QString& kind)
{
    return kind == RecordKind::draft || isLongFormKind(kind);
}

bool getsIdentifier(const QString& kind)
{
    return kind == RecordKind::project || isRevisionKind(kind);
}

const QString diskFull = QStringLiteral("The disk holding the workspace is full, so nothing was saved.");
const QString generalFailure =
    QStringLiteral("Something went wrong in the workspace database, so nothing was changed.");
const QString cannotOpen = QStringLiteral("Could not open the Quillmere workspace.");
const QString diskTrouble =
    QStringLiteral("The workspace file could not be read or written on the disk, so nothing was saved.");

const QString unstorableText =
    QStringLiteral("This text contains half of a surrogate pair, which the workspace cannot store.");

// A lone half of a surrogate pair has no UTF-8 form: SQLite and the JSON writer would both store
// "?" in its place, and two ids differing only there would name one row.
bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

bool hasLoneSurrogate(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return hasLoneSurrogate(QStringView(value.toString()));
    case QJsonValue::Array:
        for (const QJsonValue& item : value.toArray())
            if (hasLoneSurrogate(item))
                return true;
        return false;
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (hasLoneSurrogate(QStringView(it.key())) || hasLoneSurrogate(it.value()))
                return true;
        return false;
    }
    default:
        return false;
    }
}

// The same for an object's compact text, read without parsing it: json::write escapes a lone
// surrogate as \uXXXX and writes every other character above the controls as itself (a pair as
// its UTF-8), and text read as it stood is kept only without such an escape.
bool hasLoneSurrogate(QByteArrayView json)
{
    for (qsizetype at = json.indexOf('\\'); at >= 0 && at + 1 < json.size(); at = json.indexOf('\\', at + 2)) {
        bool hex = false;
        if (json[at + 1] == 'u' && at + 6 <= json.size()
            && QChar::isSurrogate(QByteArrayView(json.data() + at + 2, 4).toUInt(&hex, 16)) && hex)
            return true;
    }
    return false;
}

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

WorkspaceError WorkspaceDatabase::malformedJson()
{
    return WorkspaceError(QStringLiteral("The workspace contains data that is not valid JSON."));
}

void WorkspaceDatabase::requireStorable(QStringView text)
{
    if (hasLoneSurrogate(text))
        throw WorkspaceError(unstorableText);
}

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

namespace {

// SQLite's quick check on a connection of the caller's; true only when it finds the file damaged.
bool quickCheckFails(sqlite3* handle)
{
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA quick_check", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        const int code = sqlite3_errcode(handle);
        return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    }
    // One row "ok" for a sound file; otherwise a row per problem found.
    bool damaged = false;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* first = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        damaged = !first || std::strcmp(first, "ok") != 0;
    } else {
        const int code = sqlite3_errcode(handle);
        damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    }
    sqlite3_finalize(statement);
    return damaged;
}

} // namespace

bool WorkspaceDatabase::failsQuickCheck(const QString& path)
{
    const Connection connection = openHardenedReadOnly(path);
    return connection && quickCheckFails(connection.get());
}

bool WorkspaceDatabase::StoppableCheck::answer(const QString& path, const std::function<bool(sqlite3*)>& check)
{
    const Connection connection = openHardenedReadOnly(path);
    if (!connection)
        return false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopped)
            return false;
        m_handle = connection.get();
    }
    const bool answered = check(connection.get());
    const std::lock_guard lock(m_mutex);
    m_handle = nullptr;
    return answered && !m_stopped;
}

bool WorkspaceDatabase::StoppableCheck::failsQuickCheck(const QString& path)
{
    // An interrupted check reports no damage.
    return answer(path, quickCheckFails);
}

void WorkspaceDatabase::StoppableCheck::stop()
{
    const std::lock_guard lock(m_mutex);
    m_stopped = true;
    if (m_handle)
        sqlite3_interrupt(m_handle);
}

sqlite3* WorkspaceDatabase::openReader(const QString& path)
{
    Connection connection = openHardenedReadOnly(path);
    if (connection)
        sqlite3_busy_timeout(connection.get(), 5000);
    return connection.release();
}

sqlite3* WorkspaceDatabase::openToGlance(const QString& path)
{
    Connection connection = openHardenedReadOnly(path);
    if (!connection)
        return nullptr;
    // A file another connection is setting up, or one that needs more than reading, is left to the open.
    // The index the earlier formats kept beside the revisions' key is no concern of a read.
    auto objects = schemaOf(connection.get());
    if (objects)
        std::erase_if(*objects, [](const SchemaObject& object) {
            return object[0] == "index" && object[1] == "content_revisions_item";
        });
    // The same objects in any order: a migration that remade some tables lists them last.
    const auto holds = [&objects](const std::vector<SchemaObject>& schema) {
        return std::is_permutation(objects->begin(), objects->end(), schema.begin(), schema.end());
    };
    if (!objects || (!holds(ownSchema()) && !holds(schemaBeforeSummaries())
                     && std::none_of(formerSchemas().begin(), formerSchemas().end(), holds)))
        return nullptr;
    return connection.release();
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

// --- settings and writes -------------------------------------------------------

QJsonObject WorkspaceDatabase::settings()
{
    // Read before the rows: a commit landing in between leaves the version behind the rows, and
    // the next call reads them again.
    const qint32 version = dataVersion();
    if (m_settingsRead && m_settingsVersion == version && !m_settingsWrittenInTransaction)
        return *m_settingsRead;
    Statement statement(*this, "SELECT key, value FROM settings", {});
    QJsonObject result;
    while (statement.step()) {
        const auto value = json::parseValue(statement.bytes(1).toByteArray());
        if (!value)
            throw malformedJson();
        result.insert(statement.text(0), *value);
    }
    if (!m_settingsWrittenInTransaction) {
        m_settingsRead = result;
        m_settingsVersion = version;
    }
    return result;
}

void WorkspaceDatabase::set(const QString& key, const QJsonValue& value)
{
    if (hasLoneSurrogate(value))
        throw WorkspaceError(unstorableText);
    inWriteTransaction([&] {
        run("INSERT INTO settings (key, value) VALUES (?, ?)\n"
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            {key, QString::fromUtf8(json::write(value))});
    });
}

std::optional<qint64> WorkspaceDatabase::laneNotBefore(const QString& lane)
{
    Statement statement(*this, "SELECT not_before FROM publishing_lanes WHERE lane = ?", {lane});
    if (!statement.step())
        return std::nullopt;
    return statement.integer(0);
}

void WorkspaceDatabase::holdLane(const QString& lane, qint64 instant)
{
    inWriteTransaction([&] {
        run("INSERT INTO publishing_lanes (lane, not_before) VALUES (?, ?)\n"
            "ON CONFLICT(lane) DO UPDATE SET not_before = max(not_before, excluded.not_before)",
            {lane, QString::number(instant)});
    });
}

WorkspaceRecord WorkspaceDatabase::put(WorkspaceRecord record)
{
    if (getsIdentifier(record.kind)) {
        inWriteTransaction([&] {
            if (record.kind == RecordKind::project) {
                record.setText(QStringLiteral("projectKey"),
                               projectKey(record.id(), record[RecordField::name],
                                          record[QStringLiteral("projectKey")]));
            } else {
                record.setText(RecordField::referenceId, contentReference(record));
            }
            writeRecord(record);
        });
        return record;
    }
    if (record.kind == RecordKind::idea)
        record = WorkspaceRecord(record.kind, record.fields);
    inWriteTransaction([&] { writeRecord(record); });
    return record;
}

void WorkspaceDatabase::writeRecord(WorkspaceRecord record)
{
    // A copy kept without its long texts whose row is gone (or holds another record now) cannot
    // read them back: written, it would replace them with nothing.
    if (record.fields.missesValues())
        throw WorkspaceError(QStringLiteral("This item changed elsewhere. Reopen the latest version before saving."));
    // The text is built once (its long values may be read back from the file for it), and again
    // only when the revision history is taken out of it.
    QByteArray payload = record.fields.toJson();
    if (hasLoneSurrogate(QStringView(record.kind)) || hasLoneSurrogate(QByteArrayView(payload)))
        throw WorkspaceError(unstorableText);
    // The row the record is stored in, once read: an update keeps it.
    std::optional<qint64> storedRow;
    if (isRevisionKind(record.kind)) {
        const QString historyKey = QStringLiteral("_revisionHistory");
        if (record.fields.contains(historyKey)) {
            const QJsonValue history = record.fields.take(historyKey);
            payload = record.fields.toJson();
            if (!history.isArray())
                throw WorkspaceError(QStringLiteral("This saved revision is invalid."));
            QList<ContentRevision> revisions;
            for (const QJsonValue& item : history.toArray()) {
                const auto revision = ContentRevision::fromJson(item);
                if (!revision)
                    throw WorkspaceError(QStringLiteral("This saved revision is invalid."));
                revisions.append(*revision);
            }
            for (const ContentRevision& revision : revisions)
                storeRevision(revision, record.id());
        }
        // The text it replaces was archived when it was written, unless another program wrote it:
        // then its row's vouching digest is missing or another payload's.
        std::optional<QJsonObject> unvouched;
        {
            Statement stored(*this,
                             "SELECT records.rowid, records.payload, archived_texts.digest FROM records\n"
                             "LEFT JOIN archived_texts ON archived_texts.row = records.rowid\n"
                             "  AND archived_texts.kind = records.kind\n"
                             "WHERE records.id = ? AND records.kind = ?",
                             {record.id(), record.kind});
            if (stored.step()) {
                storedRow = stored.integer(0);
                const std::array<unsigned char, 16> digest = payloadDigest(stored.bytes(1));
                const QByteArray vouched = QByteArray::fromHex(stored.bytes(2).toByteArray());
                if (vouched != QByteArrayView(reinterpret_cast<const char*>(digest.data()), qsizetype(digest.size()))) {
                    const auto parsed = json::parseValue(stored.bytes(1).toByteArray());
                    if (!parsed)
                        throw malformedJson();
                    unvouched = parsed->toObject();
                }
            }
        }
        if (unvouched)
            archiveRevision(WorkspaceRecord(record.kind, *unvouched));
        archiveRevision(record);
    }
    const QString projectID = record.projectID();
    Statement write(*this,
                    "INSERT INTO records (id, kind, project_id, payload) VALUES (?, ?, ?, ?)\n"
                    "ON CONFLICT(id) DO UPDATE SET project_id = excluded.project_id, payload = excluded.payload\n"
                    "WHERE records.kind = excluded.kind",
                    {record.id(), record.kind, projectID.isEmpty() ? std::nullopt : std::optional<QString>(projectID)});
    write.bindUtf8Text(4, payload);
    write.finish();
    if (write.changes() != 1)
        throw WorkspaceError(QStringLiteral("This record ID belongs to another type of workspace item."));
    // Its texts were archived just above: the check at open need not hash them again.
    if (isRevisionKind(record.kind))
        rememberArchived(storedRow ? *storedRow : oneInteger("SELECT rowid FROM records WHERE id = ?", {record.id()}),
                         record.kind, payloadDigest(payload));
}

void WorkspaceDatabase::remove(const QString& id, const QString& kind)
{
    inWriteTransaction([&] {
        if (const std::optional<QString> row = optionalText("SELECT rowid FROM records WHERE id = ? AND kind = ?", {id, kind}))
            run("DELETE FROM archived_texts WHERE row = CAST(? AS INTEGER)", {row});
        run("DELETE FROM records WHERE id = ? AND kind = ?", {id, kind});
        run("DELETE FROM content_revisions WHERE record_id = ?", {id});
    });
}

// --- copying a whole workspace --------------------------------------------------

void WorkspaceDatabase::copy(const QString& source, const QString& destination)
{
    sqlite3* from = nullptr;
    if (sqlite3_open_v2(source.toUtf8().constData(), &from, openReadOnly, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(from);
        throw WorkspaceError(QStringLiteral("Couldn’t read the source workspace database."));
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> fromGuard(from, sqlite3_close_v2);
    sqlite3_busy_timeout(from, 5000);
    // A foreign file's schema may carry triggers or views; never let its schema run functions,
    // and refuse objects a workspace does not have, so none of them can fire on our writes.
    if (!harden(from))
        throw WorkspaceError(QStringLiteral("Couldn’t read the source workspace database."));
    const WorkspaceError foreign(
        QStringLiteral("The source workspace database contains triggers or views that Quillmere does not use."));
    const auto sourceForeign = hasForeignSchemaObjects(from);
    if (!sourceForeign) { // not a database, or unreadable
        const int code = sqlite3_extended_errcode(from);
        qCDebug(logStore, "The source workspace database failed (%d): %s", code, sqlite3_errmsg(from));
        if ((code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT)
            throw WorkspaceError(QStringLiteral("The source file is not a Quillmere workspace database."));
        throw WorkspaceError(QStringLiteral("Couldn’t read the source workspace database."));
    }
    if (*sourceForeign)
        throw foreign;

    WorkspaceDatabase target(destination);
    // The backup swaps every page of the destination, so no prepared statement may outlive it.
    for (auto& [sql, cached] : target.m_statements)
        sqlite3_finalize(cached.statement);
    target.m_statements.clear();
    target.dropCache();

    sqlite3_backup* backup = sqlite3_backup_init(target.m_handle, "main", from, "main");
    if (!backup)
        throw target.failure();
    int result = sqlite3_backup_step(backup, -1);
    for (int attempt = 0; attempt < 40 && (result == SQLITE_BUSY || result == SQLITE_LOCKED); ++attempt) {
        QThread::msleep(125);
        result = sqlite3_backup_step(backup, -1);
    }
    const int finished = sqlite3_backup_finish(backup);
    if (result != SQLITE_DONE || finished != SQLITE_OK)
        throw target.failure();
    // The source may have changed between the check and the copy.
    if (hasForeignSchemaObjects(target.m_handle) != false) {
        // Overwrite the copy with an empty database rather than run anything on it.
        sqlite3* empty = nullptr;
        if (sqlite3_open_v2(":memory:", &empty, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            if (sqlite3_backup* wipe = sqlite3_backup_init(target.m_handle, "main", empty, "main")) {
                sqlite3_backup_step(wipe, -1);
                sqlite3_backup_finish(wipe);
            }
        }
        sqlite3_close_v2(empty);
        throw foreign;
    }
}

} // namespace quillmere
