#pragma once
// The long values of stored records (a post's text, a newsletter's body, a source's excerpt): the
// records the store keeps in memory hold everything else, and read these back from their row, on
// a connection of their own, when someone asks for one.

#include "base/JsonObjectText.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

struct WorkspaceRecord;

class RecordBodies final : public json::ObjectTextSource, public std::enable_shared_from_this<RecordBodies> {
public:
    explicit RecordBodies(QString path);
    ~RecordBodies() override;
    RecordBodies(const RecordBodies&) = delete;
    RecordBodies& operator=(const RecordBodies&) = delete;

    // Texts whose JSON is longer than this are left in the file.
    static constexpr qsizetype longest = 128;
    // The record read from `row`, holding only its shorter values. Safe on any thread.
    WorkspaceRecord withoutLongValues(WorkspaceRecord record, qint64 row) const;
    // The record stored at the row now, when it is still the one `kept` holds part of (the same
    // id); nothing when the row is gone, holds another record or cannot be read.
    std::optional<json::ObjectText> read(const json::ObjectText& kept, qint64 row) const override;
    // Closes the connection, as the store's own closes; a read after that opens it again.
    void close();

private:
    void closeLocked() const;
    QString m_path;
    mutable std::mutex m_mutex;
    mutable sqlite3* m_handle = nullptr;
    mutable sqlite3_stmt* m_statement = nullptr;
};

} // namespace quillmere
