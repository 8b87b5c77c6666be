// The look at every row that a workspace opened on demand makes as it opens, and again before its
// first write when another connection wrote since: each row must be a record, as a full open would
// find. The write makes it itself, or finds it made by the open or in the background on a
// connection of its own.
#include "workspace/WorkspaceDatabase.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sqlite3.h>

namespace quillmere {

void WorkspaceDatabase::decodeRows(const std::function<bool(QString& kind, QByteArray& payload)>& next)
{
    constexpr size_t batch = 4096;
    struct Row {
        QString kind;
        QByteArray payload;
    };
    std::vector<Row> rows;
    rows.reserve(batch);
    const auto decodeAll = [&] {
        inParallel(rows.size(), [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i)
                decode(rows[i].kind, rows[i].payload, false, {});
        });
        rows.clear();
    };
    Row row;
    while (next(row.kind, row.payload)) {
        rows.push_back(std::move(row));
        if (rows.size() == batch)
            decodeAll();
    }
    decodeAll();
}

void WorkspaceDatabase::requireReadableRows()
{
    if (m_rowsReadable || !m_rowsUnchecked)
        return;
    // The look started in the background answers once done, for the file as it was then: it
    // holds unless another connection wrote since. One still under way gives way to this one,
    // which would finish no later.
    if (m_rowsChecker.joinable()) {
        if (!m_rowsCheckDone)
            m_rowsCheck.stop();
        m_rowsChecker.join();
    }
    // So does the open's own look.
    if (m_rowsFoundReadable && dataVersion() == m_rowsCheckVersion) {
        m_rowsReadable = true;
        return;
    }
    // Taken before the rows are read: any commit of another connection after it counts.
    const qint32 version = dataVersion();
    Statement statement(*this, "SELECT kind, payload FROM records", {});
    decodeRows([&](QString& kind, QByteArray& payload) {
        if (!statement.step())
            return false;
        kind = QString::fromUtf8(statement.bytes(0));
        payload = statement.bytes(1).toByteArray();
        return true;
    });
    // A write's look holds for good. The open's, outside any transaction, holds for the first
    // write only while no other connection has written since.
    if (inTransaction()) {
        m_rowsReadable = true;
        return;
    }
    m_rowsFoundReadable = true;
    m_rowsCheckVersion = version;
}

void WorkspaceDatabase::checkRowsInBackground()
{
    if (m_rowsReadable || !m_rowsUnchecked || m_rowsChecker.joinable())
        return;
    // Taken before the look's own read begins: any commit of another connection after it counts.
    m_rowsCheckVersion = dataVersion();
    m_rowsChecker = std::thread([this, path = m_path] {
        // At idle priority, as are the threads it starts to decode: the look never takes a core from
        // the window.
        sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
        try {
            m_rowsFoundReadable = m_rowsCheck.everyRowReadable(path);
        } catch (...) {
            // Out of memory, say: the write looks itself.
            m_rowsFoundReadable = false;
        }
        m_rowsCheckDone = true;
    });
}

bool WorkspaceDatabase::StoppableCheck::everyRowReadable(const QString& path)
{
    return answer(path, [](sqlite3* connection) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT kind, payload FROM records", -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return false;
        }
        int result = SQLITE_ROW;
        try {
            decodeRows([&](QString& kind, QByteArray& payload) {
                result = sqlite3_step(statement);
                if (result != SQLITE_ROW)
                    return false;
                kind = QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                                         sqlite3_column_bytes(statement, 0));
                payload = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, 1)),
                                     sqlite3_column_bytes(statement, 1));
                return true;
            });
        } catch (const std::exception&) {
            // A row that is no record: the write's own look gives the sentence.
            result = SQLITE_ERROR;
        }
        sqlite3_finalize(statement);
        return result == SQLITE_DONE;
    });
}

} // namespace quillmere
