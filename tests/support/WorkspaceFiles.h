#pragma once
// Workspace database files changed behind the program's back, as a person or another program
// could: statements run on a connection of their own, and pages overwritten in place.

#include "workspace/WorkspaceSchema.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace quillmere::test {

// Runs `sql` on a plain connection to the file, as another program would, and closes it (which
// moves everything from the log into the file).
inline void plantInFile(const QString& path, const char* sql)
{
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* message = nullptr;
    const int result = sqlite3_exec(handle, sql, nullptr, nullptr, &message);
    const QByteArray text = message ? QByteArray(message) : QByteArray();
    sqlite3_free(message);
    sqlite3_close_v2(handle);
    ASSERT_EQ(result, SQLITE_OK) << text.constData();
}

// Statements that give the file the summaries of the formats before the sixth, without the update
// time's text and the video mark, each row kept (and without the index of drafts left posting).
inline QByteArray formerSummariesStatements()
{
    return QByteArray("CREATE TEMP TABLE kept_summaries AS SELECT row, id, kind, project_id, listed, trashed, type_key,\n"
                      " state, format, platform, updated, title, reference, bookmarked FROM record_summaries;\n"
                      "DROP TABLE record_summaries;\n")
        + store_schema::formerSummariesScript
        + "INSERT INTO record_summaries SELECT * FROM kept_summaries; DROP TABLE kept_summaries;";
}

inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

// Overwrites the header of the first page of the named table or index with bytes no b-tree page
// has, so SQLite finds it damaged when it reads that page and not before.
inline void damageRootPage(const QString& path, const char* objectName)
{
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle,
                                 "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema "
                                 "WHERE name = ?",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(statement, 1, objectName, -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW) << objectName;
    const qint64 root = sqlite3_column_int64(statement, 0);
    const qint64 pageSize = sqlite3_column_int64(statement, 1);
    sqlite3_finalize(statement);
    sqlite3_close_v2(handle);
    ASSERT_GT(root, 1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((root - 1) * pageSize));
    ASSERT_EQ(file.write(QByteArray(8, '\xff')), 8);
}

} // namespace quillmere::test
