// The store's side of SQLite's write-ahead log: the header of its index, read as each commit
// leaves it, tells without a statement whether anything was committed since; and the log is given
// at the first write the length it reaches between checkpoints.

#include "workspace/WorkspaceDatabase.h"

#include "workspace/WorkspaceError.h"

#include <atomic>
#include <cstring>

#include <sqlite3.h>
#include <sys/statvfs.h>

namespace quillmere {

qint32 WorkspaceDatabase::dataVersion()
{
    return qint32(pragmaUnderHeader("PRAGMA data_version", m_dataVersionRead));
}

qint64 WorkspaceDatabase::pragmaUnderHeader(const char* sql, std::optional<ReadUnder>& read)
{
    // Inside a transaction, or while a statement steps through its rows, the answer is the
    // snapshot's, which the header says nothing about.
    if (holdsSnapshot())
        return oneInteger(sql);
    // The header is read first: a commit landing before the pragma runs leaves the answer newer
    // than the header, and the next call reads again.
    const std::optional<WalHeader> header = walHeader();
    if (header && read && read->header == *header)
        return read->value;
    const qint64 value = oneInteger(sql);
    if (header)
        read = ReadUnder{*header, value};
    else
        read.reset();
    return value;
}

std::optional<WorkspaceDatabase::WalHeader> WorkspaceDatabase::walHeader() const
{
    // The write-ahead log's index starts with two copies of its header, each 48 bytes, written
    // second copy first; a reader that finds both alike has read one commit's header whole. Its
    // change counter, at byte 8, grows by one with every commit (SQLite's "WAL-Index Format").
    constexpr size_t headerSize = sizeof(WalHeader);
    constexpr quint32 indexVersion = 3007000;
    constexpr int regionSize = 32768;
    if (!m_hasWalIndex)
        return std::nullopt;
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(m_handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return std::nullopt;
    sqlite3_mutex_enter(sqlite3_db_mutex(m_handle));
    volatile void* region = nullptr;
    std::optional<WalHeader> header;
    if (file->pMethods->xShmMap(file, 0, regionSize, 0, &region) == SQLITE_OK && region) {
        const auto* bytes = static_cast<const volatile unsigned char*>(region);
        for (int attempt = 0; attempt < 3 && !header; ++attempt) {
            WalHeader first {};
            WalHeader second {};
            for (size_t i = 0; i < headerSize; ++i)
                first[i] = bytes[i];
            std::atomic_thread_fence(std::memory_order_acquire);
            for (size_t i = 0; i < headerSize; ++i)
                second[i] = bytes[headerSize + i];
            quint32 version = 0;
            std::memcpy(&version, first.data(), sizeof version);
            if (first == second && version == indexVersion && first[12] == 1)
                header = first;
        }
    }
    sqlite3_mutex_leave(sqlite3_db_mutex(m_handle));
    return header;
}

std::optional<quint32> WorkspaceDatabase::walCommits() const
{
    const std::optional<WalHeader> header = walHeader();
    if (!header)
        return std::nullopt;
    quint32 changes = 0;
    std::memcpy(&changes, header->data() + 8, sizeof changes);
    return changes;
}

// A commit that writes into blocks the write-ahead log already holds is made durable with the
// log's data alone; one that lengthens the log also has the file system record the log's new
// blocks and length, which costs about as much again as the pages of a save (on ext4, 0.70 ms
// against 0.58 ms for twenty pages, and 0.27 against 0.19 ms for one). The log reaches a known
// length between checkpoints (a frame per page SQLite checkpoints at, and then it is written
// again from its start), so it is given that length at once: by SQLite's own file, which writes
// into every new block, while the write lock keeps every other writer from appending, and synced
// here rather than by the first commit. Only where the disk has ample room beside it, so that a
// nearly full disk is not filled at once; a growth that fails is taken back.
void WorkspaceDatabase::prepareLog()
{
    m_logPrepared = true;
    sqlite3_file* log = nullptr;
    sqlite3_int64 length = 0;
    if (!m_hasWalIndex || sqlite3_file_control(m_handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK
        || !log || !log->pMethods || log->pMethods->xFileSize(log, &length) != SQLITE_OK)
        return;
    sqlite3_int64 reached = 0;
    try {
        // The log's header, and per frame a page and the frame's own 24 bytes.
        reached = 32 + oneInteger("PRAGMA wal_autocheckpoint") * (oneInteger("PRAGMA page_size") + 24);
    } catch (const WorkspaceError&) {
        return;
    }
    constexpr sqlite3_int64 roomBeside = 64 * 1024 * 1024;
    struct statvfs disk {};
    const char* logName = sqlite3_filename_wal(sqlite3_db_filename(m_handle, "main"));
    if (length >= reached || !logName || ::statvfs(logName, &disk) != 0
        || sqlite3_int64(disk.f_bavail) * sqlite3_int64(disk.f_frsize) < reached - length + roomBeside)
        return;
    // The unix file lengthens a file on a size hint only while it has a chunk size, to a whole
    // number of chunks.
    int chunk = 4096;
    log->pMethods->xFileControl(log, SQLITE_FCNTL_CHUNK_SIZE, &chunk);
    sqlite3_int64 wanted = reached;
    const bool grown = log->pMethods->xFileControl(log, SQLITE_FCNTL_SIZE_HINT, &wanted) == SQLITE_OK;
    chunk = 0;
    log->pMethods->xFileControl(log, SQLITE_FCNTL_CHUNK_SIZE, &chunk);
    if (grown)
        log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    else
        log->pMethods->xTruncate(log, length);
}

} // namespace quillmere
